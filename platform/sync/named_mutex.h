// Named mutexes across processes: a lock file named after the mutex in
// ${XDG_RUNTIME_DIR:-/tmp}/qorda-mutex-$UID/, held with flock for the life of the handle. "Already
// exists" is true exactly while another handle holds the name, and a crashed holder releases it.
#pragma once

#include <string>
#include <string_view>

namespace platform::sync {

class NamedMutex {
public:
    // CreateMutex: takes the name when nobody holds it; otherwise the handle is valid but does
    // not own it, and alreadyExists() is true (ERROR_ALREADY_EXISTS).
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool valid() const { return fd_ >= 0; }
    bool alreadyExists() const { return alreadyExists_; }
    bool owned() const { return valid() && !alreadyExists_; }

private:
    int fd_ = -1;
    bool alreadyExists_ = false;
};

// OpenMutex as a probe: true while some handle (in this or another process) holds the name.
bool namedMutexExists(std::string_view name);

// The folder that holds the lock files.
std::string mutexFolder();

}  // namespace platform::sync

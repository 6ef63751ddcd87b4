// qorda-standin: a signed stand-in for the transfer programs, for tests and the demo. Installed
// under the name of the upload or the download program, it behaves as they do towards the
// launchers: it takes the program's named mutex (ending at once when another instance holds it)
// and writes state words to the parameter file. What it does is chosen by the environment:
//
//   QORDA_STANDIN_RECORD=FILE     writes its arguments to FILE: their count on the first line,
//                                 then each argument on a line of its own
//   QORDA_STANDIN_STATES=W1,W2    state words written in order to [State] "Status"
//   QORDA_STANDIN_READY=FILE      created once the mutex is held and the states are written
//   QORDA_STANDIN_LIFETIME_MS=N   how long to stay alive holding the mutex (default 0)
//   QORDA_STANDIN_STOP=FILE       ends early once FILE exists
//
// Which program it plays follows from its file name: one containing "Bulkdown" is the download
// program ("BulkdownMutexName", "Bulkdown.ini"), any other the upload program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <sys/stat.h>

#include "platform/profile/profile.h"
#include "platform/sync/named_mutex.h"
#include "transfer-common/parameter_file.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view self = argv[0];
    const bool download =
        self.substr(self.rfind('/') == std::string_view::npos ? 0 : self.rfind('/')).find("Bulkdown") !=
        std::string_view::npos;
    platform::sync::NamedMutex instance(download ? "BulkdownMutexName" : "BulkupMutexName");
    if (instance.alreadyExists()) return 0;

    if (std::string record = environment("QORDA_STANDIN_RECORD"); !record.empty()) {
        std::string text = std::to_string(argc - 1) + "\n";
        for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
        writeFile(record, text);
    }

    const transfer::ParameterFile& file = download ? transfer::downloadParameterFile()
                                                   : transfer::uploadParameterFile();
    std::string states = environment("QORDA_STANDIN_STATES");
    for (size_t begin = 0; !states.empty() && begin <= states.size();) {
        size_t comma = states.find(',', begin);
        std::string word = states.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        platform::profile::WritePrivateProfileString(transfer::kSectionState, "Status", word.c_str(),
                                                     file.path.c_str());
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }

    if (std::string ready = environment("QORDA_STANDIN_READY"); !ready.empty()) writeFile(ready, "ready\n");

    const long lifetime = std::atol(environment("QORDA_STANDIN_LIFETIME_MS").c_str());
    const std::string stop = environment("QORDA_STANDIN_STOP");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime);
    while (std::chrono::steady_clock::now() < end && !exists(stop))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}

// One page's session with the controls: the controls it created, by handle, and the origin it
// speaks for. Every request is checked against the allowed origins, and the first allowed origin
// binds the session: a request naming another origin later is refused, since one host process
// serves one page.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "bridge/allowed_origins.h"
#include "bridge/message.h"
#include "platform/controls/creation.h"

namespace bridge {

class Session {
public:
    explicit Session(AllowedOrigins allowed) : allowed_(std::move(allowed)) {}
    ~Session() { releaseAll(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The answer's JSON text.
    std::string answer(const Request& request);
    // Releases every control still held (the browser closed the port) and unloads their modules.
    void releaseAll();
    std::size_t controlCount() const { return controls_.size(); }

private:
    // The result JSON, or a failure.
    bool perform(const Request& request, nlohmann::json& result, Failure& failure);
    bool call(const Request& request, nlohmann::json& result, Failure& failure);

    AllowedOrigins allowed_;
    std::string boundOrigin_;
    std::map<int64_t, platform::controls::ControlRef> controls_;
    int64_t nextHandle_ = 1;
};

}  // namespace bridge

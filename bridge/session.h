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

// The host's windows for controls that have one; the session itself knows nothing of windows.
class ControlWindows {
public:
    virtual ~ControlWindows() = default;
    // A control was created for the page of `origin`: a control with a window opens it.
    virtual void opened(int64_t handle, platform::controls::Control& control, const std::string& origin) = 0;
    // The control of `handle` is about to be released: its window closes and hands the panel back
    // to the control, which takes it down as it goes.
    virtual void releasing(int64_t handle) = 0;
};

class Session {
public:
    explicit Session(AllowedOrigins allowed, ControlWindows* windows = nullptr)
            : allowed_(std::move(allowed)), windows_(windows) {}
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
    ControlWindows* windows_;
    std::string boundOrigin_;
    std::map<int64_t, platform::controls::ControlRef> controls_;
    int64_t nextHandle_ = 1;
};

}  // namespace bridge

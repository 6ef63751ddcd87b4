// The frames the browser sends, read on a thread of their own and taken one at a time by the
// main thread, which is the GUI thread of the controls' windows: while it waits for the next
// frame it runs the windows' events, once there is an application.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "bridge/frame.h"

namespace bridge {

class Inbox {
public:
    // From the reading thread.
    void put(FrameRead frame);
    // Runs `work` on the GUI thread (queued) when there is an application and it has not been
    // given up; returns whether it was queued.
    bool postToGui(std::function<void()> work);

    // From the main thread: the next frame, waiting as long as it takes.
    FrameRead take();
    // The application is about to go: nothing is posted to it any more.
    void giveUpGui();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<FrameRead> frames_;
    std::function<void()> wake_;  // set while take() runs an event loop
    bool guiGivenUp_ = false;
};

}  // namespace bridge

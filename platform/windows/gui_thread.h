// Running code on the GUI thread from any thread.
#pragma once

#include <functional>

namespace platform::windows {

// Runs `work` on the thread of the QApplication and returns when it has run (a blocking queued
// call, as a synchronous window message is). On the GUI thread itself, or when there is no
// application yet, it runs at once. An exception thrown by `work` is thrown again here. The GUI
// thread must be running its event loop (or a window's) for a worker's call to return.
void callOnGuiThread(const std::function<void()>& work);

// True on the QApplication's thread (or when there is none).
bool onGuiThread();

}  // namespace platform::windows

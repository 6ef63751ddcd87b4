// The download run as the program drives it: the run arguments shared by the dialog thread and the
// run (window to notify, token, ResumeMode, stop flag, result), the run on a thread of its own in
// dialog mode or on the caller's thread in silent mode, and the unpacked names it leaves behind.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bulkdown/dialog/notification.h"
#include "bulkdown/session/download_session.h"

namespace bulkdown {

// What the start-up found for the run: the two URLs, their proxies ("" for none) and the text
// of the clash message ("" for none).
struct RunSettings {
    std::string authenticationUrl;
    std::string authenticationProxy;
    std::string downloadUrl;
    std::string downloadProxy;
    std::string clashMessageTemplate;
};

struct RunArguments {
    NotificationSender window;  // empty in silent mode
    std::string token;
    bool resumeMode = false;
    std::atomic<bool> stop{false};
    std::atomic<int> result{0};  // 0 while the run goes on, then its final code
};

class DownloadWorker {
public:
    explicit DownloadWorker(RunSettings settings) : settings_(std::move(settings)) {}
    ~DownloadWorker();
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;

    // Fills the run arguments (stop flag and result cleared) and runs the download on a new
    // thread; the window is notified synchronously. At most one run at a time.
    void start(NotificationSender window, const std::string& token, bool resumeMode);
    // The same without a window, on the calling thread; returns the final code.
    int runHere(const std::string& token, bool resumeMode);

    void requestStop() { arguments_.stop = true; }
    bool running() const { return running_; }
    int result() const { return arguments_.result; }
    // The names the run unpacked, as they stand in the archive; written by the run before its
    // final notification, so the dialog reads them while handling it.
    const std::vector<std::string>& unpackedNames() const { return run_.unpackedNames; }
    // Waits for the run thread, if any.
    void wait();

private:
    void prepare(NotificationSender window, const std::string& token, bool resumeMode);
    void runDownloadNow();

    RunSettings settings_;
    RunArguments arguments_;
    DownloadRun run_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace bulkdown

/*
 * Runs one download at a time, either on a thread of its own or on the caller's thread. prepare
 * first joins any earlier thread, then resets the arguments and builds the run from the settings.
 * The run's stop pointer and clash text point into the worker's own members, so the destructor
 * joins the thread before those members go.
 */
#include "bulkdown/program/download_worker.h"

#include <utility>

namespace bulkdown {

DownloadWorker::~DownloadWorker() { wait(); }

void DownloadWorker::wait() {
    if (thread_.joinable()) thread_.join();
}

void DownloadWorker::prepare(NotificationSender window, const std::string& token, bool resumeMode) {
    wait();
    arguments_.window = std::move(window);
    arguments_.token = token;
    arguments_.resumeMode = resumeMode;
    arguments_.stop = false;
    arguments_.result = 0;

    run_ = DownloadRun{};
    run_.token = token;
    run_.authenticationUrl = settings_.authenticationUrl;
    run_.authenticationProxy = settings_.authenticationProxy;
    run_.downloadUrl = settings_.downloadUrl;
    run_.downloadProxy = settings_.downloadProxy;
    run_.stop = &arguments_.stop;
    run_.notify = notifierFor(arguments_.window);
    run_.clashMessageTemplate = settings_.clashMessageTemplate.empty() ? nullptr
                                                                       : settings_.clashMessageTemplate.c_str();
    // Set before the thread is created, so a second start call returns at once instead of
    // launching another run.
    running_ = true;
}

void DownloadWorker::runDownloadNow() {
    int code = runDownload(run_);
    releaseDownloadSession();
    // The code is stored before running_ falls, so whoever sees the run ended also sees its final
    // code.
    arguments_.result = code;
    running_ = false;
}

void DownloadWorker::start(NotificationSender window, const std::string& token, bool resumeMode) {
    if (running_) return;
    prepare(std::move(window), token, resumeMode);
    thread_ = std::thread([this] { runDownloadNow(); });
}

int DownloadWorker::runHere(const std::string& token, bool resumeMode) {
    if (running_) return arguments_.result;
    prepare({}, token, resumeMode);
    runDownloadNow();
    return arguments_.result;
}

}  // namespace bulkdown

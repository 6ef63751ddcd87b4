// A program double for the progress window: it records what the window asks of it, in order.
#pragma once

#include "bulkup/program/upload_program.h"

#include <string>
#include <vector>

namespace bulkup {

// Implements the program interface that the progress window calls, and appends one word to calls
// for each call, so tests can compare the exact order. Loading the list and starting the worker
// record a "resumed" variant while resume is set, and setResumeFlag is how the window sets it.
// startUp answers with startUpAnswer, startWorker keeps the window it got and clears the worker's
// abort request, and the texts, the caption and the worker record are public fields that tests
// fill in.
class RecordingProgram : public ProgressWindowProgram {
public:
    bool startUp() override {
        calls.push_back("startUp");
        return startUpAnswer;
    }
    void loadFileList() override { calls.push_back(resume ? "loadFileList resumed" : "loadFileList"); }
    void startWorker(WorkerWindow* window) override {
        calls.push_back(resume ? "startWorker resumed" : "startWorker");
        startedWith = window;
        // Clearing the request on each start means an abort requested in an earlier run cannot
        // carry into a resumed one.
        record.abortRequested = false;
    }
    void postUploadAction() override { calls.push_back("postUploadAction"); }
    void deleteMetadataFiles() override { calls.push_back("deleteMetadataFiles"); }
    void writeState(transfer::TransferState state) override {
        // Records the upload word for the state, so expectations read as "state Finished" or
        // "state Closed".
        calls.push_back(std::string("state ") + transfer::stateWord(transfer::Direction::Upload, state));
    }
    bool resumeFlag() const override { return resume; }
    void setResumeFlag(bool on) override { resume = on; }
    const transfer::LanguageModule& texts() const override { return language; }
    const std::string& caption() const override { return captionText; }
    WorkerRecord& worker() override { return record; }

    // A false answer makes initialise take the refused start-up path.
    bool startUpAnswer = true;
    bool resume = false;
    transfer::LanguageModule language;
    std::string captionText = "Upload caption";
    WorkerRecord record;
    WorkerWindow* startedWith = nullptr;
    std::vector<std::string> calls;
};

// A worker window that discards every message, for tests that check only the presenter.
class NullWindow : public WorkerWindow {
public:
    void sendProgress(const std::array<unsigned char, kProgressMessageSize>&) override {}
    void enableClose(bool) override {}
};

}  // namespace bulkup

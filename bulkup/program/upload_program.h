// The upload program's driver: the start-up checks shared by both modes, the file list, the worker
// that runs one upload, the silent mode and the end-of-program clean-up. The program owns one
// UploadProgram; the window thread reaches the worker only through the progress message and the
// worker record's atomic fields (abort flag, next chunk, total chunks).
#pragma once

#include "bulkup/program/progress_message.h"
#include "bulkup/session/upload_session.h"
#include "transfer-common/language_module.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/startup/startup.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace bulkup {

// What the worker reaches of the progress window.
class WorkerWindow {
public:
    virtual ~WorkerWindow() = default;
    // The progress message; returns once the window has handled it (message boxes included).
    virtual void sendProgress(const std::array<unsigned char, kProgressMessageSize>& block) = 0;
    // Enables or disables the window's Close button.
    virtual void enableClose(bool enabled) = 0;
};

// Handed to the worker for one upload.
struct WorkerRecord {
    WorkerWindow* window = nullptr;  // none in silent mode
    std::vector<std::string> files;  // the paired list
    std::string token;
    bool resumed = false;
    std::atomic<bool> abortRequested{false};  // set by the window thread
    std::atomic<int16_t> result{0};           // 0 while running, then the final status
    std::atomic<int> totalChunks{0};
    std::atomic<int> nextChunk{0};
};

// The operations the progress window asks of the program.
class ProgressWindowProgram {
public:
    virtual ~ProgressWindowProgram() = default;
    virtual bool startUp() = 0;
    virtual void loadFileList() = 0;
    // Writes "Uploading" and runs the worker on a thread of its own.
    virtual void startWorker(WorkerWindow* window) = 0;
    virtual void postUploadAction() = 0;
    virtual void deleteMetadataFiles() = 0;
    virtual void writeState(transfer::TransferState state) = 0;
    virtual bool resumeFlag() const = 0;
    virtual void setResumeFlag(bool on) = 0;
    virtual const transfer::LanguageModule& texts() const = 0;
    virtual const std::string& caption() const = 0;
    virtual WorkerRecord& worker() = 0;
};

class UploadProgram : public ProgressWindowProgram {
public:
    // commandLine: the token as the launcher passes it (normally in double quotes).
    UploadProgram(const transfer::ParameterFile& parameters, std::string commandLine);
    ~UploadProgram() override;

    // The start-up checks: log, working folder, language module, proxies, CA file, authentication,
    // "Idle", host check and parameter signature. True when the upload may proceed; every refusal
    // has been shown or logged.
    bool startUp() override;
    // [FileList] (copied to [EffectiveFileList]), or [EffectiveFileList] when resuming, paired
    // with the metadata files.
    void loadFileList() override;
    void startWorker(WorkerWindow* window) override;
    void postUploadAction() override;
    void deleteMetadataFiles() override;
    void writeState(transfer::TransferState state) override;
    bool resumeFlag() const override { return resume_; }
    void setResumeFlag(bool on) override { resume_ = on; }
    const transfer::LanguageModule& texts() const override { return texts_; }
    const std::string& caption() const override { return caption_; }
    WorkerRecord& worker() override { return worker_; }

    // One upload from the worker record (the worker's body; called directly in silent mode).
    void runWorker();
    // Whether the worker thread of the window mode is still running.
    bool workerRunning() const { return workerRunning_; }
    // Waits for the worker thread, if any, to end.
    void joinWorker();

    // The whole silent mode: start-up, upload, outcome, post-upload action, clean-up.
    void runSilent();

    // End of program: the CA file, a package left by a failed upload, the protocol state.
    void end();

    const std::vector<std::string>& pairedList() const { return files_; }
    const std::string& token() const { return token_; }
    int environment() const { return environment_; }

private:
    void sendProgress(int status);
    void showError(int textId, const char* fallback, uint32_t style);

    const transfer::ParameterFile& parameters_;
    std::string commandLine_;
    std::string token_;
    int environment_ = transfer::startup::kProduction;
    std::string authenticationUrl_, authenticationProxy_, uploadUrl_, uploadProxy_;
    bool urlError_ = false;
    bool resume_ = false;
    transfer::startup::CaFile caFile_;
    transfer::LanguageModule texts_;
    std::string caption_;
    std::vector<std::string> files_;
    std::string packagePath_;
    WorkerRecord worker_;
    UploadSession session_;
    std::thread workerThread_;
    std::atomic<bool> workerRunning_{false};
};

// The text shown for a final status that the table does not name: 10180 - status (10200 + n for
// a refusal with code n), or 10200 when the module lacks it.
std::string refusalText(const transfer::LanguageModule& texts, int status);

}  // namespace bulkup

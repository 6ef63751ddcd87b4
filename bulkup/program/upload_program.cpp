/*
 * Drives one run of the upload program. startUp() runs the shared checks and the authentication,
 * and loadFileList() builds the paired list. startWorker() then hands a WorkerRecord to
 * runWorker(), on a thread of its own in window mode or directly when there is no window.
 * runWorker() packages the files unless resuming, initialises the session, runs the chunk loop and
 * then aborts or completes, reporting each stage through sendProgress(). The record and the
 * session are the state the worker shares with the window side; end() releases the CA file, a
 * leftover package and the session only when no worker thread runs.
 */
#include "bulkup/program/upload_program.h"

#include "bulkup/packaging/upload_packaging.h"
#include "bulkup/program/post_upload.h"
#include "platform/files/file_moves.h"
#include "platform/ui/ui.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/session/log_text.h"

#include <chrono>
#include <ctime>

namespace bulkup {
namespace {

namespace diag = transfer::diag;
namespace startup = transfer::startup;
using transfer::TransferState;
using transfer::session::logPlain;

// The upload language code is read into room for 15 characters.
constexpr std::size_t kLanguageChars = 15;

// An empty proxy string is passed to the session as null.
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

std::string refusalText(const transfer::LanguageModule& texts, int status) {
    // Refusal statuses are -20 - n for service code n, so status -25 looks up text 10205; when
    // that text is missing it falls back to 10200, and then to an empty string.
    if (auto text = texts.text(10180 - status)) return *text;
    return texts.textOr(10200, "");
}

UploadProgram::UploadProgram(const transfer::ParameterFile& parameters, std::string commandLine)
        : parameters_(parameters), commandLine_(std::move(commandLine)) {}

UploadProgram::~UploadProgram() {
    // Joining first means end() sees workerRunning_ false, so it can delete the package and
    // release the session.
    joinWorker();
    end();
}

bool UploadProgram::startUp() {
    diag::initialise(diag::Program::Upload);
    std::optional<std::string> folder = startup::enterTemporaryFolder();
    diag::writeDebug(" ");
    diag::writeDebug("Start Bulkup");
    diag::writeDebug("détermination répertoire de travail", folder ? folder->c_str() : "");
    diag::writeLine(parameters_.path.c_str());

    // The language code is read with room for at most 15 characters.
    std::string language = transfer::readLanguage(parameters_, kLanguageChars);
    diag::writeLine("Multiple upload WITH SSO !");
    texts_ = startup::loadLanguageModule("Bulkup", language);
    caption_ = texts_.textOr(10000, "");

    diag::writeDebug("traite token", commandLine_.c_str());
    token_ = startup::tokenFromCommandLine(commandLine_);

    authenticationUrl_ = transfer::readUrl(parameters_, "UrlAuthentication");
    auto authenticationProxy = startup::lookUpProxy(authenticationUrl_, transfer::proxy::kUploadAgent,
                                                    startup::kUploadAuthenticationProxyTexts);
    // A failed proxy lookup does not stop start-up here; urlError_ skips the authentication below
    // and makes the final answer false.
    if (authenticationProxy) authenticationProxy_ = *authenticationProxy;
    else urlError_ = true;
    uploadUrl_ = transfer::readUrl(parameters_, "UrlAuthorization");
    auto uploadProxy = startup::lookUpProxy(uploadUrl_, transfer::proxy::kUploadAgent,
                                            startup::kUploadServiceProxyTexts);
    if (uploadProxy) uploadProxy_ = *uploadProxy;
    else urlError_ = true;

    startup::Environment environment = startup::readEnvironment();
    environment_ = environment.number;
    diag::writeDebug("retrouve le certificat", environment.systemValue.c_str());
    caFile_ = startup::CaFile::exportFor(environment_);

    bool answer = false;
    if (caFile_.present()) {
        caFile_.publish();
        resume_ = transfer::readYesNo(parameters_, "ResumeMode");
        diag::writeDebug("vérifie l'existence d'un resume avec", token_.c_str());
        // With a URL error no request is made: the outcome is -3 and goes through the same message
        // choice as a failed authentication.
        int outcome = urlError_ ? -3
                                : session_.authenticate(authenticationUrl_.c_str(), orNull(authenticationProxy_),
                                                        token_.c_str());
        if (outcome < 0) {
            diag::writeDebug("checkResumeUpload a renvoyé < 0 !");
            std::string text;
            // Statuses of -20 and below are refusals by the service and get their text through
            // refusalText(); other negative outcomes get the general text 10022.
            if (outcome == kStatusNoAuthenticationResult) text = texts_.textOr(10199, "");
            else if (outcome <= -20) text = refusalText(texts_, outcome);
            else text = texts_.textOr(10022, "");
            platform::ui::messageBox(caption_, text, platform::ui::MB_OK);
        } else if (resume_) {
            // Resuming an upload across program runs is refused.
            platform::ui::messageBox(caption_, texts_.textOr(10023, ""), platform::ui::MB_OK);
        } else {
            answer = true;
        }
    } else {
        platform::ui::messageBox(caption_, texts_.textOr(10024, ""), platform::ui::MB_OK);
    }

    // Idle is written whatever the outcome, refusals included.
    transfer::writeState(parameters_, TransferState::Idle);
    // The service URL check runs after any message box, so it can still turn an accepted start-up
    // into a refusal.
    if (!startup::checkServiceUrls(parameters_, authenticationUrl_, uploadUrl_, environment_)) answer = false;
    return answer && !urlError_;
}

void UploadProgram::loadFileList() {
    std::vector<std::string> files;
    // A resume reads the list written by an earlier new upload; a new upload copies [FileList]
    // into [EffectiveFileList] so both hold the list being packaged now.
    if (resume_) {
        files = transfer::readFileList(parameters_, transfer::kSectionEffectiveFileList, true);
    } else {
        files = transfer::readFileList(parameters_, transfer::kSectionFileList, true);
        transfer::writeFileList(parameters_, transfer::kSectionEffectiveFileList, files);
    }
    // files_ holds two entries per file, which is why runSilent() halves its size and logs every
    // second entry.
    files_ = pairWithMetadata(parameters_, files);
}

void UploadProgram::startWorker(WorkerWindow* window) {
    // A previous thread is joined before the record is overwritten, since that thread reads
    // worker_ until it ends.
    joinWorker();
    transfer::writeState(parameters_, TransferState::Transferring);
    worker_.window = window;
    worker_.files = files_;
    worker_.token = token_;
    worker_.resumed = resume_;
    worker_.abortRequested = false;
    worker_.result = 0;
    // Without a window the worker runs on the calling thread, so the record's result is final when
    // startWorker() returns.
    if (!window) {
        runWorker();
        return;
    }
    // The flag is set before the thread exists, so end() cannot see false between the thread's
    // start and its first step.
    workerRunning_ = true;
    workerThread_ = std::thread([this] {
        runWorker();
        workerRunning_ = false;
    });
}

void UploadProgram::joinWorker() {
    if (workerThread_.joinable()) workerThread_.join();
}

void UploadProgram::sendProgress(int status) {
    // In silent mode progress only lives in the record's counters.
    if (worker_.window) worker_.window->sendProgress(encodeProgress(status, worker_.nextChunk, worker_.totalChunks));
}

void UploadProgram::runWorker() {
    WorkerRecord& record = worker_;
    // The counters are reset first so the start message reports 0 of 0 chunks.
    record.nextChunk = 0;
    record.totalChunks = 0;
    sendProgress(kStatusStarted);
    int status = 0;
    if (!record.resumed) {
        // preparePackage() works on a copy, so the record's list is left as it was.
        std::vector<std::string> list = record.files;
        int prepared = preparePackage(list, packagePath_);
        // Only the two package failures stop the upload here; any other result of preparePackage()
        // lets it go on.
        if (prepared == kPackageFailed || prepared == kPackageFileMissing) status = prepared;
    }
    if (status == 0 && urlError_) status = kStatusFailed;
    int total = 0;
    if (status == 0) {
        int initialised = session_.initialiseUpload(packagePath_.c_str(), authenticationUrl_.c_str(),
                                                    orNull(authenticationProxy_), uploadUrl_.c_str(),
                                                    orNull(uploadProxy_), record.token.c_str(), record.resumed, total);
        record.totalChunks = total;
        // Package, missing-file and refusal codes pass through so they can get their own texts;
        // every other failure becomes kStatusFailed.
        if (initialised != 0)
            status = (initialised == kStatusPackageFailed || initialised == kStatusFileMissing || initialised <= -20)
                         ? initialised
                         : kStatusFailed;
    }
    if (status == 0) {
        // Close starts enabled only for a package of two or more chunks; the chunk loop then
        // updates it after every send.
        if (record.window) record.window->enableClose(total > 1);
        sendProgress(kStatusRunning);
        ChunkLoopHooks hooks;
        hooks.abortRequested = [&record] { return record.abortRequested.load(); };
        hooks.enableClose = [&record](bool enabled) {
            if (record.window) record.window->enableClose(enabled);
        };
        // The hook's total is ignored because record.totalChunks was set from initialiseUpload().
        hooks.progress = [this, &record](int progressStatus, int next, int) {
            record.nextChunk = next;
            sendProgress(progressStatus);
        };
        int loop = session_.runChunkLoop(hooks);
        // Read back after the loop so the final message reports how far the upload got, after an
        // abort or a failure as well.
        record.nextChunk = session_.nextSequenceNumber();
        // Abort is checked before completion, so an aborted upload is never completed.
        if (record.abortRequested) {
            session_.abortUpload();
            status = kStatusAborted;
        } else {
            int completion = session_.completeUpload();
            if (loop < 0 || completion != 0) {
                // The package stays for a resumed attempt in this run.
                status = kStatusFailed;
            } else {
                status = kStatusComplete;
                platform::files::deleteFile(packagePath_);
                packagePath_.clear();
            }
        }
    }
    sendProgress(status);
    // result is written last: it is what tells a waiter the worker is done, and every other record
    // field is already set.
    record.result = static_cast<int16_t>(status);
}

void UploadProgram::showError(int textId, const char* fallback, uint32_t style) {
    // A null fallback is replaced by an empty string.
    platform::ui::messageBox(caption_, fallback ? texts_.textOr(textId, fallback) : texts_.textOr(textId, ""), style);
}

void UploadProgram::runSilent() {
    if (!startUp()) return;
    loadFileList();
    // One file per pair, so the count is half of files_ and only the even entries are logged.
    std::size_t count = files_.size() / 2;
    if (count > 0) {
        logPlain("%zu File(s) Selected, FileName details: ", count);
        for (std::size_t i = 0; i < files_.size(); i += 2) diag::writeLine(files_[i].c_str());
    }
    startWorker(nullptr);
    // The direct call has set the result already; the wait stays bounded by the worker's own end.
    while (worker_.result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int result = worker_.result;
    if (result == kStatusComplete) logPlain("--> Number of files uploaded: %zu\n", count);
    else logPlain("--> Error when uploading %zu files: %d\n", count, result);
    if (result == kStatusComplete) {
        // The list is loaded again before the post-upload action and, on either branch, before the
        // metadata files are deleted.
        loadFileList();
        postUploadAction();
    } else {
        if (result == kStatusPackageFailed)
            showError(10028, "Preparation of files to upload failed ! Disk full ?", platform::ui::MB_ICONERROR);
        else if (result == kStatusFileMissing)
            showError(10029, "Preparation of files to upload failed ! Some characters are not supported?",
                      platform::ui::MB_ICONERROR);
        else showError(10012, nullptr, platform::ui::MB_ICONERROR);
        loadFileList();
    }
    deleteMetadataFiles();
}

void UploadProgram::postUploadAction() { bulkup::postUploadAction(parameters_, files_, std::time(nullptr)); }

void UploadProgram::deleteMetadataFiles() { bulkup::deleteMetadataFiles(parameters_, files_); }

void UploadProgram::writeState(transfer::TransferState state) { transfer::writeState(parameters_, state); }

void UploadProgram::end() {
    caFile_.remove();
    // Resuming across runs is refused, so a package left by a failed upload is of no further use.
    if (!packagePath_.empty() && !workerRunning_) {
        platform::files::deleteFile(packagePath_);
        packagePath_.clear();
    }
    // While a worker thread still runs, the session stays, because that thread uses it.
    if (!workerRunning_) session_.release();
}

}  // namespace bulkup

/*
 * Speaks the upload service's HTTP protocol through libcurl. authenticate() posts the token,
 * initialiseUpload() measures the package and opens an upload, sendChunk() posts one chunk through
 * a multi handle, and completeUpload() or abortUpload() ends the upload. All of them share one
 * State: a single easy handle reused by every request, the multi handle created at the end of
 * initialisation, the chunk counters and the session id. Each answer is written to a pair of work
 * files and read back line by line by parseAnswer(). The order is authenticate (or
 * initialiseUpload, which calls it), runChunkLoop, then complete or abort; release() resets
 * everything for another session.
 */
#include "bulkup/session/upload_session.h"

#include "platform/ui/ui.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/session/answer_lines.h"
#include "transfer-common/session/http_session.h"
#include "transfer-common/session/log_text.h"
#include "platform/files/work_files.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace bulkup {
namespace {

using transfer::session::format;
using transfer::session::logPlain;
using transfer::session::setOption;
namespace diag = transfer::diag;

}  // namespace

struct UploadSession::State {
    CURL* http = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    bool authenticated = false;
    int refusalCode = 0;
    bool hasSessionId = false;
    std::string sessionId;
    std::atomic<int> nextSequenceNumber{0};
    std::atomic<int> totalChunks{0};
    int64_t packageSize = 0;
    std::string packagePath;
    std::string token;
    std::string postBody;  // libcurl reads it during the request
};

namespace {

using State = UploadSession::State;

void writeAnswerLine(const std::string& line) { diag::writeLine(line.c_str(), true); }

// A pair of work files for one request's answer; closed and deleted when the request is handled.
struct WorkFiles {
    std::string headerPath;
    std::string bodyPath;
    FILE* header = nullptr;
    FILE* body = nullptr;

    WorkFiles(std::string headerName, std::string bodyName)
            : headerPath(std::move(headerName)), bodyPath(std::move(bodyName)) {
        // Both streams are opened for writing and reading, so the same stream takes the answer and
        // is read back after a rewind.
        header = VLM_Utl_FileOpen(headerPath.c_str(), "w+t");
        body = VLM_Utl_FileOpen(bodyPath.c_str(), "w+t");
    }
    bool open() const { return header && body; }
    void direct(CURL* http) const {
        // The answer's headers and body go straight into the two streams; the handle keeps these
        // pointers until another request's direct() replaces them.
        setOption(http, CURLOPT_WRITEHEADER, static_cast<void*>(header), "curl_easy_setopt:CURLOPT_WRITEHEADER");
        setOption(http, CURLOPT_WRITEDATA, static_cast<void*>(body), "curl_easy_setopt:CURLOPT_WRITEDATA");
    }
    // The body from its start, for parsing.
    FILE* bodyForReading() const {
        if (!body) return nullptr;
        // Flushing before the rewind makes everything libcurl wrote visible to the reads that
        // follow.
        std::fflush(body);
        std::rewind(body);
        return body;
    }
    // Each file is deleted as it is closed, so no answer outlives its request's scope.
    ~WorkFiles() {
        if (header) {
            std::fclose(header);
            std::remove(headerPath.c_str());
        }
        if (body) {
            std::fclose(body);
            std::remove(bodyPath.c_str());
        }
    }
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;
};

bool ensureHttpHandle(State& session) {
    // The handle is created once and reused by every request until endHandles() frees it.
    if (!session.http) session.http = transfer::session::createHttpHandle(transfer::session::Agent::Upload);
    return session.http != nullptr;
}

void setUrlAndProxy(State& session, const char* url, const char* proxy) {
    setOption(session.http, CURLOPT_URL, url ? url : "", "curl_easy_setopt:CURLOPT_URL");
    // An empty proxy sets nothing, so the handle keeps any proxy an earlier request gave it.
    if (proxy && *proxy) transfer::session::setRequestProxy(session.http, proxy);
}

void setPostBody(State& session, std::string body) {
    // The body is stored before libcurl gets its pointer, so the pointer refers to the state's
    // string and stays valid until the next setPostBody().
    session.postBody = std::move(body);
    setOption(session.http, CURLOPT_POSTFIELDS, session.postBody.c_str(), "curl_easy_setopt:CURLOPT_POSTFIELDS");
}

int perform(State& session) {
    CURLcode code = curl_easy_perform(session.http);
    diag::logTransferResult(static_cast<int>(code));
    // The curl code is logged and returned; each caller decides whether it counts.
    return static_cast<int>(code);
}

// The decimal number at the start of text, kept within the range of int.
int parseNumber(const char* text, bool& any) {
    bool negative = false;
    // Only one sign is taken; a sign with no digits after it leaves any false.
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    int64_t value = 0;
    any = false;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        any = true;
        // Digits beyond INT_MAX are still consumed but no longer added: "99999999999" gives
        // INT_MAX, and with a minus sign -INT_MAX, never INT_MIN.
        if (value < INT_MAX) value = value * 10 + (*text - '0');
        ++text;
    }
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

// Removes the session's handles (completion, abort, program end).
void endHandles(State& session) {
    // The multi handle is cleaned up before the easy handle it may still hold.
    if (session.multi) {
        diag::logHttpResult("curl_multi_cleanup", static_cast<int>(curl_multi_cleanup(session.multi)));
        session.multi = nullptr;
    }
    if (session.http) {
        curl_easy_cleanup(session.http);
        session.http = nullptr;
    }
    if (session.headers) {
        curl_slist_free_all(session.headers);
        session.headers = nullptr;
    }
}

std::string packageFileName(const std::string& path) {
    // Only '/' separates folders here; a path without one is taken whole.
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool measurePackage(const std::string& path, int64_t& size) {
    // An empty path counts as unmeasurable, the same as a negative size.
    const long long measured = path.empty() ? -1 : platform::files::regularFileSize(path);
    if (measured < 0) return false;
    size = measured;
    return true;
}

// Writes the package's block n to the chunk file.
bool writeChunkFile(State& session, int n, const std::string& chunkPath) {
    FILE* package = std::fopen(session.packagePath.c_str(), "rb");
    if (!package) return false;
    std::vector<unsigned char> block(kChunkSize);
    std::size_t count = 0;
    // Block n starts at n * kChunkSize, widened to off_t before multiplying so large offsets do
    // not overflow int; the last block is shorter, and a failed seek leaves count 0, so an empty
    // chunk file is written.
    if (fseeko(package, static_cast<off_t>(n) * kChunkSize, SEEK_SET) == 0)
        count = std::fread(block.data(), 1, block.size(), package);
    bool readOk = !std::ferror(package);
    std::fclose(package);
    if (!readOk) return false;
    FILE* chunk = VLM_Utl_FileOpen(chunkPath.c_str(), "wb");
    if (!chunk) return false;
    bool written = std::fwrite(block.data(), 1, count, chunk) == count;
    // The chunk counts as written only when both the write and the close succeed.
    return (std::fclose(chunk) == 0) && written;
}

curl_httppost* buildChunkForm(State& session, const std::string& chunkPath) {
    curl_httppost* first = nullptr;
    curl_httppost* last = nullptr;
    // Each part is added only while the ones before it went in; a failing one is logged with the
    // code that curl_formadd gave.
    auto added = [&](const char* logName, CURLFORMcode code) {
        diag::logHttpResult(logName, static_cast<int>(code));
        return code == CURL_FORMADD_OK;
    };
    // CURLFORM_FILE makes libcurl read the chunk file while the request is sent, so sendChunk()
    // may remove that file only after the transfer.
    bool ok = added("curl_formadd  sendfile",
                    curl_formadd(&first, &last, CURLFORM_COPYNAME, "sendfile", CURLFORM_FILE, chunkPath.c_str(),
                                 CURLFORM_CONTENTTYPE, "application/octet-stream", CURLFORM_END)) &&
              added("curl_formadd  filename", curl_formadd(&first, &last, CURLFORM_COPYNAME, "filename",
                                                           CURLFORM_COPYCONTENTS, chunkPath.c_str(), CURLFORM_END)) &&
              added("curl_formadd  submit", curl_formadd(&first, &last, CURLFORM_COPYNAME, "submit",
                                                         CURLFORM_COPYCONTENTS, "send", CURLFORM_END)) &&
              added("curl_formadd  token", curl_formadd(&first, &last, CURLFORM_COPYNAME, "token",
                                                        CURLFORM_COPYCONTENTS, session.token.c_str(), CURLFORM_END)) &&
              added("curl_formadd  Event.upload.uploadchunk",
                    curl_formadd(&first, &last, CURLFORM_COPYNAME, "Event.upload.uploadchunk", CURLFORM_COPYCONTENTS,
                                 "y", CURLFORM_END));
    if (!ok) {
        // The parts added before the failing one are freed here.
        curl_formfree(first);
        return nullptr;
    }
    return first;
}

// Runs the transfer that the multi handle holds. The outcome is the number of ready sockets the
// last wait saw, 0 when the last wait ran out its second, -1 before any such wait or on a failed
// wait. Early wake-ups that libcurl asks for itself (its own timers) are not waits of their own.
int driveTransfer(State& session) {
    using Clock = std::chrono::steady_clock;
    int outcome = -1;
    int running = 0;
    diag::logHttpResult("curl_multi_perform", static_cast<int>(curl_multi_perform(session.multi, &running)));
    while (running) {
        int ready = 0;
        auto start = Clock::now();
        // Waits at most one second for activity on the transfer's sockets.
        CURLMcode waited = curl_multi_poll(session.multi, nullptr, 0, 1000, &ready);
        if (waited != CURLM_OK) {
            diag::logHttpResult("Winsock select", static_cast<int>(waited));
            outcome = -1;
            break;
        }
        // A wake-up with no ready socket counts as a timeout only when the full second has passed,
        // measured by the steady clock.
        if (ready > 0) outcome = ready;
        else if (Clock::now() - start >= std::chrono::milliseconds(1000)) outcome = 0;
        diag::logHttpResult("curl_multi_perform", static_cast<int>(curl_multi_perform(session.multi, &running)));
    }
    int queued = 0;
    // Every queued message is read; any finished transfer with a curl error sets -3, whatever the
    // waits saw.
    while (CURLMsg* message = curl_multi_info_read(session.multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) {
            diag::logHttpResult("error detected in curl_multi_info_read", static_cast<int>(message->data.result));
            outcome = -3;
        }
    }
    return outcome;
}

}  // namespace

// Returns 1 when a result line reports success, 0 when it reports failure and -1 when no result
// line is seen, storing the refusal code, session id and next sequence number in the state on the
// way.
int UploadSession::parseAnswer(FILE* body, AnswerKind kind, int chunk) {
    State& session = *state_;
    switch (kind) {
    case AnswerKind::Authentication: diag::writeLine("AUTHENTICATION"); break;
    case AnswerKind::NewInitialisation: diag::writeLine("UPLOAD INIT"); break;
    case AnswerKind::ResumedInitialisation: diag::writeLine("UPLOAD INIT RESUME"); break;
    case AnswerKind::Completion: diag::writeLine("UPLOAD COMPLETE"); break;
    // The chunk number logged is the one being sent, counted from 0.
    case AnswerKind::Chunk: logPlain("TRANSFERING CHUNK %d / %d", chunk, session.totalChunks.load()); break;
    }
    bool resultSeen = false;
    bool success = false;
    bool exceptionShown = false;
    bool sessionIdGiven = false;
    bool initialisation = kind == AnswerKind::NewInitialisation || kind == AnswerKind::ResumedInitialisation;
    std::string line;
    using transfer::session::startsWithNoCase;
    while (body && transfer::session::readAnswerLine(body, line)) {
        if (line.empty()) continue;
        if (kind == AnswerKind::Authentication) {
            // Authentication answers have result lines of their own: NOK: followed by the refusal
            // code, or OK:0.
            if (startsWithNoCase(line, "NOK:")) {
                bool any = false;
                resultSeen = true;
                // authenticate() turns this code into its refusal status.
                session.refusalCode = parseNumber(line.c_str() + 4, any);
            } else if (startsWithNoCase(line, "OK:0")) {
                resultSeen = true;
                success = true;
            }
        }
        // Only a new initialisation takes a session id; a resumed one keeps the id it already has.
        if (kind == AnswerKind::NewInitialisation && startsWithNoCase(line, "upload_session_id")) {
            auto equals = line.find('=');
            if (equals != std::string::npos) {
                session.sessionId = line.substr(equals + 1);
                session.hasSessionId = true;
                sessionIdGiven = true;
            }
        }
        if (initialisation && startsWithNoCase(line, "next_sequence_number")) {
            // A missing or non-numeric value leaves INT_MAX, which initialiseUpload() rejects as
            // beyond the package's chunks.
            int next = INT_MAX;
            auto equals = line.find('=');
            if (equals != std::string::npos && equals + 1 < line.size() &&
                std::isdigit(static_cast<unsigned char>(line[equals + 1]))) {
                bool any = false;
                next = parseNumber(line.c_str() + equals + 1, any);
            }
            session.nextSequenceNumber = next;
        }
        // A RESULT line counts as success unless it contains NOK anywhere in it.
        if (!resultSeen) {
            if (startsWithNoCase(line, "RESULT")) {
                resultSeen = true;
                success = line.find("NOK") == std::string::npos;
            }
        } else if (!exceptionShown && startsWithNoCase(line, "EXCEPTION")) {
            exceptionShown = true;
            auto equals = line.find('=');
            std::string text = equals == std::string::npos ? line : line.substr(equals + 1);
            platform::ui::messageBox("Exception", text, platform::ui::MB_OK);
        }
        writeAnswerLine(line);
        // Reading stops at the first success, so lines after a successful result are not logged
        // and not parsed for a session id or sequence number.
        if (resultSeen && success) break;
    }
    // A new initialisation without a session id fails even when its result line reported success.
    if (kind == AnswerKind::NewInitialisation && !sessionIdGiven) {
        diag::writeLine("No Session ID available in initialisation answer !");
        success = false;
    }
    if (!resultSeen) return -1;
    return success ? 1 : 0;
}

int UploadSession::authenticate(const char* url, const char* proxy, const char* token) {
    State& session = *state_;
    // A session authenticates once; later calls, such as the one in initialiseUpload(), return 0
    // without sending a request.
    if (session.authenticated) return 0;
    if (proxy && *proxy) logPlain("Authentification with <%s> through proxy <%s>", url ? url : "", proxy);
    else logPlain("Authentification with <%s>, no proxy", url ? url : "");
    if (!ensureHttpHandle(session)) return -3;
    setUrlAndProxy(session, url, proxy);
    setPostBody(session, format("token=%s", token ? token : ""));

    WorkFiles files("header_auth.out", "body_auth.out");
    if (!files.open()) return -3;
    files.direct(session.http);
    // The transfer code is ignored here; only the parsed answer decides.
    perform(session);
    diag::writeLine("Authentication sent: parse body file ...");
    int parsed = parseAnswer(files.bodyForReading(), AnswerKind::Authentication);
    // -80 means the answer had no result line, for example because it was empty.
    if (parsed < 0) return -80;
    if (parsed == 0) {
        // Refusal code n becomes -20 - n, so NOK:5 gives -25; the 64-bit value is clamped so an
        // extreme code cannot overflow int.
        int64_t code = -static_cast<int64_t>(session.refusalCode) - 20;
        return static_cast<int>(code < INT_MIN ? INT_MIN : code > INT_MAX ? INT_MAX : code);
    }
    session.authenticated = true;
    return 0;
}

int UploadSession::initialiseUpload(const char* packagePath, const char* authenticationUrl,
                                    const char* authenticationProxy, const char* uploadUrl, const char* uploadProxy,
                                    const char* token, bool resumed, int& totalChunks) {
    State& session = *state_;
    int result = authenticate(authenticationUrl, authenticationProxy, token);
    if (result < 0) return result;

    diag::writeLine("Starting uploadInit");
    if (resumed) logPlain("Initialise resume upload to %s !NOT supported anymore!", uploadUrl ? uploadUrl : "");
    else logPlain("Initialise new upload to %s", uploadUrl ? uploadUrl : "");
    if (uploadProxy && *uploadProxy) logPlain("through proxy %s", uploadProxy);
    else diag::writeLine("no proxy");

    // A resumed upload goes on with the session's package; without one it takes the one given.
    if (!resumed || session.packagePath.empty()) session.packagePath = packagePath ? packagePath : "";
    logPlain("uploaded file name: %s", session.packagePath.c_str());

    int64_t size = 0;
    if (!measurePackage(session.packagePath, size)) {
        logPlain("The package %s cannot be measured", session.packagePath.c_str());
        return -3;
    }
    session.packageSize = size;
    // Rounds up: a package of kChunkSize + 1 bytes gives 2 chunks, and an empty package gives 0.
    session.totalChunks = static_cast<int>((size + kChunkSize - 1) / kChunkSize);
    // Reset here, then set by the answer's next_sequence_number line, if it has one.
    session.nextSequenceNumber = 0;
    session.token = token ? token : "";
    totalChunks = session.totalChunks;

    if (!ensureHttpHandle(session)) return -3;
    setUrlAndProxy(session, uploadUrl, uploadProxy);
    std::string newBody = format("Event.upload.init=y&fileSize=%lld&fileName=%s&compressed=true&tar=true&token=%s",
                                 static_cast<long long>(size), packageFileName(session.packagePath).c_str(),
                                 session.token.c_str());
    // The resume body needs a session id from an earlier initialisation of this session; without
    // one the new-upload body is sent, even when resuming.
    if (resumed && session.hasSessionId)
        setPostBody(session, format("token=%s&uploadSessionId=%s&Event.upload.resume=y", session.token.c_str(),
                                    session.sessionId.c_str()));
    else setPostBody(session, newBody);

    {
        WorkFiles files("header_init.out", "body_init.out");
        if (!files.open()) {
            result = -3;
        } else {
            files.direct(session.http);
            int code = perform(session);
            // Every later request goes without the "Expect: 100-continue" handshake.
            if (!session.headers) session.headers = curl_slist_append(nullptr, "Expect:");
            // The header list is created once and kept in the state until endHandles(), since the
            // handle refers to it for every later request.
            setOption(session.http, CURLOPT_HTTPHEADER, session.headers, "curl_easy_setopt:CURLOPT_HTTPHEADER");
            int parsed = parseAnswer(files.bodyForReading(),
                                     resumed ? AnswerKind::ResumedInitialisation : AnswerKind::NewInitialisation);
            // No result line gives -1; a refusal gives -4 when the transfer itself succeeded and
            // the curl code otherwise; acceptance gives the curl code, so 0 only when both
            // transfer and answer succeeded.
            if (parsed < 0) result = -1;
            else if (parsed == 0) result = code == 0 ? -4 : code;
            else result = code;
            int next = session.nextSequenceNumber;
            // next may equal totalChunks, which means every chunk is already with the service.
            if (result == 0 && (next < 0 || next > session.totalChunks)) {
                logPlain("next_sequence_number %d is beyond the %d chunks of the package", next,
                         session.totalChunks.load());
                result = -4;
            }
        }
    }
    // The multi handle is created even when initialisation failed; sendChunk() refuses to send
    // without it.
    if (!session.multi) session.multi = curl_multi_init();
    return result;
}

// Returns 1 when the last chunk has gone or none was left, 0 when chunks remain, and a negative
// code on failure; nextSequenceNumber receives the chunk to send next.
int UploadSession::sendChunk(int& nextSequenceNumber) {
    State& session = *state_;
    int n = session.nextSequenceNumber;
    int total = session.totalChunks;
    // Every chunk is already with the service: nothing left to send.
    if (n == total) {
        nextSequenceNumber = n;
        return 1;
    }
    // Chunk n is written beside the package as its path plus ".n", so chunk 3 of pkg.tar is
    // pkg.tar.3.
    std::string chunkPath = format("%s.%d", session.packagePath.c_str(), n);
    int outcome = -1;
    curl_httppost* form = nullptr;
    bool added = false;
    {
        std::unique_ptr<WorkFiles> files;
        if (n < 0 || n > total || !writeChunkFile(session, n, chunkPath)) {
            outcome = -3;
        } else if (!(form = buildChunkForm(session, chunkPath))) {
            outcome = -3;
        } else {
            // Work files are made only for a chunk whose form was built, named after the chunk
            // number.
            files = std::make_unique<WorkFiles>(format("header_%d.out", n), format("body_%d.out", n));
            if (!files->open()) {
                outcome = -3;
            } else if (!session.http || !session.multi) {
                outcome = -1;
            } else {
                files->direct(session.http);
                CURLMcode addCode = curl_multi_add_handle(session.multi, session.http);
                diag::logHttpResult("curl_multi_add_handle", static_cast<int>(addCode));
                added = addCode == CURLM_OK;
                // Nothing is transferred until driveTransfer() runs the multi handle, so setting
                // the form after the handle is added still reaches this request.
                setOption(session.http, CURLOPT_HTTPPOST, form, "curl_easy_setopt:CURLOPT_HTTPPOST");
                outcome = added ? driveTransfer(session) : -1;
            }
        }
        // The chunk file is removed whatever the outcome, after libcurl has finished reading it.
        std::remove(chunkPath.c_str());
        if (files && files->body) {
            int parsed = parseAnswer(files->bodyForReading(), AnswerKind::Chunk, n);
            // A refusing answer overrides a transfer that saw ready sockets; an answer without a
            // result line keeps the transfer's outcome.
            if (parsed == 0 && outcome > 0) outcome = -3;
        }
    }
    int result;
    // A last wait that timed out becomes -2, so a timeout is reported as a failure and 0 keeps
    // meaning that chunks remain.
    if (outcome == 0) outcome = -2;
    if (outcome > 0) {
        session.nextSequenceNumber = n + 1;
        // With 4 chunks, sending chunk 3 sets next to 4 and returns 1.
        result = n + 1 >= total ? 1 : 0;
    } else {
        result = outcome;
    }
    if (added)
        diag::logHttpResult("curl_multi_remove_handle",
                            static_cast<int>(curl_multi_remove_handle(session.multi, session.http)));
    if (form) {
        // The form is detached from the handle before it is freed, so the handle keeps no pointer
        // to freed memory.
        if (session.http) curl_easy_setopt(session.http, CURLOPT_HTTPPOST, static_cast<curl_httppost*>(nullptr));
        curl_formfree(form);
    }
    nextSequenceNumber = session.nextSequenceNumber;
    return result;
}

int UploadSession::runChunkLoop(const ChunkLoopHooks& hooks) {
    State& session = *state_;
    constexpr int kNoChunk = -1;
    // Starting at 1 lets the first chunk that fails stop the loop after three sends; a later
    // failing chunk starts again at 0.
    int errors = 1;
    int lastFailedChunk = kNoChunk;
    int next = 0;
    int result = sendChunk(next);
    bool tooManyErrors = false;
    while (result <= 0) {
        // The counter ends the loop only while the chunk it counts is still failing: a chunk that got
        // through on its last allowed attempt does not leave the rest of the package unsent, and a
        // later chunk that fails starts its own count below (at most five sends) instead of being
        // given up after its first failure.
        if (errors >= 3 && result < 0 && lastFailedChunk == session.nextSequenceNumber) {
            tooManyErrors = true;
            break;
        }
        // Abort is checked only between sends, so a chunk that is already on its way finishes
        // first.
        if (hooks.abortRequested && hooks.abortRequested()) break;
        next = session.nextSequenceNumber;
        int total = session.totalChunks;
        // Close stays enabled while at least two chunks remain: with 4 chunks it is enabled at
        // next 2 and disabled at next 3.
        if (hooks.enableClose) hooks.enableClose(next < total - 1);
        // The progress hook runs after every send, whether that send succeeded or failed.
        if (hooks.progress) hooks.progress(1, next, total);
        if (result < 0) {
            if (lastFailedChunk == kNoChunk) {
                ++errors;
                lastFailedChunk = next;
            } else if (lastFailedChunk == next) {
                ++errors;
            } else {
                errors = 0;
                lastFailedChunk = next;
            }
        }
        result = sendChunk(next);
    }
    if (tooManyErrors) diag::writeLine("Maximum Allowed error.");
    // After an abort or the error limit this is the last send's result, 0 or negative, which
    // runWorker() reads as a failure unless it was an abort.
    return result;
}

int UploadSession::completeUpload() {
    State& session = *state_;
    int result = 0;
    if (!session.http) {
        endHandles(session);
        return -1;
    }
    // These 60-second timeouts are set only for the completion request, and the handle is ended
    // right after it.
    setOption(session.http, CURLOPT_TIMEOUT, 60L, "curl_easy_setopt:CURLOPT_TIMEOUT");
    setOption(session.http, CURLOPT_CONNECTTIMEOUT, 60L, "curl_easy_setopt:CURLOPT_CONNECTTIMEOUT");
    setPostBody(session, format("Event.upload.complete=y&token=%s", session.token.c_str()));
    {
        WorkFiles files("header_complete.out", "body_complete.out");
        if (!files.open()) {
            result = -1;
        } else {
            files.direct(session.http);
            perform(session);
            // No answer at all, or one without result line, counts as done.
            if (parseAnswer(files.bodyForReading(), AnswerKind::Completion) == 0) result = -1;
        }
    }
    // The handles are ended whatever the answer, so nothing more can be sent after completion.
    endHandles(session);
    return result;
}

int UploadSession::abortUpload() {
    State& session = *state_;
    if (session.http) {
        setPostBody(session, format("Event.upload.abort=y&token=%s", session.token.c_str()));
        // The abort uses the same work file names as the completion, and its answer is not parsed.
        WorkFiles files("header_complete.out", "body_complete.out");
        if (files.open()) {
            files.direct(session.http);
            perform(session);
        }
    }
    endHandles(session);
    // The result is -1 whatever the request did.
    return -1;
}

UploadSession::UploadSession() : state_(std::make_unique<State>()) {}

UploadSession::~UploadSession() { release(); }

int UploadSession::nextSequenceNumber() const { return state_->nextSequenceNumber; }
int UploadSession::totalChunks() const { return state_->totalChunks; }
bool UploadSession::isAuthenticated() const { return state_->authenticated; }
int UploadSession::refusalCode() const { return state_->refusalCode; }
std::string UploadSession::sessionId() const { return state_->sessionId; }

// Resets the state to that of a new session, so the next authenticate() sends a request again.
void UploadSession::release() {
    State& session = *state_;
    endHandles(session);
    session.authenticated = false;
    session.refusalCode = 0;
    session.hasSessionId = false;
    session.sessionId.clear();
    session.nextSequenceNumber = 0;
    session.totalChunks = 0;
    session.packageSize = 0;
    session.packagePath.clear();
    session.token.clear();
    session.postBody.clear();
}

}  // namespace bulkup

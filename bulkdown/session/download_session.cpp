/*
 * Downloads one file in numbered chunks over a single libcurl handle, then joins, decompresses and
 * unpacks it. runDownload calls FetchBlock in a loop. FetchBlock authenticates once per handle,
 * posts the chunk request with token and sequence number, and writes the body straight into a part
 * file named after the target. After the last chunk, join concatenates the parts, checks the
 * announced size and posts the completion event. Every helper shares the file-level RunState
 * (handle, authentication flag, sizes, post body), and releaseDownloadSession resets it, so a
 * following run creates a new handle and authenticates again.
 */
#include "bulkdown/session/download_session.h"

#include "bulkdown/unpacking/archive_unpacking.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/session/answer_lines.h"
#include "transfer-common/session/http_session.h"
#include "transfer-common/session/log_text.h"
#include "transfer-common/temp_folder.h"
#include "platform/files/work_files.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace bulkdown {
namespace {

using transfer::session::format;
using transfer::session::logPlain;
using transfer::session::setOption;
using transfer::session::startsWithNoCase;
namespace diag = transfer::diag;

// announcedFileSize is overwritten only when its header appears, so a response without it keeps
// the value from an earlier chunk.
struct RunState {
    CURL* http = nullptr;
    bool authenticated = false;
    int lastRefusalCode = 0;
    int64_t announcedFileSize = 0;
    int64_t bodySize = 0;
    std::string postBody;  // libcurl reads it during the request
};

// A single instance serves the whole process: two runs at once would share one handle and one post
// body.
RunState state;

bool fileExists(const std::string& path) { return platform::files::exists(path); }

// For n = 3 and target "abc" the name is "abc_3"; join and the clean-up sweep in runDownload
// rebuild the same names.
std::string partFileName(const char* target, int n) { return format("%s_%d", target, n); }

// The handle is created on first use and kept across chunks, so the authentication done on it
// holds for later FetchBlock calls. A null handle makes the callers return -3.
bool ensureHandle() {
    if (!state.http) state.http = transfer::session::createHttpHandle(transfer::session::Agent::Download);
    return state.http != nullptr;
}

void setRequest(const char* url, const char* proxy, std::string body) {
    setOption(state.http, CURLOPT_URL, url ? url : "", "curl_easy_setopt:CURLOPT_URL");
    if (proxy && *proxy) transfer::session::setRequestProxy(state.http, proxy);
    // The body is stored before its pointer goes to CURLOPT_POSTFIELDS, because libcurl keeps only
    // that pointer; a temporary string would be gone by perform. A null or empty proxy leaves the
    // handle's proxy setting as it was.
    state.postBody = std::move(body);
    setOption(state.http, CURLOPT_POSTFIELDS, state.postBody.c_str(), "curl_easy_setopt:CURLOPT_POSTFIELDS");
}

void direct(FILE* header, FILE* body) {
    // The FILE pointers become the write data, which libcurl's default write callback fills with
    // fwrite.
    setOption(state.http, CURLOPT_WRITEHEADER, static_cast<void*>(header), "curl_easy_setopt:CURLOPT_WRITEHEADER");
    setOption(state.http, CURLOPT_WRITEDATA, static_cast<void*>(body), "curl_easy_setopt:CURLOPT_WRITEDATA");
}

// Returns the raw CURLcode after logging it; 0 means libcurl completed the transfer.
int perform() {
    CURLcode code = curl_easy_perform(state.http);
    diag::logTransferResult(static_cast<int>(code));
    return static_cast<int>(code);
}

// Buffers of the part files and the joined file: a chunk goes to its part file in one write and is
// read back in one read, and the joined file is written in large pieces, while the join itself still
// moves 2048 bytes at a time.
constexpr std::size_t kPartBuffer = 64 * 1024;
constexpr std::size_t kTargetBuffer = 256 * 1024;

// The buffer must outlive the file's use (up to its fclose): stdio keeps only a pointer to it.
void useBuffer(FILE* file, std::vector<char>& buffer) {
    if (file) std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
}

// The path is removed even when the file was never opened, so an open that failed halfway still
// leaves no work file.
void closeAndDelete(FILE*& file, const char* path) {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    std::remove(path);
}

// The decimal number after the first ":" of a header line, leading blanks skipped; kept in range.
int64_t headerNumber(const std::string& line) {
    auto colon = line.find(':');
    if (colon == std::string::npos) return 0;
    std::size_t at = colon + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    bool negative = at < line.size() && line[at] == '-';
    if (negative || (at < line.size() && line[at] == '+')) ++at;
    int64_t value = 0;
    for (; at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])); ++at)
        if (value < INT_MAX) value = value * 10 + (line[at] - '0');
    if (value > INT_MAX) value = INT_MAX;
    return negative ? -value : value;
}

struct ResponseHeaders {
    bool ok = false;
    bool hasContentLength = false;
};

// libcurl has just written the header file through the same FILE, so it is flushed and rewound
// before reading. Each line is logged and matched by a case-insensitive prefix. totalChunks
// changes only when the chunk-count header is present.
ResponseHeaders parseHeaders(FILE* headers, int& totalChunks) {
    ResponseHeaders parsed;
    std::fflush(headers);
    std::rewind(headers);
    std::string line;
    while (transfer::session::readAnswerLine(headers, line)) {
        diag::writeLine(line.c_str(), true);
        if (startsWithNoCase(line, "Velmar-Download-Response")) {
            auto colon = line.find(':');
            std::size_t at = colon == std::string::npos ? line.size() : colon + 1;
            while (at < line.size() && line[at] == ' ') ++at;
            // ok needs the value after the colon and spaces to begin with "OK" in any case, so ":
            // ok" and ": OK" both count. A missing header or a value shorter than two characters
            // leaves ok false.
            parsed.ok = line.size() >= at + 2 && std::toupper(static_cast<unsigned char>(line[at])) == 'O' &&
                        std::toupper(static_cast<unsigned char>(line[at + 1])) == 'K';
        } else if (startsWithNoCase(line, "Content-Length")) {
            state.bodySize = headerNumber(line);
            parsed.hasContentLength = true;
        } else if (startsWithNoCase(line, "Velmar-Download-Total-Chunks")) {
            totalChunks = static_cast<int>(headerNumber(line));
        } else if (startsWithNoCase(line, "Velmar-Download-File-Size")) {
            state.announcedFileSize = headerNumber(line);
        }
    }
    return parsed;
}

// Called when the response-status header did not say OK. The body file, which holds the server's
// explanation, is rewound and copied line by line into the log.
void logServerError(FILE* body) {
    diag::writeLine(nullptr);
    diag::writeLine("Error sent back by the server:");
    std::fflush(body);
    std::rewind(body);
    std::string line;
    while (transfer::session::readAnswerLine(body, line)) diag::writeLine(line.c_str(), true);
    diag::writeLine(nullptr);
}

// Posts token=<token> and judges the answer only by the body lines, never by perform's code. An
// unopened handle or work file gives -3.
int authenticate(const char* url, const char* proxy, const char* token) {
    if (proxy && *proxy) logPlain("Authentification with <%s> through proxy <%s>", url ? url : "", proxy);
    else logPlain("Authentification with <%s>, no proxy", url ? url : "");
    if (!ensureHandle()) return -3;
    setRequest(url, proxy, format("token=%s", token ? token : ""));
    FILE* header = VLM_Utl_FileOpen("header_auth.out", "w+t");
    FILE* body = VLM_Utl_FileOpen("body_auth.out", "w+t");
    // Stays -80 when the body has neither an accepting nor a refusing line, which includes an
    // empty body after a failed transfer.
    int result = -80;
    if (!header || !body) {
        result = -3;
    } else {
        direct(header, body);
        perform();
        diag::writeLine("AUTHENTICATION");
        std::fflush(body);
        std::rewind(body);
        bool refused = false;
        std::string line;
        while (transfer::session::readAnswerLine(body, line)) {
            if (line.empty()) continue;
            if (startsWithNoCase(line, "NOK:")) {
                refused = true;
                state.lastRefusalCode = static_cast<int>(headerNumber(line));
            }
            // Checked on every line, so an "OK:0" line that follows a NOK line still gives 0 and
            // marks the session authenticated.
            bool accepted = startsWithNoCase(line, "OK:0");
            diag::writeLine(line.c_str(), true);
            if (accepted) {
                result = 0;
                break;
            }
        }
        if (result == 0) {
            state.authenticated = true;
        } else if (refused) {
            // The last refusal number n maps to -20 - n, so "NOK:3" gives -23. The value is
            // computed in 64 bits and clamped because n comes from the server. For n of 0 or more
            // the result is -20 or lower, which runDownload ends on as a refusal.
            int64_t code = -20 - static_cast<int64_t>(state.lastRefusalCode);
            result = static_cast<int>(code < INT_MIN ? INT_MIN : code > INT_MAX ? INT_MAX : code);
        }
    }
    closeAndDelete(header, "header_auth.out");
    closeAndDelete(body, "body_auth.out");
    return result;
}

// Reuses the handle as the last FetchBlock left it, URL and proxy included, and changes only the
// post body. Its outcome is only logged: join returns 0 whatever this request gets back.
void sendCompletion(const char* token) {
    diag::writeLine("Sending the Complete event ...");
    state.postBody = format("Event.download.complete=h&token=%s", token ? token : "");
    setOption(state.http, CURLOPT_POSTFIELDS, state.postBody.c_str(), "curl_easy_setopt:CURLOPT_POSTFIELDS");
    FILE* header = VLM_Utl_FileOpen("headerFile.txt", "w+t");
    FILE* body = VLM_Utl_FileOpen("bodyFile.txt", "w+b");
    if (header && body) {
        direct(header, body);
        if (perform() == 0) {
            int ignored = 0;
            if (!parseHeaders(header, ignored).ok) logServerError(body);
        }
    }
    closeAndDelete(header, "headerFile.txt");
    closeAndDelete(body, "bodyFile.txt");
}

// Appends parts 0 to totalChunks - 1 to target in order and deletes each part once it is copied. A
// part that cannot be opened is skipped, so the size check then fails. Example: parts of 1000,
// 1000 and 500 bytes with an announced size of 2500 give 0 and send the completion event. Any
// mismatch or write error deletes target and gives -5.
int join(const char* target, int totalChunks, const char* token) {
    FILE* out = VLM_Utl_FileOpen(target, "wb");
    if (!out) return -5;
    std::vector<char> targetBuffer(kTargetBuffer);
    std::vector<char> partBuffer(kPartBuffer);
    // Both buffers outlive every fclose they serve. partBuffer can serve each part file in turn
    // because each part is closed before the next one opens.
    useBuffer(out, targetBuffer);
    int64_t written = 0;
    bool writeFailed = false;
    char block[2048];
    for (int n = 0; n < totalChunks; ++n) {
        std::string part = partFileName(target, n);
        FILE* in = VLM_Utl_FileOpen(part.c_str(), "rb");
        if (!in) continue;
        useBuffer(in, partBuffer);
        std::size_t count;
        while ((count = std::fread(block, 1, sizeof block, in)) > 0) {
            std::size_t put = std::fwrite(block, 1, count, out);
            written += static_cast<int64_t>(put);
            if (put != count) writeFailed = true;
        }
        std::fclose(in);
        std::remove(part.c_str());
    }
    // fclose writes out what the buffer still holds, so a failing fclose counts as a write failure
    // too.
    if (std::fclose(out) != 0) writeFailed = true;
    if (!writeFailed && written == state.announcedFileSize) {
        sendCompletion(token);
        return 0;
    }
    logPlain("Error: received file size after recombining is %lld, while expected file size is %lld",
             static_cast<long long>(written), static_cast<long long>(state.announcedFileSize));
    std::remove(target);
    return -5;
}

}  // namespace

// Fetches chunk sequenceNumber into its part file. On success sequenceNumber advances by one and
// totalChunks takes the server's count. Returns 1 while chunks remain, and join's 0 or -5 after
// the last chunk. It returns -3 when no handle or work file could be had, and -4 for a failed
// transfer, a response not OK or a wrong size. A failed authentication returns the authentication
// code.
short FetchBlock(const char* authenticationUrl, const char* authenticationProxy, const char* downloadUrl,
                 const char* downloadProxy, const char* token, const char* targetFile, int& sequenceNumber,
                 int& totalChunks) {
    if (!state.authenticated) {
        int code = authenticate(authenticationUrl, authenticationProxy, token);
        // Clamped to SHRT_MIN because refusal codes come from the server. Authentication is tried
        // again on each call until it succeeds.
        if (code != 0) return static_cast<short>(code < SHRT_MIN ? SHRT_MIN : code);
    }
    // Set before the request, so a response without the chunk-count header treats the file as a
    // single chunk, whatever the previous call reported.
    totalChunks = 1;
    if (downloadProxy && *downloadProxy)
        logPlain("getting block %d from URL <%s> through proxy <%s>", sequenceNumber, downloadUrl ? downloadUrl : "",
                 downloadProxy);
    else logPlain("getting block %d from URL <%s>, no proxy", sequenceNumber, downloadUrl ? downloadUrl : "");

    int result = 0;
    std::string part = partFileName(targetFile ? targetFile : "", sequenceNumber);
    if (!ensureHandle()) {
        result = -3;
    } else {
        setRequest(downloadUrl, downloadProxy,
                   format("Event.download.chunk=h&token=%s&sequenceNr=%d", token ? token : "", sequenceNumber));
        FILE* header = VLM_Utl_FileOpen("headerFile.txt", "w+t");
        // The body goes straight into the part file. The header file name is shared with
        // sendCompletion, which opens it only after this call has removed it.
        FILE* body = VLM_Utl_FileOpen(part.c_str(), "w+b");
        std::vector<char> partBuffer(kPartBuffer);
        useBuffer(body, partBuffer);
        if (!header || !body) {
            result = -3;
        } else {
            direct(header, body);
            ResponseHeaders parsed;
            if (perform() != 0) {
                result = -4;
            } else if (!(parsed = parseHeaders(header, totalChunks)).ok) {
                logServerError(body);
                result = -4;
            } else {
                // Flushed so that fstat sees every byte written. The part file's size on disk must
                // equal Content-Length exactly.
                std::fflush(body);
                struct stat info {};
                // A response without Content-Length counts as a wrong size.
                bool rightSize = parsed.hasContentLength && ::fstat(fileno(body), &info) == 0 &&
                                 static_cast<int64_t>(info.st_size) == state.bodySize;
                if (rightSize) {
                    ++sequenceNumber;
                } else {
                    diag::writeLine("Wrong body size received !");
                    result = -4;
                }
            }
        }
        if (header) std::fclose(header);
        if (body) std::fclose(body);
        std::remove("headerFile.txt");
        // A failed chunk leaves no part file, so a retry writes it afresh.
        if (result < 0) std::remove(part.c_str());
    }
    // With 3 chunks, the calls for 0 and 1 return 1 after raising the number to 1 and 2. The call
    // for 2 raises it to 3, which is not below 3, so the parts are joined.
    if (result == 0) {
        if (sequenceNumber < totalChunks) result = 1;
        else result = join(targetFile, totalChunks, token);
    }
    logPlain("Value returned by 'FetchBlock': %d", result);
    return static_cast<short>(result);
}

// Notifies code 0 at the start and code 1 after each FetchBlock call that did not finish the file.
// The final code is notified at the end, after every work file is gone.
int runDownload(DownloadRun& run) {
    auto notify = [&run](int code, int sequence, int total) {
        if (run.notify) run.notify(code, sequence, total);
    };
    notify(0, 0, 0);
    run.unpackedNames.clear();

    std::string target = transfer::temporaryFileName().value_or("");
    diag::writeDebug(format("Downloaded file name: <%s>", target.c_str()).c_str());

    const char* authenticationProxy = run.authenticationProxy.empty() ? nullptr : run.authenticationProxy.c_str();
    const char* downloadProxy = run.downloadProxy.empty() ? nullptr : run.downloadProxy.c_str();
    // run.stop may be null, in which case the run never counts as stopped.
    auto stopped = [&run] { return run.stop && run.stop->load(); };

    int code = 1;
    int sequence = 0;
    int total = 0;
    int retries = 0;
    int errorChunk = -1;
    const auto& parameters = transfer::downloadParameterFile();
    for (;;) {
        short result = FetchBlock(run.authenticationUrl.c_str(), authenticationProxy, run.downloadUrl.c_str(),
                                  downloadProxy, run.token.c_str(), target.c_str(), sequence, total);
        if (result == 0) break;
        // Also sent after errors, so the window sees retries as well as progress. The stop flag is
        // checked only after this, between blocks.
        notify(1, sequence, total);
        if (stopped()) break;
        // Refusals from authentication, -20 and below, end the run with that code unchanged.
        if (result <= -20) {
            code = result;
            break;
        }
        // -5 from join ends as kDownloadWrongSize and -2 as kDownloadFailed, both without retries.
        if (result == -5 || result == -2) {
            code = result == -5 ? kDownloadWrongSize : kDownloadFailed;
            break;
        }
        // The first chunk to fail gets three attempts in all: for chunk 4, errorChunk becomes 4
        // and retries goes to 1, 2, then 3, which ends the run. A later failure on another chunk
        // moves errorChunk and resets the count without counting itself, so that chunk gets four
        // attempts. A failed authentication keeps the sequence number and counts like any other
        // failure.
        if (result < 0) {
            if (errorChunk == -1) errorChunk = sequence;
            if (errorChunk != sequence) {
                errorChunk = sequence;
                retries = 0;
                diag::writeLine("Error Detected retry");
                continue;
            }
            if (++retries >= 3) {
                diag::writeLine("Maximum Allowed error.");
                code = kDownloadFailed;
                break;
            }
            diag::writeLine("Error Detected retry");
            continue;
        }
        // The entry already holding the token is left alone: every rewrite of the parameter file
        // is synced to disk, which for thousands of chunks would cost more than the transfer.
        if (transfer::readParameter(parameters, "Token", run.token.size() + 1) != run.token)
            transfer::writeParameter(parameters, "Token", run.token.c_str());
    }

    // End of the transfer: the handle, the CA file name and every part file go; the log closes.
    releaseDownloadSession();
    transfer::session::setCaFile(nullptr);
    // Deletes part files from 0 upwards and stops at the first number that has no file.
    for (int n = 0;; ++n) {
        std::string part = partFileName(target.c_str(), n);
        if (!fileExists(part)) break;
        std::remove(part.c_str());
    }
    diag::writeLine("Closing log file !");
    diag::writeLine(nullptr);
    diag::setLogFolder("", "");

    // code is still 1 only when the loop ended by success or by the stop flag. The stop flag wins
    // even if the last block completed the file.
    if (code == 1) {
        if (stopped()) {
            code = kDownloadStopped;
        } else {
            code = kDownloadFailed;
            if (!target.empty() && fileExists(target)) {
                std::string archive = transfer::temporaryFileName().value_or("");
                // When no second temporary name can be had, the step counts as a failed
                // decompression. The downloaded file is removed right after this, whatever the
                // outcome.
                int decompressed = archive.empty() ? kDecompressFailed : decompressArchive(target, archive);
                std::remove(target.c_str());
                if (decompressed == kDecompressed) {
                    std::string destination = transfer::readWholeParameter(parameters, "DestinationDir");
                    int unpacked = unpackArchive(archive, destination, run.unpackedNames, true,
                                                 run.clashMessageTemplate);
                    // Only a complete unpack clears the Token parameter, so after any failure the
                    // token stays recorded. A failed unpack also empties the names, so the final
                    // notification carries none.
                    if (unpacked >= 0) {
                        code = kDownloadSucceeded;
                        transfer::writeParameter(parameters, "Token", "");
                    } else {
                        run.unpackedNames.clear();
                        // An output failure while unpacking is reported as kDownloadWrongSize; any
                        // other unpack failure stays kDownloadFailed.
                        if (unpacked == kUnpackOutputFailed) code = kDownloadWrongSize;
                    }
                }
                if (!archive.empty()) std::remove(archive.c_str());
            }
        }
    }
    // The target file is the run's own work file: it never outlives the run.
    if (!target.empty()) std::remove(target.c_str());

    // unpackedNames is complete before this last notification, so the dialog can read it while
    // handling it.
    notify(code, sequence, total);
    run.result = code;
    return code;
}

// Also clears the authentication flag, the sizes and the post body. A second call finds no handle
// and only resets the state again.
void releaseDownloadSession() {
    if (state.http) curl_easy_cleanup(state.http);
    state = RunState{};
}

}  // namespace bulkdown

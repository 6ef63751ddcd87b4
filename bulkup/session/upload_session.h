// The upload program's conversation with the bank: authentication of the token, initialisation of
// an upload, the package in numbered chunks of 32768 bytes, then completion or abort. The work files
// are made in the current folder (the temporary folder).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace bulkup {

inline constexpr int kChunkSize = 32768;

enum class AnswerKind { Authentication, NewInitialisation, ResumedInitialisation, Chunk, Completion };

// Told by the chunk loop before each further send: whether the window may still offer Close, and
// the progress message (status 1, next sequence number, total chunks).
struct ChunkLoopHooks {
    std::function<bool()> abortRequested;
    std::function<void(bool enabled)> enableClose;
    std::function<void(int status, int nextSequenceNumber, int totalChunks)> progress;
};

// One upload conversation with the bank: the HTTP handles, the authenticated mark, the session id
// and the chunk counters. The program owns one; nothing of it is global.
class UploadSession {
public:
    UploadSession();
    ~UploadSession();
    UploadSession(const UploadSession&) = delete;
    UploadSession& operator=(const UploadSession&) = delete;

    // 0 accepted (or already authenticated); -80 no result in the answer; -(n + 20) refused with
    // "NOK:n"; -3 work files or HTTP handle unavailable.
    int authenticate(const char* url, const char* proxy, const char* token);

    // Authenticates when needed, measures the package and asks the upload service where to start.
    // 0, or: the authentication's code; -3 work files, handle or package unavailable; -4 refused, no
    // session id in a new initialisation, or a next sequence number beyond the last chunk; -1 no
    // result line; a positive libcurl code when the transfer failed and the answer had a result line.
    int initialiseUpload(const char* packagePath, const char* authenticationUrl, const char* authenticationProxy,
                         const char* uploadUrl, const char* uploadProxy, const char* token, bool resumed,
                         int& totalChunks);

    // Sends the chunk of the next sequence number. 1 last chunk delivered; 0 delivered, more to send;
    // -3 files, form, transfer error or refusing answer; -2 the transfer ended without the last wait
    // seeing activity; -1 finished before any wait, a failed wait, or no handles.
    int sendChunk(int& nextSequenceNumber);

    // Sends the chunks, retrying failures (a chunk that fails first in a run at most 3 times in a row,
    // later ones at most 5). Returns the last send's result: the loop failed when it is negative.
    int runChunkLoop(const ChunkLoopHooks& hooks);

    // 0, or -1 when the answer refuses or the work files cannot be opened. Ends the session's handles.
    int completeUpload();
    // Tells the service and ends the session's handles; always -1.
    int abortUpload();

    // Reads an answer: 1 success, 0 result line without success, -1 no result line. chunk is the
    // number shown in the log for a chunk answer.
    int parseAnswer(FILE* body, AnswerKind kind, int chunk = 0);

    // Safe to read from another thread while the worker runs.
    int nextSequenceNumber() const;
    int totalChunks() const;

    bool isAuthenticated() const;
    int refusalCode() const;
    std::string sessionId() const;

    // Ends everything: handles, header list, the authenticated mark and all values (program end; also
    // done when the session ends).
    void release();

    struct State;  // defined with the protocol code

private:
    std::unique_ptr<State> state_;
};

}  // namespace bulkup

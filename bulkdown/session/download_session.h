// The download program's conversation with the bank: one authentication, the file in numbered
// chunks (each a POST answered with the chunk's bytes and "Velmar-Download-*" headers), the join
// of the part files, the completion notice, and the run that drives it all with its retries.
// Work files live in the current folder (the temporary folder).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace bulkdown {

// Asks for the chunk of sequenceNumber (authenticating first, once per run). 1 the chunk arrived
// and more follow; 0 the last chunk arrived and the joined file has the announced size; -3 a
// response or part file cannot be opened; -4 transfer error, refusal, or wrong chunk size; -5 the
// join failed or the joined size is wrong; -80 authentication without verdict; -20 - n
// authentication refused with "NOK:" n. A null proxy means none.
short FetchBlock(const char* authenticationUrl, const char* authenticationProxy, const char* downloadUrl,
                 const char* downloadProxy, const char* token, const char* targetFile, int& sequenceNumber,
                 int& totalChunks);

struct DownloadRun {
    std::string token;
    std::string authenticationUrl;
    std::string authenticationProxy;  // "" for none
    std::string downloadUrl;
    std::string downloadProxy;  // "" for none
    const std::atomic<bool>* stop = nullptr;
    // The window's notification (code, sequence number, total chunks): 0 start, 1 progress, the
    // final code at the end. Empty in silent mode.
    std::function<void(int code, int sequenceNumber, int totalChunks)> notify;
    // Text of the clash message (two "%s"); null for none.
    const char* clashMessageTemplate = nullptr;

    // Results.
    std::vector<std::string> unpackedNames;
    int result = 0;
};

// Final codes of a run.
inline constexpr int kDownloadSucceeded = -2;
inline constexpr int kDownloadFailed = -1;
inline constexpr int kDownloadStopped = -3;
inline constexpr int kDownloadWrongSize = -9;

// Runs one download into the parameter file's "DestinationDir"; returns the final code (also in
// run.result). Closes the diagnostic log at its end.
int runDownload(DownloadRun& run);

// Forgets the run state (handle, authentication); for a new run in the same process.
void releaseDownloadSession();

}  // namespace bulkdown

// A 100 MiB archive of 100 files downloaded end to end: from the page's start call through the
// download launcher to the state "Finished" written by QordaBulkdown's dialog (offscreen), the
// files unpacked into the destination folder. Beside it, in the same run, the curl tool fetches
// the same chunks as the same POSTs over one connection and the tar tool unpacks the archive.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"
#include "platform/sync/named_mutex.h"
#include "transfer-common/parameter_file.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// One hundred files of 1 MiB each are generated below, so the content before compression is 100
// MiB.
constexpr int kFiles = 100;
constexpr std::size_t kFileSize = 1u << 20;
// This chunk size is given to the bank server and also used to count the chunks for the curl
// requests, so both paths fetch the same sequence numbers.
constexpr int kChunk = 32768;
// Used when QORDA_BENCH_ROUNDS is unset or does not parse to a positive number.
constexpr int kDefaultRounds = 3;

std::string binary(const char* name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

// Compares the kFiles document files by name and full content and stops at the first difference;
// extra files in b are not looked at.
bool sameFiles(const fs::path& a, const fs::path& b) {
    for (int n = 0; n < kFiles; ++n) {
        std::string name = "document-" + std::to_string(n) + ".bin";
        if (readBytes(a / name) != readBytes(b / name)) return false;
    }
    return true;
}

}  // namespace

int main() {
    // The folder is named after the process id, so two concurrent runs get different roots.
    fs::path root = fs::temp_directory_path() / ("qorda-download-bench-" + std::to_string(getpid()));
    for (const char* sub : {"machine", "user", "tmp", "runtime", "certs", "storage", "content", "work"})
        fs::create_directories(root / sub);
    // XDG_RUNTIME_DIR must be owned by the user with mode 0700, so the runtime folder is replaced
    // with owner-only permissions.
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const char* roundsText = std::getenv("QORDA_BENCH_ROUNDS");
    // For example, "5" gives 5 rounds, while "0", "abc" or no variable gives kDefaultRounds (3).
    const int kRounds = roundsText && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : kDefaultRounds;
    setenv("QORDA_MACHINE_DIR", (root / "machine").c_str(), 1);
    setenv("QORDA_USER_DIR", (root / "user").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    // The offscreen Qt platform lets the dialog run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("QORDA_UI_JOURNAL");
    // The work folder becomes the current directory; at the end it is left before the root is
    // removed.
    fs::current_path(root / "work");
    int status = 0;
    try {
        namespace reg = platform::registry;
        reg::setString(reg::Hive::LocalMachine, "Software\\Orvalis", "InstallRoot", QORDA_BIN_DIR);
        reg::setString(reg::Hive::LocalMachine, "Software\\Orvalis", "System", "test");
        fs::path script = fs::path(QORDA_SOURCE_DIR) / "tools" / "bank-server" / "bank_server.py";
        // The bank server script makes the certificates; its CA and the development root are then
        // trusted in LocalMachine ROOT so that loopback HTTPS is accepted.
        runOrThrow({"python3", script.string(), "--make-certs", "--cert-dir", (root / "certs").string()});
        using platform::certstore::Location;
        platform::certstore::addCertificate(Location::LocalMachine, "ROOT", readBytes(root / "certs" / "ca.der"));
        platform::certstore::addCertificate(
            Location::LocalMachine, "ROOT",
            readBytes(fs::path(QORDA_BIN_DIR).parent_path() / "signing" / "dev-root-ca.cer"));
        // Registration lets the page's ActiveXObject call create the download control.
        runOrThrow({binary("qorda-regsvr"), binary("libQordaBulkdownActiveX.so")});

        // Each file name is appended in the loop below, so the archive holds exactly the 100
        // documents, stored relative to the content folder.
        std::vector<std::string> tar = {"tar", "-czf", (root / "archive.tar.gz").string(), "-C",
                                        (root / "content").string()};
        for (int n = 0; n < kFiles; ++n) {
            std::string name = "document-" + std::to_string(n) + ".bin";
            writeRandom(root / "content" / name, kFileSize, static_cast<uint64_t>(n) + 1);
            tar.push_back(name);
        }
        runOrThrow(tar);
        const auto archiveSize = fs::file_size(root / "archive.tar.gz");
        // Rounds up: for example, an archive of 104,900,000 bytes gives (104,900,000 + 32,767) /
        // 32,768 = 3,202 chunks, the last one partial.
        const int chunks = static_cast<int>((archiveSize + kChunk - 1) / kChunk);
        // The server hands out this archive in kChunk-sized pieces to both the program and curl.
        BankServer bank(
            script, root / "certs", root / "storage",
            {"download_file=" + (root / "archive.tar.gz").string(), "download_chunk_size=" + std::to_string(kChunk)});
        const std::string caPem = (root / "certs" / "ca.pem").string();

        // The page: destination folder and start; the dialog's OK is pressed once it is enabled.
        const fs::path destination = root / "inbox";
        const fs::path page = root / "page.js";
        // qorda-page runs this script; a nonzero return from StartDownloadSSO throws inside the
        // page, and qorda-page is run through runOrThrow.
        std::ofstream(page) << "var d = new ActiveXObject('QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1');\n"
                            << "d.SetDestinationDirectory('" << destination.string() << "');\n"
                            << "if (d.StartDownloadSSO('" << bank.url("/auth") << "', '" << bank.url("/download")
                            << "', 'BENCH', 'EN') != 0) throw 'not started';\n";
        const fs::path uiScript = root / "ui-script.txt";
        // The file is rewritten with "ok" at the start of every round, before the page runs.
        setenv("QORDA_UI_SCRIPT", uiScript.c_str(), 1);

        // The curl tool's requests: authentication, every chunk, completion, over one connection,
        // the bodies of the chunks written one after the other into the archive.
        const fs::path curlConfig = root / "curl.cfg";
        {
            // The enclosing block closes the stream, flushing the config before curl reads it.
            std::ofstream cfg(curlConfig);
            // Writes one curl config entry; a data line makes curl send a POST with that body.
            auto request = [&](const std::string& url, const std::string& body, const char* output) {
                cfg << "cacert = \"" << caPem << "\"\nurl = \"" << url << "\"\ndata = \"" << body << "\"\n"
                    << "output = \"" << output << "\"\n";
            };
            request(bank.url("/auth"), "token=BENCH", "/dev/null");
            for (int n = 0; n < chunks; ++n) {
                // "next" starts a new request with its own url, data and output, while curl keeps
                // using the same connection.
                cfg << "next\n";
                // Output "-" sends the chunk body to stdout, which is redirected into the curl
                // archive, so the chunks are concatenated in sequence order.
                request(bank.url("/download"), "Event.download.chunk=h&token=BENCH&sequenceNr=" + std::to_string(n),
                        "-");
            }
            cfg << "next\n";
            request(bank.url("/download"), "Event.download.complete=h&token=BENCH", "/dev/null");
        }
        const fs::path curlArchive = root / "curl-archive.tar.gz";
        const fs::path curlInbox = root / "curl-inbox";
        // The program's transfer state is read back from Bulkdown.ini in the temporary folder.
        const transfer::ParameterFile parameters{(root / "tmp" / "Bulkdown.ini").string(),
                                                 transfer::Direction::Download};

        std::vector<double> program, curlAndTar, ratio;
        for (int round = 0; round < kRounds; ++round) {
            // The destination is emptied each round, so the comparison sees only this round's
            // files.
            fs::remove_all(destination);
            fs::create_directories(destination);
            std::ofstream(uiScript) << "ok\n";
            // Timing starts before qorda-page launches, so the page start is included.
            auto start = Clock::now();
            runOrThrow({binary("qorda-page"), page.string()});
            using transfer::TransferState;
            const auto limit = start + std::chrono::minutes(10);
            TransferState state = TransferState::Invoked;
            // Polls every 2 ms for up to 10 minutes; Closed is accepted as an end state as well as
            // Finished.
            while (state != TransferState::Finished && state != TransferState::Closed && Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                state = transfer::readState(parameters);
            }
            // The time is recorded before the end state is checked, so a timeout is still pushed
            // before the round throws.
            program.push_back(seconds(start));
            if (state != TransferState::Finished && state != TransferState::Closed)
                throw std::runtime_error("the download did not finish");
            // Waits outside the timing, up to 5,000 × 2 ms = 10 s, for the program's named mutex
            // to disappear before the files are compared and the next round starts.
            for (int n = 0; n < 5000 && platform::sync::namedMutexExists("BulkdownMutexName"); ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!sameFiles(root / "content", destination)) throw std::runtime_error("the files differ");

            fs::remove_all(curlInbox);
            fs::create_directories(curlInbox);
            start = Clock::now();
            FILE* out = std::fopen(curlArchive.c_str(), "wb");
            if (!out) throw std::runtime_error("curl archive");
            // curl's stdout is the archive file opened above, through its descriptor.
            int curlStatus = wait(spawn({"curl", "-s", "-f", "--config", curlConfig.string()}, fileno(out)));
            std::fclose(out);
            if (curlStatus != 0) throw std::runtime_error("curl failed");
            runOrThrow({"tar", "-xzf", curlArchive.string(), "-C", curlInbox.string()});
            curlAndTar.push_back(seconds(start));
            if (!sameFiles(root / "content", curlInbox)) throw std::runtime_error("the curl files differ");
            // The ratio is taken per round, and the median of these ratios is printed, which can
            // differ from the ratio of the two medians.
            ratio.push_back(program.back() / curlAndTar.back());
        }

        std::printf(
            "%d files of %zu bytes, archive %.1f MiB in %d chunks of %d bytes, loopback HTTPS, "
            "median of %d rounds\n",
            kFiles, kFileSize, archiveSize / 1048576.0, chunks, kChunk, kRounds);
        std::printf("%-46s %7.2f s\n", "launcher start to \"Finished\" (QordaBulkdown)", median(program));
        std::printf("%-46s %7.2f s\n", "curl tool (same POSTs) + tar -xzf", median(curlAndTar));
        std::printf("time vs curl + tar: %.2f (target: at most 1.30)\n", median(ratio));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download_program_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ec;
    // Error-code overloads keep cleanup from throwing after a failure.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(root, ec);
    return status;
}

// Upload of a 64 MiB package and download of a 64 MiB archive over loopback HTTPS against the
// bank test server, side by side with the curl command-line tool sending the same chunks as the
// same sequence of POSTs over one connection, in the same run.
#include "bench/support/bench_support.h"
#include "bulkdown/session/download_session.h"
#include "bulkup/session/upload_session.h"
#include "platform/certstore/cert_store.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/session/ca_certificates.h"
#include "transfer-common/session/http_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace bench;

// 64 << 20 is 67,108,864 bytes. Divided by 32,768, that gives exactly 2,048 chunks, with no
// partial last chunk.
constexpr std::size_t kSize = 64u << 20;
constexpr int kChunk = 32768;
constexpr int kChunks = static_cast<int>(kSize / kChunk);

void report(const char* what, double seconds, int chunks) {
    // The 64.0 is hardwired to kSize in MiB: 2 s gives 32 MiB/s and, with 2,048 chunks, 1,024
    // chunks/s.
    std::printf("%-34s %7.2f s  %8.1f MiB/s  %8.0f chunks/s\n", what, seconds, 64.0 / seconds, chunks / seconds);
}

}  // namespace

constexpr int kRounds = 5;

int main() {
    // The process id in the folder name keeps runs that happen at the same time apart.
    fs::path root = fs::temp_directory_path() / ("qorda-transfer-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "work");
    for (const char* sub : {"machine", "user", "tmp", "runtime", "certs", "storage"})
        fs::create_directories(root / sub);
    // Every folder set here lies under root, and root is removed at the end.
    setenv("QORDA_MACHINE_DIR", (root / "machine").c_str(), 1);
    setenv("QORDA_USER_DIR", (root / "user").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    fs::current_path(root / "work");
    int status = 0;
    try {
        fs::path script = fs::path(QORDA_SOURCE_DIR) / "tools" / "bank-server" / "bank_server.py";
        // --make-certs must leave ca.der and ca.pem in the certs folder, because both are read
        // below.
        if (wait(spawn({"python3", script.string(), "--make-certs", "--cert-dir", (root / "certs").string()})) != 0)
            throw std::runtime_error("certificates not made");
        std::ifstream derFile(root / "certs" / "ca.der", std::ios::binary);
        std::vector<unsigned char> der((std::istreambuf_iterator<char>(derFile)), std::istreambuf_iterator<char>());
        // The bank CA goes into the current user's ROOT store, and its export then becomes the CA
        // file for the sessions.
        platform::certstore::addCertificate(platform::certstore::Location::CurrentUser, "ROOT", der);
        fs::path caFile = root / "tmp" / "vlmCA.tmp";
        if (transfer::session::exportCaCertificates(2, caFile.c_str()) != 0) throw std::runtime_error("CA export");
        transfer::session::setCaFile(caFile.c_str());

        fs::path package = root / "tmp" / "vlmPKG.tmp";
        fs::path archive = root / "download.bin";
        // Both calls use writeRandom's default seed, so the package and the served archive hold
        // the same bytes.
        writeRandom(package, kSize);
        writeRandom(archive, kSize);
        // The server's download_file setting makes it serve the archive written above.
        BankServer bank(script, root / "certs", root / "storage", {"download_file=" + archive.string()});
        std::string caPem = (root / "certs" / "ca.pem").string();

        // The curl tool's requests: the same chunks as the same sequence of POSTs over one connection.
        fs::path chunks = root / "chunks";
        fs::create_directories(chunks);
        {
            std::ifstream in(package, std::ios::binary);
            std::vector<char> block(kChunk);
            // Splits the package into 2,048 files of 32,768 bytes each, numbered by chunk, so curl
            // posts the same chunk contents.
            for (int n = 0; n < kChunks; ++n) {
                in.read(block.data(), kChunk);
                std::ofstream(chunks / ("vlmPKG.tmp." + std::to_string(n)), std::ios::binary)
                    .write(block.data(), kChunk);
            }
        }
        fs::path uploadConfig = root / "curl-upload.cfg";
        {
            std::ofstream cfg(uploadConfig);
            for (int n = 0; n < kChunks; ++n) {
                std::string chunk = (chunks / ("vlmPKG.tmp." + std::to_string(n))).string();
                // Options do not carry over "next": every transfer names the CA file.
                cfg << "cacert = \"" << caPem << "\"\nurl = \"" << bank.url("/upload") << "\"\n"
                    << "form = \"sendfile=@" << chunk << ";type=application/octet-stream\"\n"
                    << "form = \"filename=" << chunk << "\"\nform = \"submit=send\"\nform = \"token=BENCH\"\n"
                    << "form = \"Event.upload.uploadchunk=y\"\nheader = \"Expect:\"\noutput = \"/dev/null\"\n";
                // "next" goes only between transfers, so the configuration does not end with an
                // empty transfer.
                if (n + 1 < kChunks) cfg << "next\n";
            }
        }
        fs::path downloadConfig = root / "curl-download.cfg";
        {
            std::ofstream cfg(downloadConfig);
            for (int n = 0; n < kChunks; ++n) {
                // Each POST carries its own sequenceNr, and curl writes each reply to a separate
                // part file.
                cfg << "cacert = \"" << caPem << "\"\nurl = \"" << bank.url("/download") << "\"\n"
                    << "data = \"Event.download.chunk=h&token=BENCH&sequenceNr=" << n << "\"\n"
                    << "output = \"" << (chunks / ("part_" + std::to_string(n))).string() << "\"\n";
                if (n + 1 < kChunks) cfg << "next\n";
            }
        }
        std::string target = (root / "tmp" / "vlmDL.tmp").string();

        // Rounds alternate the four transfers so that each pair meets the same machine load; the
        // figures are the medians of the rounds.
        std::vector<double> upload, curlUpload, download, curlDownload, uploadRatio, downloadRatio;
        // Each round runs the session upload, the curl upload, the session download and the curl
        // download, in that order.
        for (int round = 0; round < kRounds; ++round) {
            auto start = Clock::now();
            int total = 0;
            // A fresh upload session is used every round and released once its upload has
            // completed.
            bulkup::UploadSession session;
            if (session.initialiseUpload(package.c_str(), bank.url("/auth").c_str(), nullptr,
                                         bank.url("/upload").c_str(), nullptr, "BENCH", false, total) != 0)
                throw std::runtime_error("initialisation failed");
            // The chunk loop must return 1 and completion must return 0; anything else ends the
            // benchmark.
            if (session.runChunkLoop({}) != 1 || session.completeUpload() != 0)
                throw std::runtime_error("upload failed");
            upload.push_back(seconds(start));
            session.release();

            start = Clock::now();
            // -f turns HTTP error statuses into a nonzero exit code, and -s silences curl's
            // progress output.
            if (wait(spawn({"curl", "-s", "-f", "--config", uploadConfig.string()})) != 0)
                throw std::runtime_error("curl upload failed");
            curlUpload.push_back(seconds(start));

            // Removing the target and releasing the previous session makes each round's download
            // start from nothing.
            fs::remove(target);
            bulkdown::releaseDownloadSession();
            int sequence = 0;
            total = 0;
            start = Clock::now();
            short result;
            // FetchBlock is called again for as long as it returns 1. Only a final 0 together with
            // a file of exactly kSize bytes counts as success.
            while ((result = bulkdown::FetchBlock(bank.url("/auth").c_str(), nullptr, bank.url("/download").c_str(),
                                                  nullptr, "BENCH", target.c_str(), sequence, total)) == 1) {}
            download.push_back(seconds(start));
            if (result != 0 || fs::file_size(target) != kSize) throw std::runtime_error("download failed");
            bulkdown::releaseDownloadSession();

            start = Clock::now();
            if (wait(spawn({"curl", "-s", "-f", "--config", downloadConfig.string()})) != 0)
                throw std::runtime_error("curl download failed");
            curlDownload.push_back(seconds(start));

            // The ratio is curl's time over ours, so values above 1 mean the session was faster:
            // curl 1.8 s against 2.0 s gives 0.90.
            uploadRatio.push_back(curlUpload.back() / upload.back());
            downloadRatio.push_back(curlDownload.back() / download.back());
        }

        std::printf("64 MiB in %d chunks of %d bytes, loopback HTTPS, bank test server, median of %d rounds\n", kChunks,
                    kChunk, kRounds);
        report("upload (session protocol)", median(upload), kChunks);
        report("upload (curl tool, same POSTs)", median(curlUpload), kChunks);
        report("download (session protocol)", median(download), kChunks);
        report("download (curl tool, same POSTs)", median(curlDownload), kChunks);
        // Prints the median of the per-round ratios, not the ratio of the medians.
        std::printf("rate vs curl: upload %.2f, download %.2f (target: at least 0.90)\n", median(uploadRatio),
                    median(downloadRatio));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "transfer_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ec;
    // Moves out of root before removing it. The error_code overloads report failures instead of
    // throwing.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(root, ec);
    return status;
}

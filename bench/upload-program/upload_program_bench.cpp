// The upload program end to end: a page starts it through the upload launcher with 100 files of
// 1 MiB selected, and the clock runs from the start call until the program records "Finished"
// (window mode on the offscreen platform). Beside it, in the same run: tar | gzip of the same files
// and the curl tool posting the resulting package as the same 32 KiB chunks, one connection.
#include "bench/support/bench_support.h"
#include "platform/certstore/cert_store.h"
#include "transfer-common/parameter_file.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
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

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int kFiles = 100;
// 100 files of 1,048,576 bytes make 100 MiB of input.
constexpr std::size_t kFileSize = 1u << 20;
constexpr int kChunk = 32768;
constexpr int kRounds = 3;

std::string bin(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

}  // namespace

int main() {
    fs::path root = fs::temp_directory_path() / ("qorda-upload-bench-" + std::to_string(getpid()));
    // chunks holds the curl chunk files, and it is emptied after every round.
    for (const char* sub : {"machine", "user", "tmp", "runtime", "certs", "storage", "files", "chunks"})
        fs::create_directories(root / sub);
    // The runtime folder is limited to owner access, the mode XDG_RUNTIME_DIR requires.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("QORDA_MACHINE_DIR", (root / "machine").c_str(), 1);
    setenv("QORDA_USER_DIR", (root / "user").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    // Qt's offscreen platform lets the program's window run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Keeps these two variables from the caller's environment away from the children.
    unsetenv("QORDA_UI_SCRIPT");
    unsetenv("QORDA_UI_JOURNAL");
    int status = 0;
    try {
        fs::path script = fs::path(QORDA_SOURCE_DIR) / "tools" / "bank-server" / "bank_server.py";
        if (run({"python3", script.string(), "--make-certs", "--cert-dir", (root / "certs").string()}) != 0)
            throw std::runtime_error("certificates not made");
        using platform::certstore::Location;
        // The bank CA goes into the current user's ROOT store and the development root into the
        // machine store, before setup and registration run.
        platform::certstore::addCertificate(Location::CurrentUser, "ROOT", readBytes(root / "certs" / "ca.der"));
        platform::certstore::addCertificate(
            Location::LocalMachine, "ROOT",
            readBytes(fs::path(QORDA_BIN_DIR).parent_path() / "signing" / "dev-root-ca.cer"));
        if (run({bin("qorda-setup"), "--environment", "test"}) != 0) throw std::runtime_error("qorda-setup failed");
        // The library is registered before any round, because the page starts the upload through
        // it.
        if (run({bin("qorda-regsvr"), bin("libQordaBulkupActiveX.so")}) != 0) throw std::runtime_error("regsvr failed");

        // Each file gets fresh words from one generator seeded with 7, so all files differ and
        // gzip gains little.
        std::mt19937_64 random(7);
        std::vector<std::string> paths;
        std::vector<uint64_t> block(kFileSize / 8);
        for (int i = 0; i < kFiles; ++i) {
            for (auto& word : block) word = random();
            fs::path path = root / "files" / ("statement-" + std::to_string(i) + ".dat");
            // The block has kFileSize / 8 words, so each write is exactly kFileSize bytes.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), kFileSize);
            paths.push_back(path.string());
        }
        transfer::ParameterFile parameters{
            transfer::parameterFilePathFor((root / "tmp").string(), transfer::protectedModeApplies(),
                                           transfer::Direction::Upload),
            transfer::Direction::Upload};
        // The parameter file's folder must exist before the file list is written.
        fs::create_directories(fs::path(parameters.path).parent_path());
        // One server serves every round, and its stored uploads are cleared after each round.
        BankServer bank(script, root / "certs", root / "storage");
        std::string caPem = (root / "certs" / "ca.pem").string();

        std::vector<double> program, tarGzip, curl, ratio;
        for (int round = 0; round < kRounds; ++round) {
            // The file list is written again before every round.
            transfer::writeFileList(parameters, transfer::kSectionFileList, paths);
            // The last round's "Closed" must not end this one's clock.
            transfer::writeState(parameters, transfer::TransferState::Invoked);
            auto start = Clock::now();
            // The page's standard output goes to /dev/null. Its arguments name the page script,
            // the auth and upload addresses, the token, window mode and 0.
            pid_t page = spawn({bin("qorda-page"), std::string(QORDA_SOURCE_DIR) + "/tools/pages/upload-page.js",
                                bank.url("/auth"), bank.url("/upload"), "BENCH", "window", "0"},
                               ::open("/dev/null", O_WRONLY));
            // Bounded: ten minutes for the whole upload.
            bool finished = false;
            // Polls every 5 ms for up to 600 s. Either Finished or Closed stops the clock, so the
            // figure can lag by about one sleep.
            while (!finished && seconds(start) < 600) {
                finished = transfer::readState(parameters) == transfer::TransferState::Finished ||
                           transfer::readState(parameters) == transfer::TransferState::Closed;
                if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            program.push_back(seconds(start));
            // The page is reaped after the clock stops, so its exit is not timed, and it is reaped
            // even when the upload timed out.
            wait(page);
            if (!finished) throw std::runtime_error("the upload did not finish");

            fs::path package = root / "package.tar.gz";
            start = Clock::now();
            // Packs "." inside the files folder at gzip's default level, giving curl a package of
            // comparable size.
            std::string command = "tar -C '" + (root / "files").string() + "' -cf - . | gzip > '" + package.string() +
                                  "'";
            if (run({"sh", "-c", command}) != 0) throw std::runtime_error("tar | gzip failed");
            tarGzip.push_back(seconds(start));

            // The package's chunks as files, and the curl tool's sequence of POSTs (not timed: the
            // program's chunk files are part of its time, but they are written as it goes).
            std::vector<unsigned char> bytes = readBytes(package);
            fs::path config = root / "curl-upload.cfg";
            {
                std::ofstream cfg(config);
                // Rounds up: a 100,000-byte package gives 4 chunks, and the last one holds 100,000
                // − 98,304 = 1,696 bytes.
                int chunks = static_cast<int>((bytes.size() + kChunk - 1) / kChunk);
                for (int n = 0; n < chunks; ++n) {
                    fs::path chunk = root / "chunks" / ("package.gz." + std::to_string(n));
                    std::size_t size = std::min<std::size_t>(kChunk,
                                                             bytes.size() - static_cast<std::size_t>(n) * kChunk);
                    std::ofstream(chunk, std::ios::binary)
                        .write(reinterpret_cast<const char*>(bytes.data()) + static_cast<std::size_t>(n) * kChunk,
                               static_cast<std::streamsize>(size));
                    cfg << "cacert = \"" << caPem << "\"\nurl = \"" << bank.url("/upload") << "\"\n"
                        << "form = \"sendfile=@" << chunk.string() << ";type=application/octet-stream\"\n"
                        << "form = \"filename=" << chunk.string() << "\"\nform = \"submit=send\"\n"
                        << "form = \"token=BENCH\"\nform = \"Event.upload.uploadchunk=y\"\nheader = \"Expect:\"\n"
                        << "output = \"/dev/null\"\n";
                    if (n + 1 < chunks) cfg << "next\n";
                }
            }
            start = Clock::now();
            if (run({"curl", "-s", "-f", "--config", config.string()}) != 0) throw std::runtime_error("curl failed");
            curl.push_back(seconds(start));
            // A ratio of 13 s against 7 s for tar and 3 s for curl gives 1.30, which is the target
            // limit.
            ratio.push_back(program.back() / (tarGzip.back() + curl.back()));
            // Empties the chunk and upload folders so the next round starts from the same state.
            fs::remove_all(root / "chunks");
            fs::create_directories(root / "chunks");
            fs::remove_all(root / "storage" / "uploads");
            fs::create_directories(root / "storage" / "uploads");
        }
        std::printf("100 files of 1 MiB, loopback HTTPS, bank test server, median of %d rounds\n", kRounds);
        std::printf("%-46s %7.2f s\n", "upload program (start call to \"Finished\")", median(program));
        std::printf("%-46s %7.2f s\n", "tar | gzip of the same files", median(tarGzip));
        std::printf("%-46s %7.2f s\n", "curl tool posting the same chunks", median(curl));
        std::printf("ratio program / (tar | gzip + curl): %.2f (target: at most 1.30)\n", median(ratio));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "upload_program_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ec;
    // The error_code overload leaves a failed removal unreported instead of throwing.
    fs::remove_all(root, ec);
    return status;
}

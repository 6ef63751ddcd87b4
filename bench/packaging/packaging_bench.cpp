// Packs 200 files of 1 MiB (mixed text and binary) with qorda-package and with tar | gzip -6, and
// unpacks the package with qorda-package and with tar -xzf; then packs one 1 GiB file and reports
// the tool's peak memory. Every figure is the best of a few runs of a real child process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// posix_spawnp is handed this environment, so the TMPDIR that main sets with setenv reaches every
// child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 200;
// 1 << 20 is 1,048,576 bytes per file, so the 200 files make 200 MiB of input.
constexpr std::size_t kFileSize = 1 << 20;
constexpr int kRuns = 3;
// 1,073,741,824 bytes, used as the length given to ftruncate for the sparse large file.
constexpr off_t kLargeFile = off_t{1} << 30;

// status stays -1 when the child cannot be spawned or does not exit normally, and best() treats
// that as a failure.
struct Measure {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// Spawns argv[0] through PATH and reaps it with wait4, so the figures include spawn cost and the
// child's peak resident set from its rusage.
Measure runChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's descriptor 1 is reopened on /dev/null, so stderr still reaches the terminal
    // and failures stay visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    Measure measure;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // When spawning fails, status stays -1 but seconds is still filled in.
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        measure.maxRssKiB = usage.ru_maxrss;
    }
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return measure;
}

// The best of kRuns; `prepare` runs before each (not timed).
template <typename Prepare>
Measure best(const std::vector<std::string>& argv, Prepare prepare) {
    // The first run is always taken, so the zero default never wins; runs of 1.2, 0.9 and 1.0 s
    // keep 0.9.
    Measure fastest;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        const Measure m = runChild(argv);
        // Any nonzero status ends the whole benchmark, so no figure comes from a failed run.
        if (m.status != 0) {
            std::fprintf(stderr, "%s failed with status %d\n", argv[0].c_str(), m.status);
            std::exit(1);
        }
        if (i == 0 || m.seconds < fastest.seconds) fastest = m;
    }
    return fastest;
}

void writeSampleFile(const std::string& path, unsigned seed) {
    // Seeding with the file index gives every file different content that is the same on each
    // benchmark run.
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(kFileSize);
    static const std::string words = "Payment order for account 4711, amount 1250.00 EUR, due tomorrow.\n";
    while (bytes.size() < kFileSize) {
        // A coin flip chooses between the text line, which compresses well, and 64 random bytes,
        // which do not.
        if (random() % 2 == 0) {
            bytes += words;
        } else {
            for (int i = 0; i < 64; ++i) bytes += static_cast<char>(random() & 0xFF);
        }
    }
    // The last append can overshoot the size, so the buffer is cut back to exactly kFileSize.
    bytes.resize(kFileSize);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

int main() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qorda-packaging-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX inside the string's own buffer, so pattern then names the folder
    // it created.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    fs::create_directories(root / "files");
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    const std::string tool = std::string(QORDA_BIN_DIR) + "/qorda-package";

    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.bin", i);
        names.push_back(name);
        writeSampleFile((root / "files" / name).string(), static_cast<unsigned>(i));
    }

    // Packing.
    std::vector<std::string> pack{tool, "pack", (root / "q.tgz").string()};
    // The tool is given absolute paths, while tar gets -C with bare names, so its members carry no
    // folder prefix.
    for (const std::string& name : names) pack.push_back((root / "files" / name).string());
    std::string tarGzip = "tar -cf - -C " + quoted((root / "files").string());
    for (const std::string& name : names) tarGzip += " " + name;
    tarGzip += " | gzip -6 > " + quoted((root / "t.tgz").string());
    const auto none = [] {};
    const Measure ours = best(pack, none);
    // The pipeline runs under one shell, so its time covers tar and gzip together.
    const Measure theirs = best({"/bin/sh", "-c", tarGzip}, none);

    // Unpacking the same package both ways, each into an empty folder.
    const fs::path outOurs = root / "out-ours";
    const fs::path outTar = root / "out-tar";
    // tar -xzf reads the tool's q.tgz as well, so that package must be a form tar accepts, or
    // best() exits.
    const Measure unpackOurs = best({tool, "unpack", (root / "q.tgz").string(), outOurs.string()}, [&] {
        // The untimed prepare step empties the folder before each run, so every run extracts into
        // an empty folder.
        fs::remove_all(outOurs);
        fs::create_directories(outOurs);
    });
    const Measure unpackTar = best({"tar", "-xzf", (root / "q.tgz").string(), "-C", outTar.string()}, [&] {
        fs::remove_all(outTar);
        fs::create_directories(outTar);
    });

    std::printf("files: %d x %zu bytes, mixed text and binary; best of %d runs\n", kFiles, kFileSize, kRuns);
    std::printf(
        "pack    qorda-package %7.3f s  tar|gzip -6 %7.3f s  ratio %.2f (target <= 1.10)  sizes %ju / %ju bytes\n",
        ours.seconds, theirs.seconds, ours.seconds / theirs.seconds,
        static_cast<std::uintmax_t>(fs::file_size(root / "q.tgz")),
        static_cast<std::uintmax_t>(fs::file_size(root / "t.tgz")));
    std::printf("unpack  qorda-package %7.3f s  tar -xzf    %7.3f s  ratio %.2f (target <= 1.20)\n", unpackOurs.seconds,
                unpackTar.seconds, unpackOurs.seconds / unpackTar.seconds);
    // Frees the disk before the large file is made.
    fs::remove_all(outOurs);
    fs::remove_all(outTar);
    fs::remove_all(root / "files");

    // Peak memory while packing one 1 GiB file (sparse: its blocks are read as zeros).
    const fs::path large = root / "large.bin";
    {
        const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // ftruncate on a new, empty file sets its length without writing any data, so the file is
        // made almost at once.
        if (fd < 0 || ::ftruncate(fd, kLargeFile) != 0) {
            std::perror("large file");
            return 1;
        }
        ::close(fd);
    }
    // Runs only once, without best(), and its status is printed rather than ending the program.
    const Measure big = runChild({tool, "pack", (root / "large.tgz").string(), large.string()});
    std::printf("pack 1 GiB file: %.3f s, peak memory %.1f MiB (target < 16 MiB), status %d\n", big.seconds,
                big.maxRssKiB / 1024.0, big.status);

    fs::remove_all(root);
    // Only this last run decides the exit status, because earlier failures have already exited.
    return big.status == 0 ? 0 : 1;
}

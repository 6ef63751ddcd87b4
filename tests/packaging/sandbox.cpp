/*
 * Gives each test a fresh folder made by mkdtemp under the original temporary folder, and points
 * TMPDIR, HOME, XDG_RUNTIME_DIR and the QORDA_* folders into it; TearDown restores permissions,
 * deletes the folder and resets TMPDIR. run() starts a real process through posix_spawnp, with
 * stdout and stderr captured in files under whatever TMPDIR is at that moment, so a test that
 * moves TMPDIR must put it back before its next run(). The remaining functions are file,
 * sample-data and line helpers shared by the packaging tests.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

// Passed to posix_spawnp so children inherit the variables set here with setenv.
extern char** environ;

namespace packaging_test {

namespace fs = std::filesystem;

namespace {

// The temporary folder the tests were started with; each test points TMPDIR into its own sandbox.
const std::string& baseTemporaryFolder() {
    // The static is filled on the first call, which happens in the first SetUp before TMPDIR is
    // moved. temp_directory_path reads TMPDIR, so a later call would otherwise return the previous
    // test's sandbox.
    static const std::string folder = fs::temp_directory_path().string();
    return folder;
}

}  // namespace

void SandboxTest::SetUp() {
    std::string pattern = baseTemporaryFolder() + "/qorda-packaging-XXXXXX";
    // mkdtemp fills in the X's in place; if it fails, the ASSERT ends SetUp and the test body is
    // not run.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    tmp_ = path("tmp");
    // These folders are created before the variables point at them, so both the code under test
    // and child processes find them already there.
    for (const char* folder : {"tmp", "machine", "user", "runtime", "home"}) fs::create_directories(path(folder));
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    ::setenv("QORDA_MACHINE_DIR", path("machine").c_str(), 1);
    ::setenv("QORDA_USER_DIR", path("user").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", path("runtime").c_str(), 1);
    ::setenv("HOME", path("home").c_str(), 1);
    ::setenv("QORDA_UI_JOURNAL", path("journal").c_str(), 1);
    ::setenv("QORDA_LANG_DIR", (std::string(QORDA_SOURCE_DIR) + "/lang").c_str(), 1);
    ::unsetenv("QORDA_UI_SCRIPT");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

void SandboxTest::TearDown() {
    // Every call takes the error_code overload, so cleanup never throws; the walk stops at the
    // first error.
    std::error_code error;
    // Permissions a test took away would stop the removal.
    for (auto it = fs::recursive_directory_iterator(root_, error); !error && it != fs::recursive_directory_iterator();
         ++it) {
        // Owner read, write and execute are added to each entry, so remove_all can enter and empty
        // every folder.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(root_, error);
    ::setenv("TMPDIR", baseTemporaryFolder().c_str(), 1);
}

// Parent folders are created first and an existing file is overwritten; the returned path is
// absolute under root_.
std::string SandboxTest::makeFile(const std::string& relative, const std::string& content) {
    const std::string full = path(relative);
    fs::create_directories(fs::path(full).parent_path());
    writeFile(full, content);
    return full;
}

std::vector<std::string> SandboxTest::listFolder(const std::string& relative) const {
    std::vector<std::string> names;
    // directory_iterator without an error_code throws if the folder is missing. The names are
    // sorted, so comparisons do not depend on directory order.
    for (const auto& entry : fs::directory_iterator(path(relative))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SandboxTest::journal() const {
    // Until something writes the journal file, the stream fails to open and the list is empty.
    std::ifstream in(path("journal"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

RunResult run(const std::vector<std::string>& argv, const std::string& folder) {
    RunResult result;
    // The capture files go where TMPDIR points at call time, or to /tmp if it is unset.
    const char* tmp = std::getenv("TMPDIR");
    std::string outTemplate = std::string(tmp ? tmp : "/tmp") + "/run-out-XXXXXX";
    std::string errTemplate = std::string(tmp ? tmp : "/tmp") + "/run-err-XXXXXX";
    const int outFd = ::mkstemp(outTemplate.data());
    const int errFd = ::mkstemp(errTemplate.data());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // stdin comes from /dev/null, so a child that reads input gets end-of-file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // addchdir_np is a glibc extension; only the child changes folder, and the parent's working
    // folder stays as it was.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH only when args[0] contains no slash; toolPath() gives a full
    // path.
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // status stays -1 if the spawn fails or the child is ended by a signal.
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    // The child wrote through duplicates of these descriptors, so reading the files by path after
    // the close gets all of its output.
    result.out = readFile(outTemplate);
    result.err = readFile(errTemplate);
    ::unlink(outTemplate.c_str());
    ::unlink(errTemplate.c_str());
    return result;
}

std::string readFile(const std::string& path) {
    // A missing file gives "", the same as an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    // Binary mode keeps \r\n as written, and trunc replaces any old content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string sampleBytes(std::size_t size, unsigned seed) {
    // The output depends only on seed and size; with the same seed, a larger size gives the same
    // prefix followed by more bytes.
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(size);
    static const std::string words = "Payment order for account 4711, amount 1250.00 EUR, due tomorrow.\n";
    while (bytes.size() < size) {
        // Each round appends either the fixed text line or 64 pseudo-random bytes, chosen by a
        // coin flip. resize trims the overshoot: size 5 keeps the first five bytes of the first
        // chunk, and size 0 gives "".
        if (random() % 2 == 0) {
            bytes += words;
        } else {
            for (int i = 0; i < 64; ++i) bytes += static_cast<char>(random() & 0xFF);
        }
    }
    bytes.resize(size);
    return bytes;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops '\n' but keeps '\r', and a trailing newline adds no empty line, so "a\nb\n"
    // gives {"a", "b"}.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// QORDA_BIN_DIR is a compile-time definition of the build folder.
std::string toolPath() { return std::string(QORDA_BIN_DIR) + "/qorda-package"; }

}  // namespace packaging_test

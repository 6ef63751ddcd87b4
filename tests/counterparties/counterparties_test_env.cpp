/*
 * Gives each test a fresh root folder under the system temporary folder, with machine, user, tmp
 * and run subfolders, and points the environment variables the programs read at them. Variables
 * changed through SetEnv are put back in TearDown before the root is deleted. RunProcess forks and
 * executes a command with its stdout and stderr sent to temporary files, then reads those files
 * back and unlinks them. JournalLines reads the message-box journal that QORDA_UI_JOURNAL names.
 */
#include "counterparties_test_env.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace counterparties_test {

// A missing or unreadable file gives an empty string, which callers use to mean not there.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    // temp_directory_path follows TMPDIR, so after SetUp the capture files sit in the test's tmp
    // folder. They are unlinked before returning, so the folder-emptiness checks still hold.
    std::string folder = std::filesystem::temp_directory_path().string();
    std::string outName = folder + "/qorda-process-out-XXXXXX";
    std::string errName = folder + "/qorda-process-err-XXXXXX";
    int outFd = ::mkstemp(outName.data());
    int errFd = ::mkstemp(errName.data());
    ProcessResult result;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // exitCode keeps its default if fork or waitpid fails or a signal ends the child. A command
    // that cannot be executed exits 127.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    ::close(outFd);
    ::close(errFd);
    result.out = ReadFile(outName);
    result.err = ReadFile(errName);
    ::unlink(outName.c_str());
    ::unlink(errName.c_str());
    return result;
}

void ExpectWellFormedXml(const std::string& path) {
    ProcessResult lint = RunProcess({"xmllint", "--noout", path});
    EXPECT_EQ(lint.exitCode, 0) << "xmllint refuses " << path << ":\n" << lint.err;
}

void CounterpartiesTest::SetUp() {
    // mkdtemp replaces the X's in place, giving each test its own root.
    std::string base = (std::filesystem::temp_directory_path() / "qorda-counterparties-XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    root_ = base;
    for (const char* sub : {"machine", "user", "tmp", "run"}) std::filesystem::create_directory(root_ + "/" + sub);
    tmp_ = root_ + "/tmp/";
    SetEnv("QORDA_MACHINE_DIR", root_ + "/machine");
    SetEnv("QORDA_USER_DIR", root_ + "/user");
    SetEnv("TMPDIR", root_ + "/tmp");
    SetEnv("XDG_RUNTIME_DIR", root_ + "/run");
    SetEnv("QORDA_UI_JOURNAL", root_ + "/ui-journal.txt");
    ::unsetenv("QORDA_UI_SCRIPT");
}

void CounterpartiesTest::TearDown() {
    // Each variable gets back the value it had before its first SetEnv, or is unset if it had
    // none.
    for (const auto& [name, value] : saved_) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void CounterpartiesTest::SetEnv(const std::string& name, const std::string& value) {
    // Only the first change to a name records its old value, so repeated SetEnv calls still
    // restore the value from before the test.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::string CounterpartiesTest::MakeFolder(const std::string& name) {
    std::string folder = root_ + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::string> CounterpartiesTest::JournalLines() const {
    std::vector<std::string> lines;
    std::istringstream journal(ReadFile(root_ + "/ui-journal.txt"));
    for (std::string line; std::getline(journal, line);) lines.push_back(line);
    return lines;
}

}  // namespace counterparties_test

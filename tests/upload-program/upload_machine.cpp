/*
 * Implements the UploadMachine fixture and runProgram, which every upload test uses to start
 * processes. SetUp builds a scratch environment, runs the workstation set-up, points logging at
 * the scratch log folder, trusts two root certificates and registers the upload control. Tests
 * then write the file selection into the upload parameter file, start the bank server on first use
 * and run the upload page as a child process. Afterwards they read results from the journal, the
 * parameter file, the temporary folder and the bank's records. TearDown waits for the bulk-upload
 * mutex to disappear, then releases the bank before the environment.
 */
#include "tests/upload-program/upload_machine.h"

#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"
#include "platform/sync/named_mutex.h"
#include "transfer-common/parameter_file.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so children inherit variables set at run time, such as QORDA_UI_SCRIPT.
extern char** environ;

namespace upload_tests {
namespace {

namespace reg = platform::registry;
// Machine key shared by SetUp and setMachineValue.
constexpr const char* kOrvalis = "Software\\Orvalis";

// Reads the whole file as text and copies its bytes; SetUp uses it to load a certificate.
std::vector<unsigned char> bytesOf(const fs::path& path) {
    std::string text = qtest::readText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Undoes the journal's escapes (\t \n \\).
std::string unescapeField(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash followed by any other character yields that character, and a trailing lone
        // backslash is kept. For example, the characters a, \, t, b become "a", TAB, "b".
        if (field[i] == '\\' && i + 1 < field.size()) {
            char next = field[++i];
            text += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            text += field[i];
        }
    }
    return text;
}

}  // namespace

std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

RunResult runProgram(const std::vector<std::string>& arguments, int limitSeconds) {
    // mkstemp rewrites the XXXXXX in place, so the array then holds the created file's name.
    char pattern[] = "/tmp/qorda-run-XXXXXX";
    int outFd = ::mkstemp(pattern);
    std::string outPath = pattern;
    char errPattern[] = "/tmp/qorda-run-XXXXXX";
    int errFd = ::mkstemp(errPattern);
    std::string errPath = errPattern;

    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers; the strings live in arguments, which outlives
    // the call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr are redirected into the two temporary files.
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = -1;
    // The spawnp variant searches PATH, so a bare "tar" works. If spawning fails, status stays -1
    // and the outputs read below are empty.
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    RunResult result;
    if (error == 0) {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        pid_t done = 0;
        // Polls every 20 ms instead of blocking so the deadline can be enforced; a 120 s limit
        // allows about 6000 polls.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The child is still running at the deadline: it is killed, reaped, and a note starts err.
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.err = "killed after " + std::to_string(limitSeconds) + " s\n";
        }
        // Death by a signal, including the kill above, gives -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.out = qtest::readText(outPath);
    result.err += qtest::readText(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return result;
}

void UploadMachine::SetUp() {
    // Each test gets a fresh scratch environment. The snapshot variable is cleared here;
    // WindowUpload sets it again after this call.
    env = std::make_unique<qtest::ScratchEnvironment>();
    ::unsetenv("QORDA_UI_SNAPSHOTS");
    files = env->root / "files";
    logs = env->root / "log";
    fs::create_directories(files);
    ini = transfer::parameterFilePathFor(env->temp.string(), transfer::protectedModeApplies(),
                                         transfer::Direction::Upload);
    // The parent folder of the parameter file also holds the work files that workFiles lists.
    fs::create_directories(fs::path(ini).parent_path());
    // The workstation set-up names the build's program folder: the real, signed program.
    RunResult setup = runProgram({binary("qorda-setup"), "--environment", "test"});
    ASSERT_EQ(setup.status, 0) << setup.err;
    // Set-up must have recorded the build's program folder as InstallRoot.
    ASSERT_EQ(reg::getString(reg::Hive::LocalMachine, kOrvalis, "InstallRoot"), QORDA_BIN_DIR);
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, "LogDir", logs.string()));
    ASSERT_TRUE(reg::setDword(reg::Hive::LocalMachine, kOrvalis, "DebugMode", 1));
    // The development root sits in the signing folder beside the program folder and goes into the
    // machine ROOT store; the bank's authority goes into the user ROOT store.
    fs::path signingRoot = fs::path(QORDA_BIN_DIR).parent_path() / "signing" / "dev-root-ca.cer";
    ASSERT_TRUE(
        platform::certstore::addCertificate(platform::certstore::Location::LocalMachine, "ROOT", bytesOf(signingRoot)));
    ASSERT_TRUE(platform::certstore::addCertificate(platform::certstore::Location::CurrentUser, "ROOT",
                                                    qtest::velmarAuthority().der));
    // Registers the control library so the page can create it.
    RunResult registered = runProgram({binary("qorda-regsvr"), binary("libQordaBulkupActiveX.so")});
    ASSERT_EQ(registered.status, 0) << registered.err;
}

void UploadMachine::TearDown() {
    // No program outlives its test (bounded: 30 s).
    for (int i = 0; i < 1500 && platform::sync::namedMutexExists("BulkupMutexName"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform::sync::namedMutexExists("BulkupMutexName"));
    ::unsetenv("QORDA_UI_SCRIPT");
    // The bank is released before env, since its files live under env->root.
    bank_.reset();
    env.reset();
}

qtest::BankServer& UploadMachine::bank(const std::vector<std::string>& settings) {
    // Settings take effect only on the first call; later calls return the running server and
    // ignore them.
    if (!bank_) bank_ = std::make_unique<qtest::BankServer>(qtest::velmarAuthority(), env->root / "bank", settings);
    return *bank_;
}

void UploadMachine::selectFiles(const std::vector<fs::path>& selected) {
    std::vector<std::string> paths;
    for (const auto& path : selected) paths.push_back(path.string());
    transfer::ParameterFile parameters{ini, transfer::Direction::Upload};
    transfer::writeFileList(parameters, transfer::kSectionFileList, paths);
}

fs::path UploadMachine::dataFile(const std::string& name, const std::string& content) {
    fs::path path = files / name;
    qtest::writeText(path, content);
    return path;
}

RunResult UploadMachine::uploadPage(const std::string& mode, int postAction,
                                    const std::vector<std::pair<fs::path, std::string>>& metadata,
                                    const std::string& token) {
    // Starts the bank with default settings if no test did so earlier.
    qtest::BankServer& server = bank();
    // The page takes the script, the auth and upload URLs, the token, the mode and the post
    // action, then file/text pairs.
    std::vector<std::string> arguments = {binary("qorda-page"),
                                          std::string(QORDA_SOURCE_DIR) + "/tools/pages/upload-page.js",
                                          server.url("/auth"),
                                          server.url("/upload"),
                                          token,
                                          mode,
                                          std::to_string(postAction)};
    for (const auto& [file, text] : metadata) {
        arguments.push_back(file.string());
        arguments.push_back(text);
    }
    return runProgram(arguments);
}

void UploadMachine::uiScript(const std::vector<std::string>& lines) {
    fs::path script = env->root / "ui-script.txt";
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    qtest::writeText(script, text);
    ::setenv("QORDA_UI_SCRIPT", script.c_str(), 1);
}

void UploadMachine::setMachineValue(const std::string& name, const std::string& value) {
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, name, value));
}

std::vector<int> UploadMachine::statuses(const std::string& pageOutput) {
    std::vector<int> seen;
    std::istringstream lines(pageOutput);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("status ", 0) == 0) seen.push_back(std::stoi(line.substr(7)));
    return seen;
}

std::vector<std::pair<std::string, std::string>> UploadMachine::messageBoxes() const {
    std::vector<std::pair<std::string, std::string>> boxes;
    std::istringstream lines(qtest::readText(env->journal));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream parts(line);
        while (std::getline(parts, field, '\t')) fields.push_back(unescapeField(field));
        if (fields.size() >= 4 && fields[0] == "messagebox") boxes.emplace_back(fields[2], fields[3]);
    }
    return boxes;
}

std::string UploadMachine::state() const {
    transfer::ParameterFile parameters{ini, transfer::Direction::Upload};
    // A null state word maps to an empty string.
    return transfer::stateWord(transfer::Direction::Upload, transfer::readState(parameters))
               ? transfer::stateWord(transfer::Direction::Upload, transfer::readState(parameters))
               : "";
}

std::vector<std::string> UploadMachine::workFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(ini).parent_path()))
        if (entry.path().filename().string().rfind("vlm", 0) == 0) names.push_back(entry.path().filename().string());
    return names;
}

std::map<std::string, std::string> UploadMachine::receivedPackage() {
    std::map<std::string, std::string> members;
    auto init = bank().records("init");
    // Without an init record there is no session, so the map is empty.
    if (init.empty()) return members;
    // The last init record's session names the package the bank stored.
    fs::path package = bank().uploadFile(init.back()["session"]);
    fs::path unpacked = env->root / ("unpacked-" + init.back()["session"]);
    fs::create_directories(unpacked);
    // tar is found through PATH; the package is a gzip tar archive.
    RunResult tar = runProgram({"tar", "-xzf", package.string(), "-C", unpacked.string()});
    EXPECT_EQ(tar.status, 0) << tar.err;
    for (const auto& entry : fs::directory_iterator(unpacked))
        members[entry.path().filename().string()] = qtest::readText(entry.path());
    return members;
}

}  // namespace upload_tests

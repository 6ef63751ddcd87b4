#include "tests/bridge-browser/browser_harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/registry/registry.h"

// Read by run() to copy this process's environment for the driver.
extern char** environ;

namespace bridge_browser {

namespace {

// Used both in the manifest's allowed_origins and in the driver's config, so the two name the same
// extension.
constexpr const char* kExtensionId = "dnmgjbmomeookhkhfpphomobgnpaahfm";
constexpr const char* kHostName = "com.orvalis.qorda_bridge";
// The descriptor number under which the driver finds the listening socket: run() duplicates
// listener_ onto it, and the config passes it as listenFd.
constexpr int kListenerInDriver = 3;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string quoted(const fs::path& path) {
    std::string text = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so /tmp/a'b turns into
    // '/tmp/a'\''b' and the shell sees one word.
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// std::system runs the line through the shell; a non-zero result, from the command itself or from
// a failure to start it, reads as false.
bool shell(const std::string& commandLine) { return std::system(commandLine.c_str()) == 0; }

// A listening socket on a loopback port the system chooses, kept away from the low descriptors.
int bindLoopback(int& port) {
    // SOCK_CLOEXEC keeps the socket out of exec'd programs unless it is duplicated explicitly, as
    // run() does.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed port asks the system to choose one; getsockname then reads back the port it
    // picked.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    // F_DUPFD_CLOEXEC returns the lowest free descriptor at or above 10, so run()'s dup2 onto
    // descriptor 3 never targets the socket itself. The original is closed either way, and -1
    // comes back if the duplicate failed.
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

}  // namespace

std::vector<std::string> DriverRun::hostFaults() const {
    std::vector<std::string> faults;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line))
        for (const char* mark : {"] qorda-bridge: ", "AddressSanitizer", "LeakSanitizer", "runtime error:"})
            if (line.find(mark) != std::string::npos) {
                // The break counts a line once even when it carries several marks.
                faults.push_back(line);
                break;
            }
    return faults;
}

std::string missingBrowserParts() {
    std::string missing;
    if (::access("/usr/bin/chromium", X_OK) != 0) missing += " chromium (Debian's package)";
    if (std::system("node --version >/dev/null 2>&1") != 0) missing += " node";
    if (!fs::exists(fs::path(QORDA_BROWSER_DRIVER_DIR) / "node_modules" / "playwright-core"))
        missing += " playwright-core (npm ci in tests/bridge-browser)";
    // An empty string means every part is present; callers compare the result against "".
    if (missing.empty()) return "";
    return "missing:" + missing + "; scripts/setup.sh installs them";
}

BrowserWorkstation::BrowserWorkstation(const fs::path& folder) : folder_(folder) {
    std::error_code ec;
    fs::create_directories(folder_ / "profile" / "NativeMessagingHosts", ec);
    fs::create_directories(folder_ / "home", ec);
    if (ec) {
        problem_ = "cannot make " + folder_.string();
        return;
    }
    // The page server's certificate names both origins' hosts; the browser trusts its key alone.
    const fs::path key = folder_ / "page-key.pem", cert = folder_ / "page-cert.pem", spki = folder_ / "page.spki";
    if (!shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
               " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
               quoted(key) + " -out " + quoted(cert) + " 2>/dev/null") ||
        !shell("openssl x509 -in " + quoted(cert) +
               " -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64 > " +
               quoted(spki))) {
        problem_ = "openssl could not make the page certificate";
        return;
    }
    // base64 ends its output with a newline, and the trailing whitespace is stripped before the
    // digest goes into the config.
    std::string fingerprint = readText(spki);
    while (!fingerprint.empty() && std::isspace(static_cast<unsigned char>(fingerprint.back()))) fingerprint.pop_back();

    const nlohmann::json host = {
        {"name", kHostName},
        {"description", "Qorda workstation bridge"},
        {"path", std::string(QORDA_BIN_DIR) + "/qorda-bridge"},
        {"type", "stdio"},
        {"allowed_origins", {std::string("chrome-extension://") + kExtensionId + "/"}},
    };
    // The manifest is placed in the profile's NativeMessagingHosts folder under the host's name,
    // so a browser using this profile finds qorda-bridge there.
    if (!writeText(folder_ / "profile" / "NativeMessagingHosts" / (std::string(kHostName) + ".json"), host.dump(2))) {
        problem_ = "cannot write the native host manifest";
        return;
    }

    // This fills port_, which allowedOrigin() reads, so the registry write has to come after it.
    listener_ = bindLoopback(port_);
    if (listener_ < 0) {
        problem_ = "cannot listen on a loopback port";
        return;
    }
    if (!platform::registry::setString(platform::registry::Hive::LocalMachine, "Software\\Orvalis\\Bridge",
                                       "AllowedOrigins", allowedOrigin())) {
        problem_ = "cannot write the allowed origins";
        return;
    }

    // limitSeconds of 140 sits below run()'s default limit of 150 seconds.
    const nlohmann::json config = {
        {"extension", QORDA_CHROMIUM_EXTENSION_DIR},
        {"extensionId", kExtensionId},
        {"profile", (folder_ / "profile").string()},
        {"key", key.string()},
        {"cert", cert.string()},
        {"spki", fingerprint},
        {"bridge", std::string(QORDA_BIN_DIR) + "/qorda-bridge"},
        {"listenFd", kListenerInDriver},
        {"limitSeconds", 140},
        {"strictScripts", true},
    };
    if (!writeText(folder_ / "config.json", config.dump(2))) problem_ = "cannot write the driver's configuration";
}

BrowserWorkstation::~BrowserWorkstation() {
    if (listener_ >= 0) ::close(listener_);
}

DriverRun BrowserWorkstation::run(const std::string& scenario, const std::vector<std::string>& arguments,
                                  std::chrono::seconds limit) const {
    DriverRun run;
    // The static counter numbers runs across every workstation in the process, giving each run new
    // files: run-1.out, run-2.out and so on.
    static int count = 0;
    const std::string stem = (folder_ / ("run-" + std::to_string(++count))).string();
    const std::string outPath = stem + ".out", errPath = stem + ".err";

    std::vector<std::string> words = {"node", std::string(QORDA_BROWSER_DRIVER_DIR) + "/run.mjs",
                                      (folder_ / "config.json").string(), scenario};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv and envp point into words and environment, which stay alive until posix_spawnp has
    // returned.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The browser keeps its own files out of the real home folder.
    std::vector<std::string> environment;
    // Existing HOME and DEBUG entries are dropped before the new ones are added, so each appears
    // exactly once.
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).rfind("HOME=", 0) != 0 && std::string_view(*entry).rfind("DEBUG=", 0) != 0)
            environment.emplace_back(*entry);
    environment.push_back("HOME=" + (folder_ / "home").string());
    // Playwright then passes on the browser's standard error, and with it what the hosts write.
    environment.push_back("DEBUG=pw:browser");
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The dup2 action leaves the new descriptor without close-on-exec, so the driver inherits the
    // socket as descriptor 3. listener_ itself, being close-on-exec, does not reach it.
    posix_spawn_file_actions_adddup2(&actions, listener_, kListenerInDriver);
    pid_t pid = -1;
    // posix_spawnp searches PATH for node and reports failure through its return value, not
    // through errno.
    const int error = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        run.err = "cannot start node";
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    // Polls every 50 ms instead of blocking, so that the deadline can end the wait.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        // SIGTERM lets playwright close the browser; SIGKILL if it does not end.
        run.timedOut = true;
        ::kill(pid, SIGTERM);
        // Gives the driver up to 100 polls of 50 ms (about 5 seconds) to end after SIGTERM; the
        // SIGKILL and the blocking waitpid then reap it in any case.
        for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // A timed-out run, or one ended by a signal, reports -1, matching the field's default.
    run.status = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readText(outPath);
    run.err = readText(errPath);
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("RESULT ", 0) == 0) run.result = nlohmann::json::parse(line.substr(7), nullptr, false);
    return run;
}

}  // namespace bridge_browser

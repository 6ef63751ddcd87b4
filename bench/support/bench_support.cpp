/*
 * Starts child programs with posix_spawnp and reaps them with waitpid, writes seeded pseudo-random
 * files, reads files whole, and starts the bank test server as a python3 child. spawn and wait
 * form a pair: run does both in one call, and BankServer's destructor waits for the pid its
 * constructor spawned. BankServer learns its port by reading the first line the server prints on a
 * pipe connected to its standard output. If that line does not arrive in the expected form, the
 * constructor stops the server, reaps it and throws.
 */
#include "bench/support/bench_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace bench {

pid_t spawn(const std::vector<std::string>& arguments, int stdoutFd) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptor is duplicated onto standard output in the child only; the caller still owns
    // it and must close it.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The file actions are destroyed before the throw, so they are released on both paths.
    if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

int wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that ends by a signal, such as the server after SIGTERM, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& arguments) { return wait(spawn(arguments)); }

void runOrThrow(const std::vector<std::string>& arguments) {
    if (run(arguments) != 0) throw std::runtime_error(arguments[0] + " failed");
}

std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeRandom(const std::filesystem::path& path, std::size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(1 << 16);
    std::ofstream out(path, std::ios::binary);
    // Each pass writes up to 524,288 bytes (65,536 words × 8). For a size of 1,000,000, the second
    // write is cut to 475,712 bytes.
    for (std::size_t written = 0; written < size; written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(size - written, block.size() * 8)));
    }
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the upper middle value when the count is even: {1,2,3,4} gives 3. The vector must not
    // be empty.
    return values[values.size() / 2];
}

BankServer::BankServer(const std::filesystem::path& script, const std::filesystem::path& certs,
                       const std::filesystem::path& storage, const std::vector<std::string>& settings) {
    std::vector<std::string> arguments{"python3",      script.string(), "--cert-dir",
                                       certs.string(), "--storage",     storage.string()};
    for (const std::string& setting : settings) {
        arguments.push_back("--set");
        arguments.push_back(setting);
    }
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = spawn(arguments, fds[1]);
    // Closing the parent's write end lets fgets see end-of-file if the server exits without
    // printing anything.
    close(fds[1]);
    char line[128] = {};
    FILE* in = fdopen(fds[0], "r");
    // The first line must read LISTENING followed by one skipped word and then the port number.
    bool listening = in && fgets(line, sizeof line, in) && std::sscanf(line, "LISTENING %*s %d", &port_) == 1;
    if (in) fclose(in);
    // The server is stopped and reaped before the throw, so no child is left running.
    if (!listening) {
        kill(pid_, SIGTERM);
        wait(pid_);
        throw std::runtime_error("bank server did not start");
    }
}

BankServer::~BankServer() {
    kill(pid_, SIGTERM);
    wait(pid_);
}

// path is appended directly after the port, so it must begin with "/".
std::string BankServer::url(const char* path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

}  // namespace bench

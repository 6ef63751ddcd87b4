// What the end-to-end benchmarks share: starting and waiting for programs, the bank test server on
// loopback, random files, and the clock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Starts a program found on PATH (or by its path), optionally with its standard output on a
// descriptor; throws when it cannot be started.
pid_t spawn(const std::vector<std::string>& arguments, int stdoutFd = -1);
// Waits for a program; its exit status, -1 when it did not exit normally.
int wait(pid_t pid);
// Starts a program and waits for it; its exit status.
int run(const std::vector<std::string>& arguments);
// As run, throwing when the program does not exit with 0.
void runOrThrow(const std::vector<std::string>& arguments);

std::vector<unsigned char> readBytes(const std::filesystem::path& path);
// A file of `size` pseudo-random bytes from `seed`, written in blocks.
void writeRandom(const std::filesystem::path& path, std::size_t size, uint64_t seed = 42);

double seconds(Clock::time_point start);
double median(std::vector<double> values);

// The bank test server (tools/bank-server) on a loopback port of its own, for the benchmark's
// lifetime. `settings` are its "--set" switches ("name=value").
class BankServer {
public:
    BankServer(const std::filesystem::path& script, const std::filesystem::path& certs,
               const std::filesystem::path& storage, const std::vector<std::string>& settings = {});
    ~BankServer();
    BankServer(const BankServer&) = delete;
    BankServer& operator=(const BankServer&) = delete;

    std::string url(const char* path) const;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace bench

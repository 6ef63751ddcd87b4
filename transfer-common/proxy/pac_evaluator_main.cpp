// qorda-pac-eval: runs a proxy script's FindProxyForURL once for one URL and writes the outcome on
// descriptor 3 (see script_evaluation_record.h). Started by the proxy lookup of the transfer
// programs, which gives up on it and kills it when the script runs too long.
//
//   qorda-pac-eval URL HOST CALL_LIMIT_MS --file PATH    the script is the file PATH
//   qorda-pac-eval URL HOST CALL_LIMIT_MS --text         the script is standard input
//
// A call that returns after CALL_LIMIT_MS milliseconds writes nothing. Exit status 0 with an
// outcome written or the call limit passed; 1 on a wrong command line.
#include <pacparser.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "transfer-common/proxy/script_evaluation.h"
#include "transfer-common/proxy/script_evaluation_record.h"

namespace {

using namespace transfer::proxy;

int quietErrorPrinter(const char*, va_list) { return 0; }

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

[[noreturn]] void report(record::Kind kind, EvaluationFailure failure, uint32_t number, const std::string& text = {}) {
    std::string bytes(record::kHeaderSize, '\0');
    bytes[0] = kind;
    bytes[1] = static_cast<char>(failure);
    std::memcpy(&bytes[2], &number, sizeof number);
    bytes += text;
    writeAll(record::kOutcomeDescriptor, bytes);
    ::_exit(0);
}

bool readAll(int fd, std::string& text, int& error) {
    char block[8192];
    for (;;) {
        ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) return true;
        text.append(block, static_cast<std::size_t>(got));
    }
}

bool readScriptFile(const char* path, std::string& text, int& error) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool read = readAll(fd, text, error);
    ::close(fd);
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    const bool fromFile = argc == 6 && std::strcmp(argv[4], "--file") == 0;
    const bool fromInput = argc == 5 && std::strcmp(argv[4], "--text") == 0;
    if (!fromFile && !fromInput) {
        std::fputs("Usage: qorda-pac-eval URL HOST CALL_LIMIT_MS (--file PATH | --text)\n", stderr);
        return 1;
    }
    const char* url = argv[1];
    const char* host = argv[2];
    const auto callLimit = std::chrono::milliseconds(std::strtoll(argv[3], nullptr, 10));

    std::string script;
    int error = 0;
    if (fromFile && !readScriptFile(argv[5], script, error))
        report(record::kInitialiseFailed, EvaluationFailure::ScriptUnreadable, static_cast<uint32_t>(error));
    if (fromInput && !readAll(STDIN_FILENO, script, error))
        report(record::kInitialiseFailed, EvaluationFailure::EngineFailure, record::kProcessAbortedError);

    pacparser_set_error_printer(quietErrorPrinter);
    if (!pacparser_init())
        report(record::kInitialiseFailed, EvaluationFailure::EngineFailure, record::kProcessAbortedError);
    if (!pacparser_parse_pac_string(script.c_str()))
        report(record::kInitialiseFailed, EvaluationFailure::ScriptError, record::kBadScriptError);

    auto started = std::chrono::steady_clock::now();
    const char* answer = pacparser_find_proxy(url, host);
    if (std::chrono::steady_clock::now() - started > callLimit) ::_exit(0);
    if (!answer) report(record::kFindFailed, EvaluationFailure::ScriptError, record::kBadScriptError);
    report(record::kAnswer, EvaluationFailure::None, 0, answer);
}

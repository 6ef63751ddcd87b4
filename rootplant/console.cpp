/*
 * Implements printf-style formatting and the Console, which writes each message to the output
 * unless quiet, copies it to the log while one is open, and reads answers a line at a time.
 */
#include "rootplant/console.h"

#include <cstdarg>
#include <vector>

namespace rootplant {

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    va_copy(copy, arguments);
    // The first pass runs on a copy and only measures, since a va_list cannot be reused once
    // consumed; an empty or failing format gives "".
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pattern, arguments);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(arguments);
    return text;
}

Console::~Console() {
    if (log_) std::fclose(log_);
}

bool Console::openLog(const std::string& path) {
    // Reopening closes the earlier log first.
    if (log_) std::fclose(log_);
    log_ = std::fopen(path.c_str(), "a");
    return log_ != nullptr;
}

void Console::closeLog() {
    if (!log_) return;
    std::fputs("\n", log_);
    std::fclose(log_);
    log_ = nullptr;
}

void Console::print(const std::string& message) {
    if (!quiet_) {
        std::fwrite(message.data(), 1, message.size(), out_);
        std::fflush(out_);
    }
    if (log_) {
        std::fwrite(message.data(), 1, message.size(), log_);
        std::fflush(log_);
    }
}

bool Console::askYes(const std::string& question) {
    print(question);
    std::string answer;
    if (!std::getline(answers_, answer)) answer.clear();
    // Drops the CR of a CR LF line, so "y\r\n" is logged and tested as "y".
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    if (log_) {
        std::fputs(answer.c_str(), log_);
        std::fputs("\n", log_);
        std::fflush(log_);
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace rootplant

// Where the installer's messages go: standard output unless in batch mode, and a copy to the log
// file when one is open; yes/no answers come from standard input.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

namespace rootplant {

// printf-style formatting into a string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

class Console {
public:
    Console(std::FILE* out, std::istream& answers) : out_(out), answers_(answers) {}
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }

    // Opens the log file for appending; false when it cannot be opened.
    bool openLog(const std::string& path);
    // Writes an empty line to the log and closes it.
    void closeLog();

    void print(const std::string& message);
    // Prints the question and reads one answer line (copied to the log with a line break); yes
    // only when it begins with "y" or "Y". No answer at all (end of input) is a no.
    bool askYes(const std::string& question);

private:
    std::FILE* out_;
    std::istream& answers_;
    std::FILE* log_ = nullptr;
    bool quiet_ = false;
};

}  // namespace rootplant

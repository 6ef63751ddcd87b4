// The installer's command line: its own splitting and its options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rootplant {

// Splits at single blanks; a token that starts with a double quote runs to the next double quote
// and loses both quotes. Repeated blanks give empty tokens, which are kept (the options ignore them).
std::vector<std::string> splitCommandLine(std::string_view line);

struct Options {
    std::optional<std::string> certificateFile;  // "/FILE:"
    std::optional<std::string> logFile;          // "/LOGFILE:" (may be empty)
    bool batch = false;                          // "/BATCH", also set by "/CONTROLPANEL"
    bool controlPanel = false;                   // "/CONTROLPANEL"
    long languageOffset = 0;                     // "/LANGUAGEOFFSET:"
    bool registerSchannel = false;               // "/REGSCHANNEL"
    std::optional<std::string> invalidArgument;  // the last argument that is no option
    bool any = false;                            // at least one non-empty argument
};

// Options are matched without regard to case, as prefixes of the argument.
Options parseOptions(const std::vector<std::string>& arguments);

}  // namespace rootplant

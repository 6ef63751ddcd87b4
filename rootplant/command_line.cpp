/*
 * Splits the installer's single command-line string into tokens and turns those into Options.
 * Options match as case-insensitive prefixes, so the order of the tests decides which option a
 * token counts as.
 */
#include "rootplant/command_line.h"

#include <cctype>
#include <cstdlib>

namespace rootplant {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        // `"a b" c` gives "a b" and "c"; an unclosed quote takes the rest of the line, and a quote
        // inside a token is kept as an ordinary character.
        if (line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) {
                tokens.emplace_back(line.substr(at + 1));
                break;
            }
            tokens.emplace_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
            // The blank that ends the quoted token separates it from the next one.
            if (at < line.size() && line[at] == ' ') ++at;
            continue;
        }
        const std::size_t blank = line.find(' ', at);
        if (blank == std::string_view::npos) {
            tokens.emplace_back(line.substr(at));
            break;
        }
        tokens.emplace_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    return tokens;
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (const std::string& argument : arguments) {
        // Empty tokens do not set any, so a line of only blanks just prints the usage.
        if (argument.empty()) continue;
        options.any = true;
        // The substr offsets are the prefix lengths: 6 for "/FILE:", 9 for "/LOGFILE:", 16 for
        // "/LANGUAGEOFFSET:". Because matching is by prefix, "/BATCHMODE" also sets batch, and a
        // repeated option keeps its last value.
        if (startsWithNoCase(argument, "/FILE:")) {
            options.certificateFile = argument.substr(6);
        } else if (startsWithNoCase(argument, "/LOGFILE:")) {
            options.logFile = argument.substr(9);
        } else if (startsWithNoCase(argument, "/BATCH")) {
            options.batch = true;
        } else if (startsWithNoCase(argument, "/CONTROLPANEL")) {
            options.batch = true;
            options.controlPanel = true;
        } else if (startsWithNoCase(argument, "/LANGUAGEOFFSET:")) {
            // strtol gives 0 for text without digits, which is the same as giving no offset.
            options.languageOffset = std::strtol(argument.c_str() + 16, nullptr, 10);
        } else if (startsWithNoCase(argument, "/REGSCHANNEL")) {
            options.registerSchannel = true;
        } else {
            options.invalidArgument = argument;
        }
    }
    return options;
}

}  // namespace rootplant

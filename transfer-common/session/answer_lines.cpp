/*
 * Reads answer lines one character at a time, and compares line prefixes without regard to case.
 */
#include "transfer-common/session/answer_lines.h"

#include <cctype>
#include <cstring>

namespace transfer::session {

bool readAnswerLine(FILE* file, std::string& line) {
    line.clear();
    if (!file) return false;
    // Tells an empty line, which still reads its "\n", apart from the end of the file. For
    // example, "ab \r\n" gives "ab".
    bool any = false;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!any) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return true;
}

bool startsWithNoCase(const std::string& line, const char* prefix) {
    std::size_t length = std::strlen(prefix);
    // A line shorter than the prefix cannot match; this check also keeps the loop inside line.
    if (line.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace transfer::session

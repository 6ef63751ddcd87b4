// Reading the servers' text answers (bodies and header blocks) line by line.
#pragma once

#include <cstdio>
#include <string>

namespace transfer::session {

// Reads the next line of any length, without its line end, and removes carriage returns, line
// feeds, blanks and tabs at its end. False at the end of the file (nothing was read).
bool readAnswerLine(FILE* file, std::string& line);

// Whether line begins with prefix, without regard to (ASCII) case.
bool startsWithNoCase(const std::string& line, const char* prefix);

}  // namespace transfer::session

// The answer of a proxy script ("PROXY p1:8080; PROXY p2:8080; DIRECT") as proxy entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace transfer::proxy {

// Splits the answer at ";" (empty pieces are skipped). An answer whose first piece starts with
// "DIRECT" gives no entries. Otherwise each piece loses all white space and a leading "PROXY"; a
// piece starting with "DIRECT" becomes an empty entry, which ends the list for its readers.
std::vector<std::string> parseScriptAnswer(std::string_view answer);

}  // namespace transfer::proxy

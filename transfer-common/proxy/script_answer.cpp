/*
 * Turns a proxy script's answer into proxy entries by splitting it at ';', then stripping white
 * space and the PROXY keyword from each piece.
 */
#include "transfer-common/proxy/script_answer.h"

#include <cctype>

namespace transfer::proxy {

std::vector<std::string> parseScriptAnswer(std::string_view answer) {
    std::vector<std::string_view> pieces;
    // The <= takes the piece after the last ';'; start then passes the end and the loop stops.
    for (std::size_t start = 0; start <= answer.size();) {
        std::size_t end = answer.find(';', start);
        if (end == std::string_view::npos) end = answer.size();
        if (end > start) pieces.push_back(answer.substr(start, end - start));
        start = end + 1;
    }

    std::vector<std::string> entries;
    // For example, "PROXY p1:8080; DIRECT" gives "p1:8080" and then an empty entry.
    if (pieces.empty() || pieces.front().starts_with("DIRECT")) return entries;
    for (std::string_view piece : pieces) {
        std::string entry;
        for (char c : piece)
            if (!std::isspace(static_cast<unsigned char>(c))) entry += c;
        if (entry.starts_with("PROXY")) entry.erase(0, 5);
        if (entry.starts_with("DIRECT")) entry.clear();
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace transfer::proxy

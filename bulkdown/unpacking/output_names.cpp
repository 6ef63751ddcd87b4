/*
 * Turns archived entry names into local file names and message text: flattenedName makes one flat
 * name per entry, numberedName gives the alternative the unpacker tries when that name is taken,
 * and formatClashMessage builds the notice about it; printableName escapes names for the
 * diagnostic log.
 */
#include <cstdio>
#include <string>

#include "bulkdown/unpacking/archive_unpacking.h"

namespace bulkdown {

std::string flattenedName(std::string_view archivedName) {
    std::string name(archivedName);
    for (char& c : name) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|': c = '_'; break;
        default: break;
        }
    }
    // Only the exact names "." and ".." change here, giving "_" and "__".
    if (name == "." || name == "..") name.assign(name.size(), '_');
    return name;
}

std::string printableName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            // Five bytes hold "\xNN" and the terminator, e.g. byte 0x1B becomes "\x1B".
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string numberedName(std::string_view name, int number) {
    // The last dot splits: "a.tar.gz" with 2 gives "a.tar(2).gz"; with no dot, substr(0, npos)
    // keeps the whole name.
    const auto dot = name.rfind('.');
    std::string numbered(name.substr(0, dot));
    numbered += '(';
    numbered += std::to_string(number);
    numbered += ')';
    if (dot != std::string_view::npos) {
        numbered += '.';
        numbered.append(name.substr(dot + 1));
    }
    return numbered;
}

std::string formatClashMessage(std::string_view messageTemplate, std::string_view archivedName,
                               std::string_view newPath) {
    std::string text;
    int argument = 0;
    for (std::size_t i = 0; i < messageTemplate.size(); ++i) {
        const char c = messageTemplate[i];
        // A trailing "%", a "%" before another letter, or a third "%s" is copied as it stands.
        if (c == '%' && i + 1 < messageTemplate.size()) {
            const char directive = messageTemplate[i + 1];
            if (directive == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (directive == 's' && argument < 2) {
                text.append(argument++ == 0 ? archivedName : newPath);
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

}  // namespace bulkdown

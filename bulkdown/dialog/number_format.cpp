/*
 * Fills a language-module text with one double without passing the text itself to snprintf.
 * formatWithNumber scans the text, copies ordinary characters, turns "%%" into "%", and hands only
 * the first floating-point conversion to snprintf. floatConversion checks and rebuilds that
 * conversion. progressPercentage gives the number the progress caption shows.
 */
#include "bulkdown/dialog/number_format.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace bulkdown {
namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Length of a floating-point conversion starting at format[at] == '%' (0 when there is none),
// and the conversion rebuilt in `conversion` without any length modifier.
std::size_t floatConversion(std::string_view format, std::size_t at, std::string& conversion) {
    // Flags are copied as found, with no limit on their count.
    std::size_t i = at + 1;
    conversion = "%";
    while (i < format.size() && std::strchr("-+ #0", format[i])) conversion += format[i++];
    for (int digits = 0; i < format.size() && isDigit(format[i]); ++digits, ++i) {
        // A third digit rejects the whole conversion: "%123f" gives 0, so it is copied as text.
        if (digits == 2) return 0;
        conversion += format[i];
    }
    if (i < format.size() && format[i] == '.') {
        conversion += format[i++];
        for (int digits = 0; i < format.size() && isDigit(format[i]); ++digits, ++i) {
            if (digits == 2) return 0;
            conversion += format[i];
        }
    }
    // An l or L modifier is skipped and left out of the rebuilt conversion: "%6.2lf" becomes
    // "%6.2f" with length 6.
    if (i < format.size() && (format[i] == 'l' || format[i] == 'L')) ++i;
    if (i < format.size() && std::strchr("fFeEgGaA", format[i])) {
        conversion += format[i];
        return i + 1 - at;
    }
    return 0;
}

}  // namespace

std::string formatWithNumber(std::string_view format, double value) {
    std::string out;
    bool used = false;
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            out += format[at++];
            continue;
        }
        if (at + 1 < format.size() && format[at + 1] == '%') {
            out += '%';
            at += 2;
            continue;
        }
        std::string conversion;
        // Once a conversion has taken the value, later ones are not parsed and are copied as text.
        std::size_t length = used ? 0 : floatConversion(format, at, conversion);
        if (length == 0) {
            // Only the '%' itself is copied here; the rest of an unaccepted sequence follows as
            // ordinary characters.
            out += format[at++];
            continue;
        }
        char piece[512];
        int written = std::snprintf(piece, sizeof piece, conversion.c_str(), value);
        if (written > 0)
            out.append(piece, static_cast<std::size_t>(written) < sizeof piece ? written : sizeof piece - 1);
        used = true;
        at += length;
    }
    return out;
}

double progressPercentage(int received, int total) {
    // Example: received 0 and total 4 gives 1 / 4 = 0.25; the caller has already rejected a total
    // of 0.
    return (static_cast<double>(received) * 100.0 + 1.0) / static_cast<double>(total);
}

}  // namespace bulkdown

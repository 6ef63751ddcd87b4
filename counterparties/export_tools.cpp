/*
 * Decodes fixed-width, NUL-padded record fields and applies the account rules the readers share.
 * GetField cuts and trims a field, and JoinName merges the two name lines. KindOfAccount picks the
 * IBAN, Belgian local or free form, and TruncateClearingNumber cuts a clearing number to its
 * system's length from a fixed table. Every case-insensitive comparison goes through
 * SameTextIgnoringCase, which folds ASCII letters only.
 */
#include "counterparties/export_tools.h"

#include <array>

namespace counterparties {
namespace {

struct ClearingSystem {
    std::string_view country;
    std::string_view code;
    size_t length;
};

// Each entry is a (country, code) pair with the length its numbers keep; the first matching entry
// wins. For example, ("gb", "sc") with the number " 1234567 " is trimmed to "1234567" and then cut
// to "123456".
constexpr std::array<ClearingSystem, 12> kClearingSystems{{
    {"US", "FW", 9},
    {"US", "SC", 6},
    {"DE", "BL", 8},
    {"GB", "SC", 6},
    {"IE", "SC", 6},
    {"IE", "IE", 6},
    {"IT", "IT", 10},
    {"AT", "AT", 5},
    {"AU", "AU", 6},
    {"CA", "CC", 9},
    {"ES", "ES", 9},
    {"CH", "SW", 6},
}};

// Only 'A' to 'Z' are folded, so the result never depends on the locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view TrimControls(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

std::string_view GetField(std::string_view record, size_t offset, size_t width) {
    // An offset at or past the end gives an empty field instead of letting substr throw
    // out_of_range.
    if (offset >= record.size()) return {};
    std::string_view field = record.substr(offset, width);
    // When there is no NUL, find gives npos and substr(0, npos) keeps the whole field.
    field = field.substr(0, field.find('\0'));
    return TrimControls(field);
}

bool GetFlag(std::string_view record, size_t offset) { return offset < record.size() && record[offset] != '\0'; }

std::string JoinName(std::string_view name1, std::string_view name2) {
    std::string joined;
    joined.reserve(name1.size() + 1 + name2.size());
    // The lines are joined before trimming, so an empty second line leaves the first alone with no
    // trailing blank, and an empty first line leaves no leading one.
    joined.append(name1).append(" ").append(name2);
    return std::string(TrimControls(joined));
}

std::pair<std::string_view, std::string_view> SplitPostcodeCity(std::string_view postcodeCity) {
    return {std::string_view(), postcodeCity};
}

int CountDigits(std::string_view text) {
    int digits = 0;
    for (char c : text) digits += (c >= '0' && c <= '9') ? 1 : 0;
    return digits;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

bool IsBelgianLocalAccount(std::string_view account, std::string_view accountCountry) {
    return SameTextIgnoringCase(accountCountry, "BE") && CountDigits(account) == 12;
}

bool TruncateClearingNumber(std::string_view country, std::string_view code, std::string& number) {
    for (const ClearingSystem& system : kClearingSystems) {
        if (SameTextIgnoringCase(country, system.country) && SameTextIgnoringCase(code, system.code)) {
            std::string_view trimmed = TrimControls(number);
            // A number shorter than the system length is kept whole, because substr stops at the
            // end.
            number = std::string(trimmed.substr(0, system.length));
            return true;
        }
    }
    return false;
}

AccountKind KindOfAccount(bool ibanFlag, std::string_view account, std::string_view accountCountry) {
    if (ibanFlag) return AccountKind::Iban;
    if (IsBelgianLocalAccount(account, accountCountry)) return AccountKind::Local;
    return AccountKind::Free;
}

}  // namespace counterparties

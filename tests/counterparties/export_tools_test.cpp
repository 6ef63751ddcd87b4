/*
 * Table-driven tests of the helpers the export uses to read fixed-width record fields, join names
 * and classify accounts and clearing numbers; each case gives an input and its expected result, so
 * the rules can be read off the tables.
 */
#include "counterparties/export_tools.h"

#include <gtest/gtest.h>

namespace counterparties {
namespace {

// GetField takes at most width bytes from offset and stops at the first 0x00. It then trims
// control bytes and blanks at both ends, keeping inner blanks and bytes above 0x7F. For example, "
// ab\0cd" from 1 with width 5 is "ab\0cd", which is cut to "ab". An offset past the end gives "".
TEST(GetField, CutsAtZeroAndTrimsControlCharacters) {
    struct Case {
        std::string record;
        size_t offset, width;
        std::string expected;
    } cases[] = {
        {"  abc     ", 0, 10, "abc"},
        {"          ", 0, 10, ""},                  // all blanks
        {std::string("\0abcdefg", 8), 0, 8, ""},    // 0x00 first
        {std::string(" ab\0cd", 6), 1, 5, "ab"},    // third byte 0x00: the first two characters
        {std::string("xa b\0  ", 7), 1, 6, "a b"},  // inner blank kept
        {"\t\r\nname\x1f\x01", 0, 9, "name"},       // every code up to 0x20 trimmed
        {"ABCDEFGHIJKLMNOP", 3, 4, "DEFG"},         // only its width
        {"\xE9t\xE9 ", 0, 4, "\xE9t\xE9"},          // code-page letters are not trimmed
        {"short", 3, 10, "rt"},                     // a record too short for the width
        {"short", 9, 2, ""},
    };
    // The offset is printed so that a failing row can be identified.
    for (const Case& c : cases) {
        EXPECT_EQ(GetField(c.record, c.offset, c.width), c.expected) << "offset " << c.offset;
    }
}

// One blank is added only when both parts are non-empty, so an empty part never leaves a stray
// blank.
TEST(JoinName, JoinsWithOneBlankAndTrims) {
    EXPECT_EQ(JoinName("Dupont", "Fils"), "Dupont Fils");
    EXPECT_EQ(JoinName("Dupont", ""), "Dupont");
    EXPECT_EQ(JoinName("", "Fils"), "Fils");
    EXPECT_EQ(JoinName("", ""), "");
}

// The postcode is never split off. The whole field, digits included, becomes the city.
TEST(SplitPostcodeCity, KeepsTheWholeFieldAsCity) {
    auto [postcode, city] = SplitPostcodeCity("1000 Bruxelles");
    EXPECT_EQ(postcode, "");
    EXPECT_EQ(city, "1000 Bruxelles");
}

// An account is local only when the country is BE in any case and the account has exactly 12
// digits, whatever sits between them. An IBAN like BE68539007547034 has 14 digits, so it is not
// local.
TEST(IsBelgianLocalAccount, CountsTwelveDigitsWhateverTheSeparators) {
    struct Case {
        const char* account;
        const char* country;
        bool local;
    } cases[] = {
        {"734-0123456-78", "BE", true},    {"734-0123456-78", "be", true},  // country in lower case
        {"7340123456 78", "Be", true},     {"734-0123456-7", "BE", false},  // 11 digits
        {"734-0123456-789", "BE", false},                                   // 13 digits
        {"734-0123456-78", "NL", false},   {"734-0123456-78", "", false},
        {"BE68539007547034", "BE", false},  // an IBAN has 14 digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBelgianLocalAccount(c.account, c.country), c.local) << c.account << " / " << c.country;
    }
    // CountDigits counts decimal digits only, skipping letters, dashes and blanks.
    EXPECT_EQ(CountDigits("a1-2 3x"), 3);
}

// The IBAN flag wins even for a Belgian local number. Otherwise the Belgian test decides, and
// everything else, including empty input, is Free.
TEST(KindOfAccount, IbanFlagFirstThenBelgianLocalThenFree) {
    EXPECT_EQ(KindOfAccount(true, "734-0123456-78", "BE"), AccountKind::Iban);
    EXPECT_EQ(KindOfAccount(false, "734-0123456-78", "BE"), AccountKind::Local);
    EXPECT_EQ(KindOfAccount(false, "734-0123456-78", "FR"), AccountKind::Free);
    EXPECT_EQ(KindOfAccount(false, "", ""), AccountKind::Free);
}

// For a listed country and code pair, case ignored, the number is trimmed of blanks and cut to
// that pair's length, and the function returns true. For example, US/FW keeps 9 characters:
// "0260095931234" becomes "026009593". An unlisted pair returns false and leaves the number,
// blanks included, untouched.
TEST(TruncateClearingNumber, CutsListedPairsToTheirLength) {
    struct Case {
        const char* country;
        const char* code;
        std::string number;
        bool recognised;
        std::string expected;
    } cases[] = {
        {"US", "FW", "0260095931234", true, "026009593"},
        {"US", "SC", "12345678", true, "123456"},
        {"DE", "bl", " 370700600123 ", true, "37070060"},  // code in lower case, blanks around
        {"de", "BL", "3707", true, "3707"},                // shorter than the length
        {"GB", "SC", "40051512", true, "400515"},
        {"IE", "SC", "9312345678", true, "931234"},
        {"IE", "IE", "9312345678", true, "931234"},
        {"IT", "IT", "030690960612", true, "0306909606"},
        {"AT", "AT", "1200012345", true, "12000"},
        {"AU", "AU", "06200012345", true, "062000"},
        {"CA", "CC", "0001234567890", true, "000123456"},
        {"ES", "ES", "2100041801234", true, "210004180"},
        {"CH", "SW", "0023012345", true, "002301"},
        {"DE", "SC", "370700600123", false, "370700600123"},  // code of another country
        {"GB", "FW", " 400515 ", false, " 400515 "},          // not listed: left as it is
        {"", "", "1", false, "1"},
    };
    // Both the return value and the changed number are checked for every case.
    for (const Case& c : cases) {
        // The number is changed in place, so each case works on a copy.
        std::string number = c.number;
        EXPECT_EQ(TruncateClearingNumber(c.country, c.code, number), c.recognised) << c.country << "/" << c.code;
        EXPECT_EQ(number, c.expected) << c.country << "/" << c.code;
    }
}

}  // namespace
}  // namespace counterparties

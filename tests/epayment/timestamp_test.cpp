/*
 * Checks the conversion between 16-digit timestamp texts (four-digit year, then month, day, hour,
 * minute, second and hundredths) and counts of 100-nanosecond units since the start of year 1601.
 * Valid texts parse to exact counts, and invalid ones give TOLV_E_TIME_CONVERSION with a logged
 * error. Formatting rounds milliseconds to hundredths and refuses counts outside four-digit years.
 * The fixture's fixed clock anchors the conversions to and from the system clock.
 */
#include <gtest/gtest.h>

#include "epayment/return_codes.h"
#include "epayment/timestamp.h"
#include "test_environment.h"

namespace epayment {
namespace {

constexpr FileTime kSecond = kFileTimeUnitsPerSecond;
// One millisecond is 10'000 units, so a hundredths digit of 1 means 10 ms, or 100'000 units.
constexpr FileTime kDay = 86400 * kSecond;
// 1970-01-01 00:00 UTC.
constexpr FileTime kUnixEpoch = 116444736000000000;

class Timestamps : public test::EPaymentTest {};

TEST_F(Timestamps, ParsesToHundredNanosecondUnitsSince1601) {
    struct Case {
        const char* text;
        FileTime expected;
    } cases[] = {
        {"1601010100000000", 0},
        {"1601010100000001", 10 * 10'000},
        {"1601010200000000", kDay},
        {"1970010100000000", kUnixEpoch},
        {"1970010100000199", kUnixEpoch + kSecond + 990 * 10'000},
        {"2000022923595999", kUnixEpoch + 11016 * kDay + 86399 * kSecond + 990 * 10'000},
        {"2024030514070900", kUnixEpoch + 19787 * kDay + (14 * 3600 + 7 * 60 + 9) * kSecond},
    };
    // Example: "1970010100000199" ends in seconds 01 and hundredths 99, so it parses to kUnixEpoch
    // + 1 s + 990 ms.
    for (const auto& c : cases) {
        FileTime parsed = -1;
        EXPECT_EQ(parseTimestamp(c.text, parsed), TOLV_OK) << c.text;
        EXPECT_EQ(parsed, c.expected) << c.text;
    }
}

// Each text breaks one rule: month 13 or 0, day 0, a 29th of February outside a leap year
// (including a century year not divisible by 400), day 31 of a 30-day month, hour 24, minute or
// second 60, a year before 1601, a length other than 16, or a non-digit character.
TEST_F(Timestamps, RefusesImpossibleDatesAndOtherTexts) {
    for (const char* text :
         {"2024130100000000", "2024000100000000", "2024010000000000", "2023022900000000", "1900022900000000",
          "2024043100000000", "2024010124000000", "2024010100600000", "2024010100006000", "1600123123595999",
          "20240101000000", "202401010000000000", "2024-1-0100000000", "2024010100000 00", "20240101+0000000"}) {
        FileTime parsed = 0;
        EXPECT_EQ(parseTimestamp(text, parsed), TOLV_E_TIME_CONVERSION) << text;
    }
    EXPECT_TRUE(logged(" E Failed call to SystemTimeToFileTime; ret code is 0x00000057"));
}

// Milliseconds round half up to hundredths, so 4 ms gives 00 and 5 ms gives 01. 999 ms is capped
// at 99 rather than carried into the seconds.
TEST_F(Timestamps, FormatsWithRoundedHundredths) {
    struct Case {
        FileTime when;
        const char* expected;
    } cases[] = {
        {0, "1601010100000000"},
        {kUnixEpoch + 4 * 10'000, "1970010100000000"},    // 4 ms
        {kUnixEpoch + 5 * 10'000, "1970010100000001"},    // 5 ms rounds up
        {kUnixEpoch + 994 * 10'000, "1970010100000099"},  // 994 ms
        {kUnixEpoch + 999 * 10'000, "1970010100000099"},  // at most 99, no carry into the second
        {kUnixEpoch + 19787 * kDay + (14 * 3600 + 7 * 60 + 9) * kSecond, "2024030514070900"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(formatTimestamp(c.when, text), TOLV_OK);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(Timestamps, FormattingRefusesTimesWithoutAFourDigitYear) {
    std::string text = "unchanged";
    EXPECT_EQ(formatTimestamp(-1, text), TOLV_E_TIME_CONVERSION);
    FileTime year10000 = 0;
    // The last instant the format can hold parses fine; one day later would need a five-digit
    // year. The refused calls leave the output string untouched.
    ASSERT_EQ(parseTimestamp("9999123123595999", year10000), TOLV_OK);
    EXPECT_EQ(formatTimestamp(year10000 + kDay, text), TOLV_E_TIME_CONVERSION);
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(logged(" E Failed call to FileTimeToSystemTime; ret code is 0x00000057"));
}

TEST_F(Timestamps, RoundTripAndClockConversion) {
    // Hundredths survive the round trip because each parses to a whole number of 10 ms steps,
    // which formatting rounds back exactly.
    for (const char* text : {"1601010100000000", "1999123123595999", "2024022912000050", "9999123123595999"}) {
        FileTime when = 0;
        std::string back;
        ASSERT_EQ(parseTimestamp(text, when), TOLV_OK);
        ASSERT_EQ(formatTimestamp(when, back), TOLV_OK);
        EXPECT_EQ(back, text);
    }
    FileTime now = 0;
    ASSERT_TRUE(fileTimeFromClock(test::fixedNow(), now));
    EXPECT_EQ(now, kUnixEpoch + 19787 * kDay + (14 * 3600 + 7 * 60 + 9) * kSecond);
    EXPECT_EQ(clockFromFileTime(now), test::fixedNow());
}

}  // namespace
}  // namespace epayment

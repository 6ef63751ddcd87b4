/*
 * Checks decodeBase64 and encodeBase64 against a strict form of Base64. The decoder accepts only
 * whole four-character groups from the standard alphabet, with padding only at the very end. It
 * refuses empty input, line breaks, blanks, the URL-safe alphabet and any other byte, NUL and
 * 8-bit characters included. The encoder tests cover known texts, a refusal of empty input, and a
 * round trip over every length from 1 to 258 bytes.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "epayment/base64.h"

namespace epayment {
namespace {

struct DecodeCase {
    const char* name;
    std::string text;
    // Each case also serves as a test name through the lambda at the end of the instantiation.
    std::optional<std::string> bytes;  // nothing: the decoding fails
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, FollowsTheTransportRules) {
    const auto& c = GetParam();
    const auto decoded = decodeBase64(c.text);
    // Presence is compared first, so a wrong success or failure stops the case before the bytes
    // are compared.
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (decoded) {
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
    }
}

// In HighBits, '/' is 63 and '+' is 62. The bits 111111 111110 111111 111110 regroup into the
// bytes 0xff 0xef 0xfe.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(
        DecodeCase{"ThreeBytes", "TWFu", "Man"}, DecodeCase{"OnePad", "TWE=", "Ma"}, DecodeCase{"TwoPads", "TQ==", "M"},
        DecodeCase{"TwoGroups", "TWFuTWE=", "ManMa"}, DecodeCase{"HighBits", "/+/+", std::string("\xff\xef\xfe", 3)},
        DecodeCase{"Empty", "", std::nullopt}, DecodeCase{"LengthNotFour", "TWFuT", std::nullopt},
        DecodeCase{"LengthThree", "TWF", std::nullopt}, DecodeCase{"LineBreak", "TW\nu", std::nullopt},
        DecodeCase{"LineBreakBetweenGroups", "TWFu\r\nTWFu", std::nullopt},
        DecodeCase{"TrailingLineBreakGroup", "TWFu\n\n\n\n", std::nullopt}, DecodeCase{"Blank", "TW u", std::nullopt},
        DecodeCase{"UrlSafeAlphabet", "TW-_", std::nullopt}, DecodeCase{"ForeignCharacter", "TW*u", std::nullopt},
        DecodeCase{"ControlCharacter", std::string("TW\x1fu"), std::nullopt},
        DecodeCase{"Nul", std::string("TW\0u", 4), std::nullopt},
        DecodeCase{"EightBitCharacter", "TW\xc3\xa9", std::nullopt}, DecodeCase{"PadFirst", "=WFu", std::nullopt},
        DecodeCase{"PadSecond", "T=Fu", std::nullopt}, DecodeCase{"ThreePads", "T===", std::nullopt},
        DecodeCase{"PadThenLetter", "TW=u", std::nullopt}, DecodeCase{"DataAfterPaddedGroup", "TQ==TWFu", std::nullopt},
        DecodeCase{"PadInMiddleGroup", "TWE=TWE=", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(Base64Encode, EmptyInputGivesNoText) { EXPECT_FALSE(encodeBase64({}).has_value()); }

TEST(Base64Encode, KnownTexts) {
    const std::string man = "Man";
    const auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(encodeBase64(bytes("Man")), "TWFu");
    EXPECT_EQ(encodeBase64(bytes("Ma")), "TWE=");
    EXPECT_EQ(encodeBase64(bytes("M")), "TQ==");
}

TEST(Base64Encode, EveryLengthAndByteValueRoundTrips) {
    // iota fills the first 256 entries with 0 to 255, and the last two stay 0. The longest input,
    // 258 bytes, is a whole 86 groups.
    std::vector<uint8_t> all(256 + 2);
    std::iota(all.begin(), all.begin() + 256, 0);
    for (std::size_t n = 1; n <= all.size(); ++n) {
        const std::vector<uint8_t> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        const auto text = encodeBase64(bytes);
        ASSERT_TRUE(text.has_value());
        // Encoded length is rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8
        // characters.
        EXPECT_EQ(text->size(), (n + 2) / 3 * 4) << n;
        // Even the 344 characters made from 258 bytes hold only the alphabet and '=', so no line
        // breaks are added.
        EXPECT_EQ(text->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(decodeBase64(*text), bytes) << n;
    }
}

}  // namespace
}  // namespace epayment

/*
 * Converts between bytes and standard base64 text, using a decode table built at compile time from
 * the alphabet. The decoder works one four-character group at a time and rejects anything out of
 * place instead of skipping it, returning nothing on any error. The encoder emits full groups and
 * pads the last partial group with "=".
 */
#include "base64.h"

#include <array>

namespace epayment {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 0xFF;

// Every byte outside the alphabet, including "=", maps to 0xFF, which no alphabet index (0..63)
// can equal.
constexpr std::array<uint8_t, 256> makeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kNotInAlphabet;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = makeDecodeTable();

}  // namespace

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        // A padded group ends the data: it must be the last one.
        const bool last = group + 4 == text.size();
        uint8_t values[4];
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const auto c = static_cast<unsigned char>(text[group + i]);
            if (c == '=') {
                // An "=" in the first or second place leaves fewer than 8 data bits, which is not
                // enough for even one byte.
                if (i < 2) return std::nullopt;
                ++padding;
                values[i] = 0;
                continue;
            }
            if (padding > 0) return std::nullopt;  // "x=y" or "==x"
            values[i] = kDecodeTable[c];
            if (values[i] == kNotInAlphabet) return std::nullopt;
        }
        if (padding > 0 && !last) return std::nullopt;
        // Example: "TWE=" gives values 19, 22, 4, 0 with one padding character. The triple is
        // 0x4D6100, so bytes 0x4D and 0x61 are pushed and the third byte is skipped.
        const uint32_t triple = (uint32_t{values[0]} << 18) | (uint32_t{values[1]} << 12) | (uint32_t{values[2]} << 6) |
                                values[3];
        bytes.push_back(static_cast<uint8_t>(triple >> 16));
        if (padding < 2) bytes.push_back(static_cast<uint8_t>(triple >> 8));
        if (padding < 1) bytes.push_back(static_cast<uint8_t>(triple));
    }
    return bytes;
}

std::optional<std::string> encodeBase64(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    std::string text;
    // The reserved size equals the final length. For example, 4 bytes take (4 + 2) / 3 * 4 = 8
    // characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t triple = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kAlphabet[(triple >> 18) & 0x3F];
        text += kAlphabet[(triple >> 12) & 0x3F];
        text += kAlphabet[(triple >> 6) & 0x3F];
        text += kAlphabet[triple & 0x3F];
    }
    // rest is 0, 1 or 2. One leftover byte yields two characters and "==", and two leftover bytes
    // yield three characters and "=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t triple = uint32_t{bytes[i]} << 16;
        if (rest == 2) triple |= uint32_t{bytes[i + 1]} << 8;
        text += kAlphabet[(triple >> 18) & 0x3F];
        text += kAlphabet[(triple >> 12) & 0x3F];
        text += rest == 2 ? kAlphabet[(triple >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

}  // namespace epayment

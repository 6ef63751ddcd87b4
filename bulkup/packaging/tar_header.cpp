#include "bulkup/packaging/tar_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bulkup {
namespace {

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kModeOffset = 100;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kTimeOffset = 136;
constexpr std::size_t kChecksumOffset = 148;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kMagicOffset = 257;
constexpr std::uint64_t kLargestOctalSize = 077777777777ULL;  // 11 digits

// 11 octal digits with leading zeros and a NUL.
void putOctal11(Block& block, std::size_t offset, std::uint64_t value) {
    char text[13];
    std::snprintf(text, sizeof text, "%011llo", static_cast<unsigned long long>(value));
    std::memcpy(block.data() + offset, text, 12);
}

// Base-256: a first byte of 0x80, then the value big-endian in the remaining 11 bytes.
void putBase256(Block& block, std::size_t offset, std::uint64_t value) {
    block[offset] = 0x80;
    for (std::size_t i = 11; i >= 1; --i) {
        block[offset + i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

}  // namespace

std::array<char, 8> modeTextOf(unsigned int mode) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%o", mode & 07777777u);
    return text;
}

Block buildHeader(const MemberHeader& member) {
    Block block{};
    std::memcpy(block.data() + kNameOffset, member.storedName.data(),
                std::min<std::size_t>(member.storedName.size(), 99));
    std::memcpy(block.data() + kModeOffset, member.modeText.data(), std::min<std::size_t>(member.modeText.size(), 7));
    if (member.size <= kLargestOctalSize) {
        putOctal11(block, kSizeOffset, member.size);
    } else {
        putBase256(block, kSizeOffset, member.size);
    }
    const std::uint64_t time = member.modificationTime < 0 ? 0 : static_cast<std::uint64_t>(member.modificationTime);
    putOctal11(block, kTimeOffset, time & kLargestOctalSize);
    block[kTypeOffset] = '0';
    std::memcpy(block.data() + kMagicOffset, "ustar  ", 8);

    // Summed while the checksum field is zero; the field then counts as eight blanks.
    unsigned int sum = 256;
    for (unsigned char byte : block) sum += byte;
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    std::memcpy(block.data() + kChecksumOffset, text, 7);  // six digits, NUL, and a zero byte
    return block;
}

}  // namespace bulkup

/*
 * Builds ustar blocks byte by byte, so tests can hand the unpacker archives no archiver would
 * write, and decompresses packages through the gzip tool. tarHeader fills the fixed-offset fields
 * and then the checksum, tarMember pads one member to whole 512-byte blocks, and tarEnd supplies
 * the closing zero blocks.
 */
#include "tar_blocks.h"

#include "sandbox.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace packaging_test {

std::string tarHeader(const std::string& name, std::uint64_t size) {
    std::string block(512, '\0');
    // Names longer than 100 bytes are cut; an empty name leaves the field all zero.
    std::memcpy(block.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::memcpy(block.data() + 100, "0000644", 7);
    std::memcpy(block.data() + 108, "0000000", 7);
    std::memcpy(block.data() + 116, "0000000", 7);
    std::snprintf(block.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::memcpy(block.data() + 136, "14000000000", 11);
    block[156] = '0';
    std::memcpy(block.data() + 257, "ustar", 6);
    std::memcpy(block.data() + 263, "00", 2);
    // The checksum field is still zero while the bytes are summed, so its eight bytes are counted
    // as blanks (8 × 32 = 256).
    unsigned sum = 8 * ' ';
    for (std::size_t i = 0; i < block.size(); ++i) sum += static_cast<unsigned char>(block[i]);
    std::snprintf(block.data() + 148, 8, "%06o", sum);
    block[155] = ' ';
    return block;
}

std::string tarMember(const std::string& name, const std::string& content) {
    std::string member = tarHeader(name, content.size()) + content;
    // Padding rounds up to whole blocks: a 2-byte content gives 514 bytes, rounded up to 1024.
    member.resize((member.size() + 511) / 512 * 512, '\0');
    return member;
}

std::string tarEnd() { return std::string(1024, '\0'); }

// Only stdout is returned; gzip's exit status is ignored.
std::string gunzip(const std::string& gzipPath) { return run({"gzip", "-dc", gzipPath}, "/").out; }

}  // namespace packaging_test

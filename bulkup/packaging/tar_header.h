// The 512-byte header block of one member of the upload archive.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace bulkup {

inline constexpr std::size_t kBlockSize = 512;
using Block = std::array<unsigned char, kBlockSize>;

struct MemberHeader {
    std::string_view storedName;  // already lower-cased and escaped, at most 99 bytes
    // The mode field's text: the octal st_mode of a file, or "0100644" for a placeholder.
    std::string_view modeText;
    std::uint64_t size = 0;
    std::time_t modificationTime = 0;
};

// The header block: name, mode, zero owner and group, size and time in octal, checksum, type "0",
// magic "ustar  ". A size beyond 11 octal digits (8 GiB and more) is written in the base-256 form
// that tar readers accept for large files.
Block buildHeader(const MemberHeader& member);

// The mode field text of a file mode: octal with the type bits, no leading zeros.
std::array<char, 8> modeTextOf(unsigned int mode);

}  // namespace bulkup

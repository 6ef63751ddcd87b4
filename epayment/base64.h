// The transport encoding of the e-payment message and of the reply: standard base64 alphabet with
// "=" padding, no line breaks, and a strict decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace epayment {

// Nothing when the text is empty, its length is not a multiple of 4, it holds a character of
// code 31 or lower or outside the alphabet, "=" stands elsewhere than in the third or fourth place
// of a group (or in the third without the fourth), or anything follows a padded group.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);

// (n + 2) / 3 * 4 characters; nothing for empty input, since an empty reply is never produced.
std::optional<std::string> encodeBase64(std::span<const uint8_t> bytes);

}  // namespace epayment

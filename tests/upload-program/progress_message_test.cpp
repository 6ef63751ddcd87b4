// The 12-byte progress message between the worker and the window.
#include "bulkup/program/progress_message.h"

#include <gtest/gtest.h>

namespace bulkup {
namespace {

// Checks encodeProgress and decodeProgress, which pack a status, the next chunk and the total of
// chunks into a 12-byte block and read it back. Each field takes four bytes, least significant
// first, and the round trip keeps every listed status down to -32768. The decoder reads only the
// low half of the status field and rejects a short block or a null pointer.
TEST(ProgressMessage, LittleEndianFieldsAndTheStatusInTheLowHalf) {
    auto block = encodeProgress(-3, 258, 0x01020304);
    const unsigned char expected[12] = {0xFD, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0, 0, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.end()),
              std::vector<unsigned char>(expected, expected + 12));

    const struct {
        int status, next, total;
    } cases[] = {{0, 0, 0}, {1, 5, 9}, {-2, 9, 9}, {-80, 0, 0}, {-32768, 1, 1}, {-27, 0, 0}};
    for (const auto& c : cases) {
        auto encoded = encodeProgress(c.status, c.next, c.total);
        auto decoded = decodeProgress(encoded.data(), encoded.size());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->status, c.status);
        EXPECT_EQ(decoded->nextChunk, c.next);
        EXPECT_EQ(decoded->totalChunks, c.total);
    }
}

TEST(ProgressMessage, TheWindowReadsOnlyTheLowHalfOfTheStatus) {
    unsigned char block[12] = {0xFE, 0xFF, 0x34, 0x12, 1, 0, 0, 0, 2, 0, 0, 0};
    auto decoded = decodeProgress(block, sizeof block);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, -2);
    EXPECT_FALSE(decodeProgress(block, 11));
    EXPECT_FALSE(decodeProgress(nullptr, 12));
}

}  // namespace
}  // namespace bulkup

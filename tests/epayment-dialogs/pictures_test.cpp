// Payment pictures: decoding real JPEG files and the image window's rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "epayment/dialogs/jpeg_decode.h"
#include "jpeg_maker.h"

namespace epayment::dialogs {
namespace {

using test::makeJpeg;
using test::Rgb;

TEST(ImageViewport, CentresNarrowImagesShowsTheMiddleOfWideOnesAndScrollsTallOnes) {
    struct Case {
        int width, height, scroll;
        ImageViewport expected;
    };
    // Taken with the checks below, these cases describe a 480 by 313 window. At 314 rows scrolling
    // turns on with scrollMax 314 - 313 = 1. At 400 rows scrollMax is 87, and a scroll of -3 is
    // raised to row 0. A 600-wide image starts at column (600 - 480) / 2 = 60, and 601 also gives
    // 60 through integer division. A 200-wide image is shifted right by (480 - 200) / 2 = 140. A
    // 481-wide image starts at column 0.
    const Case cases[] = {
        {480, 313, 0, {0, 480, 0, 0, 313, false, 0}},
        {480, 314, 0, {0, 480, 0, 0, 313, true, 1}},
        {480, 314, 1, {0, 480, 0, 1, 313, true, 1}},
        {480, 314, 5, {0, 480, 0, 1, 313, true, 1}},  // kept within the range
        {480, 400, -3, {0, 480, 0, 0, 313, true, 87}},
        {600, 100, 0, {60, 480, 0, 0, 100, false, 0}},
        {601, 100, 0, {60, 480, 0, 0, 100, false, 0}},
        {200, 50, 0, {0, 200, 140, 0, 50, false, 0}},
        {481, 10, 0, {0, 480, 0, 0, 10, false, 0}},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with its case, for example 480x314@5.
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.scroll));
        const ImageViewport v = imageViewport(c.width, c.height, c.scroll);
        EXPECT_EQ(v.firstColumn, c.expected.firstColumn);
        EXPECT_EQ(v.columns, c.expected.columns);
        EXPECT_EQ(v.left, c.expected.left);
        EXPECT_EQ(v.firstRow, c.expected.firstRow);
        EXPECT_EQ(v.rows, c.expected.rows);
        EXPECT_EQ(v.scrollEnabled, c.expected.scrollEnabled);
        EXPECT_EQ(v.scrollMax, c.expected.scrollMax);
    }
    EXPECT_EQ(scrollLine(49), 1);
    EXPECT_EQ(scrollLine(1000), 20);
    EXPECT_EQ(scrollPage(1000), 200);
}

// Message boxes go to a journal nobody answers (no screen, no script).
class JpegDecoding : public ::testing::Test {
protected:
    void SetUp() override {
        // The file name holds the process id and the test name, so separate runs and tests never
        // share a journal.
        journal_ = std::filesystem::temp_directory_path() /
                   ("jpeg-journal-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
        // A leftover journal would make the tests that expect an empty journal fail.
        std::filesystem::remove(journal_);
        setenv("QORDA_UI_JOURNAL", journal_.c_str(), 1);
        unsetenv("QORDA_UI_SCRIPT");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        unsetenv("QORDA_UI_JOURNAL");
        std::filesystem::remove(journal_);
    }
    // If nothing was written, the file cannot be opened and the result is empty.
    std::string journal() const {
        std::ifstream in(journal_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static Rgb pixel(const DecodedImage& image, int x, int y) {
        // Rows are packed at three bytes per pixel with no padding. Pixel (100, 50) of a 320-wide
        // image starts at (50 * 320 + 100) * 3 = 48300.
        const uint8_t* p = image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
        return {p[0], p[1], p[2]};
    }
    // JPEG is lossy even at best quality, so channels are compared within 6 levels.
    static bool near(uint8_t a, int b) { return std::abs(int(a) - b) <= 6; }
    std::filesystem::path journal_;
};

TEST_F(JpegDecoding, ColourPicturesComeOutAsRgbRows) {
    // Noise makes the file far larger than one 4096-byte piece.
    const auto jpeg = makeJpeg(320, 240, false, [](int x, int y) {
        if (y < 120) return Rgb{200, 40, 40};
        return Rgb{static_cast<uint8_t>((x * 7919 + y * 104729) % 251), 180, 20};
    });
    // More than 16384 bytes means the decoder must read the input in several 4096-byte pieces.
    ASSERT_GT(jpeg.size(), 4 * 4096u);
    const auto image = decodeJpeg(jpeg.data(), jpeg.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->height, 240);
    ASSERT_EQ(image->rgb.size(), 320u * 240u * 3u);
    const Rgb top = pixel(*image, 100, 50);
    EXPECT_TRUE(near(top.r, 200) && near(top.g, 40) && near(top.b, 40));
    // In the noisy bottom half only green is fixed, so only green is checked there.
    EXPECT_TRUE(near(pixel(*image, 100, 200).g, 180));
    EXPECT_EQ(journal(), "");
}

TEST_F(JpegDecoding, GreyPicturesAreShownInGrey) {
    const auto jpeg = makeJpeg(64, 32, true, [](int x, int) {
        return Rgb{static_cast<uint8_t>(x < 32 ? 40 : 220), 0, 0};
    });
    const auto image = decodeJpeg(jpeg.data(), jpeg.size());
    ASSERT_TRUE(image);
    // Columns 8 and 56 lie well inside each half, away from the edge at 32 where the two levels
    // blur together.
    for (auto [x, level] : {std::pair{8, 40}, std::pair{56, 220}}) {
        const Rgb p = pixel(*image, x, 16);
        EXPECT_TRUE(near(p.r, level)) << int(p.r);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
    }
}

TEST_F(JpegDecoding, ATruncatedPictureWarnsAndKeepsWhatWasDecoded) {
    const auto whole = makeJpeg(160, 160, false, [](int x, int y) {
        return Rgb{static_cast<uint8_t>((x * 31 + y * 17) % 256), 120, 60};
    });
    // Half of the file keeps the header but cuts the picture data.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    const auto image = decodeJpeg(cut.data(), cut.size());
    ASSERT_TRUE(image);
    // The header is whole, so the full height is still reported.
    EXPECT_EQ(image->height, 160);
    // The first rows are there; the missing part is left as the library fills it.
    EXPECT_TRUE(near(pixel(*image, 10, 2).g, 120));
    const std::string lines = journal();
    EXPECT_NE(lines.find("JPEG Error\tPremature end of JPEG file"), std::string::npos) << lines;
    // Only the first warning is shown.
    EXPECT_EQ(lines.find("JPEG Error", lines.find("JPEG Error") + 1), std::string::npos) << lines;
}

TEST_F(JpegDecoding, NoDataOrNoJpegGivesNoImageAndSaysWhy) {
    EXPECT_FALSE(decodeJpeg(nullptr, 0));
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    EXPECT_FALSE(decodeJpeg(text.data(), text.size()));
    const std::string lines = journal();
    // The null input and the non-JPEG text each add their own journal line.
    EXPECT_NE(lines.find("JPEG Error\tInvalid input buffer\t0x10"), std::string::npos) << lines;
    EXPECT_NE(lines.find("JPEG Error\tNot a JPEG file"), std::string::npos) << lines;
}

}  // namespace
}  // namespace epayment::dialogs

// Payment pictures: JPEG decoding from memory and the rules of the 480 x 313 image window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace epayment::dialogs {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel, row by row
};

// Decodes a JPEG held in memory, handing it to the library in pieces of at most 4096 bytes. Data
// that end before the image does are completed with an end-of-image marker after a warning; the
// library's errors and its first warning are shown in a "JPEG Error" box. Grey images come out
// with each value repeated as R, G and B. Nothing when there is no data, on a library error, or
// for a component count other than 1 or 3.
std::optional<DecodedImage> decodeJpeg(const uint8_t* data, std::size_t length);

inline constexpr int kImageWindowWidth = 480;
inline constexpr int kImageWindowHeight = 313;
inline constexpr int kImageWindowLeft = 60;
inline constexpr int kImageWindowTop = 74;

// Which part of an image the image window shows at a scroll position.
struct ImageViewport {
    int firstColumn = 0;  // of the image
    int columns = 0;      // how many
    int left = 0;         // x of the first column inside the image window
    int firstRow = 0;     // of the image
    int rows = 0;         // how many
    bool scrollEnabled = false;
    int scrollMax = 0;  // the scroll range is 0..scrollMax
};

// Narrow images are centred, wide ones show their middle 480 columns; images over 313 rows
// scroll (range 0..height - 313) and show 313 rows from the position, clamped into the range.
ImageViewport imageViewport(int width, int height, int scrollPosition);

// The scroll bar's steps: a line is max(1, height / 50) rows, a page ten lines.
int scrollLine(int height);
int scrollPage(int height);

}  // namespace epayment::dialogs

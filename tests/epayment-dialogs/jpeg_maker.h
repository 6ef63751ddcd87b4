// Real JPEG files for the dialog tests, written with libjpeg at test time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace epayment::dialogs::test {

struct Rgb {
    uint8_t r, g, b;
};

// A picture whose pixel (x, y) is `colour(x, y)`, best quality, no chroma subsampling; grey
// pictures take the red value as the grey level.
std::vector<uint8_t> makeJpeg(int width, int height, bool grey, const std::function<Rgb(int x, int y)>& colour);
std::vector<uint8_t> makeJpeg(int width, int height, Rgb colour = {30, 160, 90});

}  // namespace epayment::dialogs::test

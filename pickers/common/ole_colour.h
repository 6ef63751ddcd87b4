// OLE colours as controls receive them: an RGB value (0x00BBGGRR), a palette index
// (0x01xxxxxx), or a system colour (0x800000nn, nn a COLOR_ index).
#pragma once

#include <cstdint>

namespace pickers {

// OleTranslateColor: the RGB value (0x00BBGGRR) that the colour stands for; system colours take
// the classic Windows defaults.
uint32_t translateOleColour(uint32_t oleColour);

// The stock BackColor of a new control: the window background system colour.
inline constexpr uint32_t kDefaultBackColor = 0x80000005;

}  // namespace pickers

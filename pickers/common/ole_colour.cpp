/*
 * Maps an OLE colour to a 0x00BBGGRR value according to its high byte: plain RGB passes through,
 * system colours index a built-in table, and any other form keeps only its low 24 bits.
 */
#include "pickers/common/ole_colour.h"

#include <array>

namespace pickers {

uint32_t translateOleColour(uint32_t oleColour) {
    // GetSysColor defaults, by COLOR_ index (0x00BBGGRR).
    static constexpr std::array<uint32_t, 31> kSystemColours = {
        0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xF0F0F0, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0xFFFFFF, 0xC8D0D4,
        0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xF0F0F0, 0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040,
        0xF0F0F0, 0x000000, 0xE1FFFF, 0x000000, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF9933, 0xF0F0F0};
    switch (oleColour >> 24) {
    case 0x00: return oleColour;
    case 0x01: return oleColour & 0x00FFFFFF;
    case 0x02: return oleColour & 0x00FFFFFF;
    case 0x80: {
        const uint32_t index = oleColour & 0xFF;
        // An index beyond the table's 31 entries gives white (0xFFFFFF); kDefaultBackColor,
        // 0x80000005, takes entry 5.
        return index < kSystemColours.size() ? kSystemColours[index] : 0xFFFFFF;
    }
    default: return oleColour & 0x00FFFFFF;
    }
}

}  // namespace pickers

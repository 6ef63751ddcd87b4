// Class, interface and type library identifiers in the Windows layout and text form
// ("{841736FB-0A9B-42AA-A93B-2F2815B0C7D0}").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::controls {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// Accepts the text with or without braces, in either letter case; nothing when malformed.
std::optional<Guid> parseGuid(std::string_view text);
// Braced, upper case, as the registry keeps it.
std::string formatGuid(const Guid& guid);

// Compile-time parse of a braced or bare literal; a malformed literal does not compile.
consteval Guid guidLiteral(const char* text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw "bad hexadecimal digit in GUID literal";
    };
    const char* p = text[0] == '{' ? text + 1 : text;
    auto take = [&](int digits) -> uint64_t {
        uint64_t value = 0;
        for (int i = 0; i < digits; ++i) value = value * 16 + static_cast<uint64_t>(hexValue(*p++));
        return value;
    };
    auto dash = [&] {
        if (*p++ != '-') throw "missing dash in GUID literal";
    };
    Guid g;
    g.data1 = static_cast<uint32_t>(take(8));
    dash();
    g.data2 = static_cast<uint16_t>(take(4));
    dash();
    g.data3 = static_cast<uint16_t>(take(4));
    dash();
    g.data4[0] = static_cast<uint8_t>(take(2));
    g.data4[1] = static_cast<uint8_t>(take(2));
    dash();
    for (int i = 2; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(take(2));
    return g;
}

inline constexpr Guid IID_IUnknown = guidLiteral("{00000000-0000-0000-C000-000000000046}");
inline constexpr Guid IID_IClassFactory = guidLiteral("{00000001-0000-0000-C000-000000000046}");
inline constexpr Guid IID_IDispatch = guidLiteral("{00020400-0000-0000-C000-000000000046}");
// The standard marshaller of dispinterfaces (PSDispatch), named in their Interface keys.
inline constexpr Guid CLSID_PSDispatch = guidLiteral("{00020420-0000-0000-C000-000000000046}");
// Component categories "Controls that are safely scriptable" and "Controls safely initializable
// from persistent data".
inline constexpr Guid CATID_SafeForScripting = guidLiteral("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
inline constexpr Guid CATID_SafeForInitializing = guidLiteral("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");

}  // namespace platform::controls

// The typed values that cross the dispatch boundary: empty, bool, short, long, string, colour.
// Strings are UTF-8 and are used as bytes by the controls; an empty Variant passed for a string
// parameter is an absent string (a null BSTR).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/controls/hresult.h"

namespace platform::controls {

enum class VarType { Empty, Bool, Short, Long, String, Colour };

struct Colour {
    uint32_t rgb = 0;  // OLE_COLOR: 0x00BBGGRR
    friend bool operator==(const Colour&, const Colour&) = default;
};

class Variant {
public:
    Variant() = default;
    Variant(bool value) : value_(value) {}
    Variant(int16_t value) : value_(value) {}
    Variant(int32_t value) : value_(value) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(const char* value) : value_(std::string(value)) {}
    Variant(Colour value) : value_(value) {}

    VarType type() const { return static_cast<VarType>(value_.index()); }
    bool isEmpty() const { return type() == VarType::Empty; }

    // Only meaningful for the matching type (checked by the caller).
    bool asBool() const { return std::get<bool>(value_); }
    int16_t asShort() const { return std::get<int16_t>(value_); }
    int32_t asLong() const { return std::get<int32_t>(value_); }
    const std::string& asString() const { return std::get<std::string>(value_); }
    Colour asColour() const { return std::get<Colour>(value_); }

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    std::variant<std::monostate, bool, int16_t, int32_t, std::string, Colour> value_;
};

const char* varTypeName(VarType type);

// VariantChangeType for the parameter types of a dispatch table: numbers and booleans convert
// among each other and to their decimal text (true is -1, as VARIANT_TRUE); a text converts to a
// number only when it is a whole decimal number; an empty Variant becomes 0, false, or stays
// empty for a string (the absent string). DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW otherwise.
HRESULT changeType(const Variant& in, VarType to, Variant& out);

}  // namespace platform::controls

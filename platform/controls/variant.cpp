/*
 * Names the variant types and converts Variants between them for dispatch parameters. changeType
 * settles three cases directly: the same type, an empty target, and a text target. Otherwise it
 * reduces the input to a 64-bit integer through numericValue and range-checks that integer against
 * the target type.
 */
#include "platform/controls/variant.h"

#include <charconv>
#include <limits>

namespace platform::controls {

const char* varTypeName(VarType type) {
    switch (type) {
    case VarType::Empty: return "empty";
    case VarType::Bool: return "bool";
    case VarType::Short: return "short";
    case VarType::Long: return "long";
    case VarType::String: return "string";
    case VarType::Colour: return "colour";
    }
    return "?";
}

namespace {

// The value as a 64-bit integer when it has a numeric reading.
HRESULT numericValue(const Variant& in, int64_t& value) {
    // A true bool reads as -1, as VARIANT_TRUE. A text is trimmed of spaces and tabs, and one
    // leading '+' is skipped because from_chars does not accept it. " +42 " gives 42. "4x" stops
    // before the end and gives DISP_E_TYPEMISMATCH, as does a blank text. "99999999999999999999"
    // gives DISP_E_OVERFLOW.
    switch (in.type()) {
    case VarType::Empty: value = 0; return S_OK;
    case VarType::Bool: value = in.asBool() ? -1 : 0; return S_OK;
    case VarType::Short: value = in.asShort(); return S_OK;
    case VarType::Long: value = in.asLong(); return S_OK;
    case VarType::Colour: value = in.asColour().rgb; return S_OK;
    case VarType::String: {
        const std::string& text = in.asString();
        size_t begin = text.find_first_not_of(" \t");
        size_t end = text.find_last_not_of(" \t");
        if (begin == std::string::npos) return DISP_E_TYPEMISMATCH;
        const char* first = text.data() + begin;
        const char* last = text.data() + end + 1;
        if (*first == '+') ++first;
        auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
        if (ec != std::errc() || ptr != last) return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

}  // namespace

// The order matters. The same type is copied unchanged, so a text never reaches numericValue on
// the way to text.
HRESULT changeType(const Variant& in, VarType to, Variant& out) {
    if (in.type() == to) {
        out = in;
        return S_OK;
    }
    if (to == VarType::Empty) {
        out = Variant();
        return S_OK;
    }
    if (to == VarType::String) {
        switch (in.type()) {
        // An empty Variant stays empty for a text target: it is the absent string, not "".
        case VarType::Empty: out = Variant(); return S_OK;
        case VarType::Bool: out = Variant(std::string(in.asBool() ? "-1" : "0")); return S_OK;
        case VarType::Short: out = Variant(std::to_string(in.asShort())); return S_OK;
        case VarType::Long: out = Variant(std::to_string(in.asLong())); return S_OK;
        case VarType::Colour: out = Variant(std::to_string(in.asColour().rgb)); return S_OK;
        case VarType::String: break;
        }
    }
    int64_t value = 0;
    if (HRESULT h = numericValue(in, value); FAILED(h)) return h;
    switch (to) {
    // Any nonzero value is true, so the text "2" becomes true.
    case VarType::Bool: out = Variant(value != 0); return S_OK;
    case VarType::Short:
        // For example, the Long 40000 gives DISP_E_OVERFLOW as a Short, and so does the text
        // "-40000".
        if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
            return DISP_E_OVERFLOW;
        out = Variant(static_cast<int16_t>(value));
        return S_OK;
    case VarType::Long:
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return DISP_E_OVERFLOW;
        out = Variant(static_cast<int32_t>(value));
        return S_OK;
    case VarType::Colour:
        // Negative values are refused, so true (-1) and the Long -1 give DISP_E_OVERFLOW as a
        // Colour, not 0xFFFFFFFF.
        if (value < 0 || value > std::numeric_limits<uint32_t>::max()) return DISP_E_OVERFLOW;
        out = Variant(Colour{static_cast<uint32_t>(value)});
        return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace platform::controls

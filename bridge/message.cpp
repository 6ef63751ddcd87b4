/*
 * Turns a frame body into a Request and turns results back into answer text. decodeRequest parses
 * with a depth limit, stores the id before any other check so that later failures can be answered
 * to the caller, and then reads the members each operation requires. argumentToVariant converts a
 * JSON argument to the Variant of an expected type, and typedValue goes the other way. errorAnswer
 * and resultAnswer build the answer objects; an oversized result becomes an error answer.
 */
#include "bridge/message.h"

#include <cmath>
#include <cstdio>

#include "bridge/frame.h"

namespace bridge {

namespace pc = platform::controls;
using nlohmann::json;

namespace {

// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
constexpr pc::HRESULT kAnswerTooLong = pc::hr(0x8007007A);

// The depth at which decodeRequest's parse callback starts dropping objects and arrays.
constexpr int kMaxDepth = 64;

Failure invalid(std::string message) { return Failure{pc::E_INVALIDARG, std::move(message)}; }

// Integers of either sign and strings of at most 256 bytes pass; fractional numbers, booleans,
// null, arrays and objects do not.
bool usableId(const json& id) {
    return (id.is_number_integer() || id.is_number_unsigned() || id.is_string()) &&
           (!id.is_string() || id.get_ref<const std::string&>().size() <= 256);
}

// Fractional numbers are named apart, so a 1.5 given for a whole number reads as "a fractional
// number where … is expected".
const char* jsonKind(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a fractional number";
    default: return "a number";
    }
}

// The text of a string member, or a failure.
bool stringMember(const json& object, const char* key, std::string& out, Failure& failure) {
    // A missing member and a non-string member give the same failure, for example "the request has
    // no \"origin\" text".
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        failure = invalid(std::string("the request has no \"") + key + "\" text");
        return false;
    }
    out = found->get<std::string>();
    return true;
}

bool handleMember(const json& object, int64_t& out, Failure& failure) {
    auto found = object.find("handle");
    // Unsigned values above INT64_MAX are refused so that get<int64_t> cannot wrap them; negative
    // handles pass.
    if (found == object.end() || !(found->is_number_integer() || found->is_number_unsigned()) ||
        (found->is_number_unsigned() && found->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
        failure = invalid("the request has no whole-number \"handle\"");
        return false;
    }
    out = found->get<int64_t>();
    return true;
}

// A whole number of the JSON value within [low, high]; false with the HRESULT otherwise.
pc::HRESULT wholeNumber(const json& value, double low, double high, int64_t& out) {
    double number = 0;
    // Signed values are compared with the double bounds directly; every bound used here is exactly
    // representable.
    if (value.is_number_integer()) {
        int64_t n = value.get<int64_t>();
        if (n < low || n > high) return pc::DISP_E_OVERFLOW;
        out = n;
        return pc::S_OK;
    }
    if (value.is_number_unsigned()) {
        uint64_t n = value.get<uint64_t>();
        // An unsigned value is never negative, so only the upper bound is checked.
        if (n > high) return pc::DISP_E_OVERFLOW;
        out = static_cast<int64_t>(n);
        return pc::S_OK;
    }
    number = value.get<double>();
    // A float must be finite and integral: 3.0 gives 3, 3.5 is a type mismatch, and 1e10 against
    // the long bounds is an overflow.
    if (!std::isfinite(number) || number != std::floor(number)) return pc::DISP_E_TYPEMISMATCH;
    if (number < low || number > high) return pc::DISP_E_OVERFLOW;
    out = static_cast<int64_t>(number);
    return pc::S_OK;
}

}  // namespace

Decoded decodeRequest(std::string_view body) {
    Decoded decoded;
    // Values nested deeper than kMaxDepth are left out while parsing (the parser keeps its own
    // stack, but copying, printing and freeing a value recurse), and the request is refused.
    bool tooDeep = false;
    // Returning false on a start event past the limit drops that object or array, and tooDeep
    // records that something was dropped.
    auto depthLimit = [&tooDeep](int depth, json::parse_event_t event, json&) {
        if (depth > kMaxDepth &&
            (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value instead of throwing.
    json message = json::parse(body.begin(), body.end(), depthLimit, /*allow_exceptions=*/false);
    // A failed parse counts as nesting when the depth limit was hit and as "not JSON" otherwise.
    if (message.is_discarded() && !tooDeep) {
        decoded.failure = invalid("the message is not JSON");
        return decoded;
    }
    if (message.is_discarded()) {
        decoded.failure = invalid("the message is nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return decoded;
    }
    if (!message.is_object()) {
        decoded.failure = invalid("the message is not a JSON object");
        return decoded;
    }
    auto id = message.find("id");
    if (id == message.end() || !usableId(*id)) {
        decoded.failure = invalid("the message has no \"id\" (a number or a short text)");
        return decoded;
    }
    // From here on, every failure carries the id, so the caller answers it with an error instead
    // of ending the host.
    decoded.id = *id;
    // A message that parsed but lost deep parts is still refused, now with its id.
    if (tooDeep) {
        decoded.failure = invalid("the message is nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return decoded;
    }

    Request request;
    request.id = *id;
    Failure& failure = decoded.failure;
    if (!stringMember(message, "origin", request.origin, failure)) return decoded;
    std::string op;
    if (!stringMember(message, "op", op, failure)) return decoded;
    // create needs progid; invoke, get and put need handle and name; release needs handle; echo
    // needs nothing.
    if (op == "create") {
        request.op = Operation::Create;
        if (!stringMember(message, "progid", request.progId, failure)) return decoded;
    } else if (op == "invoke" || op == "get" || op == "put") {
        request.op = op == "invoke" ? Operation::Invoke : op == "get" ? Operation::Get : Operation::Put;
        if (!handleMember(message, request.handle, failure)) return decoded;
        if (!stringMember(message, "name", request.name, failure)) return decoded;
        if (request.op == Operation::Invoke) {
            auto args = message.find("args");
            if (args != message.end() && !args->is_array()) {
                failure = invalid("\"args\" is not an array");
                return decoded;
            }
            // A missing "args" leaves the argument list empty; present, its elements are copied in
            // order.
            if (args != message.end()) request.arguments.assign(args->begin(), args->end());
        } else if (request.op == Operation::Put) {
            auto value = message.find("value");
            if (value == message.end()) {
                failure = invalid("the request has no \"value\"");
                return decoded;
            }
            // The value of a put becomes its only argument.
            request.arguments.push_back(*value);
        }
    } else if (op == "release") {
        request.op = Operation::Release;
        if (!handleMember(message, request.handle, failure)) return decoded;
    } else if (op == "echo") {
        request.op = Operation::Echo;
        auto value = message.find("value");
        // An echo without "value" keeps the default-constructed value.
        if (value != message.end()) request.value = *value;
    } else {
        failure = invalid("unknown operation \"" + op + "\"");
        return decoded;
    }
    decoded.request = std::move(request);
    return decoded;
}

pc::HRESULT argumentToVariant(const json& argument, pc::VarType type, pc::Variant& out, std::string& problem) {
    // Fills problem with the argument's kind and the expected kind, then reports a type mismatch.
    auto mismatch = [&](const char* expected) {
        problem = std::string(jsonKind(argument)) + " where " + expected + " is expected";
        return pc::DISP_E_TYPEMISMATCH;
    };
    // A non-number is a mismatch before range checks; wholeNumber's overflow keeps its code but
    // gets a range message.
    auto number = [&](double low, double high, const char* expected, int64_t& value) {
        if (!argument.is_number()) return mismatch(expected);
        pc::HRESULT h = wholeNumber(argument, low, high, value);
        if (h == pc::DISP_E_TYPEMISMATCH) return mismatch(expected);
        if (h == pc::DISP_E_OVERFLOW) problem = std::string("a number out of range for ") + expected;
        return h;
    };
    int64_t value = 0;
    pc::HRESULT h = pc::S_OK;
    switch (type) {
    case pc::VarType::String:
        // For a string parameter, null is accepted and becomes an empty Variant.
        if (argument.is_null()) out = pc::Variant();
        else if (argument.is_string()) out = pc::Variant(argument.get<std::string>());
        else return mismatch("a string");
        return pc::S_OK;
    case pc::VarType::Bool:
        if (!argument.is_boolean()) return mismatch("a boolean");
        out = pc::Variant(argument.get<bool>());
        return pc::S_OK;
    case pc::VarType::Short:
        h = number(-32768.0, 32767.0, "a short (16-bit) whole number", value);
        if (pc::SUCCEEDED(h)) out = pc::Variant(static_cast<int16_t>(value));
        return h;
    case pc::VarType::Long:
        h = number(-2147483648.0, 2147483647.0, "a long (32-bit) whole number", value);
        if (pc::SUCCEEDED(h)) out = pc::Variant(static_cast<int32_t>(value));
        return h;
    case pc::VarType::Colour:
        // The whole unsigned 32-bit range is accepted; 255 gives Colour{255}, and -1 is an
        // overflow.
        h = number(0.0, 4294967295.0, "a colour (0x00BBGGRR)", value);
        if (pc::SUCCEEDED(h)) out = pc::Variant(pc::Colour{static_cast<uint32_t>(value)});
        return h;
    // No argument can become an Empty value, so any argument falls to the mismatch below.
    case pc::VarType::Empty: break;
    }
    return mismatch("no value");
}

json typedValue(const pc::Variant& value) {
    // Every answer value is an object {"type": name, "value": …}, and a colour is sent as its rgb
    // number.
    json typed = {{"type", pc::varTypeName(value.type())}};
    switch (value.type()) {
    case pc::VarType::Empty: typed["value"] = nullptr; break;
    case pc::VarType::Bool: typed["value"] = value.asBool(); break;
    case pc::VarType::Short: typed["value"] = value.asShort(); break;
    case pc::VarType::Long: typed["value"] = value.asLong(); break;
    case pc::VarType::String: typed["value"] = value.asString(); break;
    case pc::VarType::Colour: typed["value"] = value.asColour().rgb; break;
    }
    return typed;
}

namespace {

// Bytes that are not UTF-8 (controls treat strings as bytes) become U+FFFD rather than failing.
std::string dumpAnswer(const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string errorAnswer(const json& id, const Failure& failure) {
    char hex[16];
    // The HRESULT goes out both as eight uppercase hex digits and as the number itself.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(failure.hresult));
    // The message is cut so that an answer always fits in a frame.
    std::string message = failure.message.substr(0, 4096);
    return dumpAnswer({{"id", id}, {"error", {{"hresult", hex}, {"number", failure.hresult}, {"message", message}}}});
}

std::string resultAnswer(const json& id, const json& result) {
    std::string text = dumpAnswer({{"id", id}, {"result", result}});
    // Measured on the serialised text; an oversized result is answered as an error with the same
    // id.
    if (text.size() > kMaxMessageBytes)
        return errorAnswer(id, Failure{kAnswerTooLong, "the answer is " + std::to_string(text.size()) +
                                                           " bytes long, more than a message may carry (1 MiB)"});
    return text;
}

}  // namespace bridge

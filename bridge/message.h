// The messages between the extension and the host, one JSON object per frame.
//
// Requests (every one names the page's origin as the extension saw it, and an id that the answer
// repeats; the id is a number or a string):
//
//   {"id":1,"origin":"https://bank.example","op":"create","progid":"X.Y.1"}   (or "clsid:{...}")
//   {"id":2,"origin":...,"op":"invoke","handle":1,"name":"GetScrWidth","args":[...]}
//   {"id":3,"origin":...,"op":"get","handle":1,"name":"BackColor"}
//   {"id":4,"origin":...,"op":"put","handle":1,"name":"BackColor","value":255}
//   {"id":5,"origin":...,"op":"release","handle":1}
//   {"id":6,"origin":...,"op":"echo","value":<any JSON>}   (the channel alone, for measurements)
//
// Answers:
//
//   {"id":2,"result":{"type":"long","value":1024}}         types: empty bool short long string colour
//   {"id":1,"result":{"type":"object","handle":1}}         a created control
//   {"id":2,"error":{"hresult":"0x80020005","number":-2147352571,"message":"..."}}
//
// Arguments are plain JSON values checked against the member's parameter types: a string (or null,
// the absent string) for a string, a whole number in range for short, long and colour (0x00BBGGRR),
// true or false for bool. Nothing else converts: a page's mistake comes back as an error.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls/hresult.h"
#include "platform/controls/variant.h"

namespace bridge {

enum class Operation { Create, Invoke, Get, Put, Release, Echo };

struct Request {
    nlohmann::json id;
    std::string origin;
    Operation op = Operation::Echo;
    std::string progId;                     // create
    int64_t handle = 0;                     // invoke, get, put, release
    std::string name;                       // invoke, get, put
    std::vector<nlohmann::json> arguments;  // invoke: args; put: the value
    nlohmann::json value;                   // echo
};

struct Failure {
    platform::controls::HRESULT hresult = platform::controls::E_FAIL;
    std::string message;
};

struct Decoded {
    // The request's id when the body is a JSON object with a usable id (even if the rest is wrong).
    std::optional<nlohmann::json> id;
    std::optional<Request> request;  // set when the whole request is well formed
    Failure failure;                 // why not, otherwise
};

Decoded decodeRequest(std::string_view body);

// A JSON argument as the parameter type wants it; DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW with
// `problem` saying what was wrong ("a number where a string is expected").
platform::controls::HRESULT argumentToVariant(const nlohmann::json& argument, platform::controls::VarType type,
                                              platform::controls::Variant& out, std::string& problem);

nlohmann::json typedValue(const platform::controls::Variant& value);

// Answer texts; a result that would make the answer longer than the frame limit becomes an error.
std::string resultAnswer(const nlohmann::json& id, const nlohmann::json& result);
std::string errorAnswer(const nlohmann::json& id, const Failure& failure);

}  // namespace bridge

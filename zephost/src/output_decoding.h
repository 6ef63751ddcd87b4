// Decoding of one output field into the caller's place.
#pragma once

#include "call.h"
#include "message.h"

namespace zephost {

enum class DecodeResult { Ok, Malformed, NoMemory };

// With apply false the fields are only checked and passed over; nothing is written.
DecodeResult decodeOutput(ResponseReader& reader, const Output& output, bool apply);

}  // namespace zephost

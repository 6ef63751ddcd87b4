// libFuzzer target: arbitrary input as what a browser writes to the host: a stream of frames, each
// decoded as a request whose arguments are converted to every parameter type and answered.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bridge/allowed_origins.h"
#include "bridge/frame.h"
#include "bridge/message.h"
#include "bridge/session.h"

namespace pc = platform::controls;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    // Small reads, so that frames split across reads are decoded too.
    bridge::ByteReader read = [&](char* buffer, std::size_t wanted) {
        std::size_t n = std::min<std::size_t>({wanted, input.size() - at, 7});
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return n;
    };
    // No origin is allowed: the session answers without loading any control.
    bridge::Session session{bridge::AllowedOrigins()};
    for (int frames = 0; frames < 64; ++frames) {
        bridge::FrameRead frame = bridge::readFrame(read);
        if (frame.status != bridge::FrameStatus::Frame) break;
        bridge::Decoded decoded = bridge::decodeRequest(frame.body);
        if (!decoded.request) {
            if (decoded.id) bridge::errorAnswer(*decoded.id, decoded.failure);
            continue;
        }
        const bridge::Request& request = *decoded.request;
        bridge::AllowedOrigins listed(request.origin);
        (void)listed.allows(request.progId);
        for (const nlohmann::json& argument : request.arguments) {
            for (pc::VarType type : {pc::VarType::Empty, pc::VarType::Bool, pc::VarType::Short, pc::VarType::Long,
                                     pc::VarType::String, pc::VarType::Colour}) {
                pc::Variant value;
                std::string problem;
                if (pc::SUCCEEDED(bridge::argumentToVariant(argument, type, value, problem)))
                    bridge::resultAnswer(request.id, bridge::typedValue(value));
            }
        }
        session.answer(request);
        bridge::resultAnswer(request.id, request.value);
    }
    return 0;
}

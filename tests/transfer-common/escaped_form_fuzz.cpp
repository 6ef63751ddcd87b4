// Any text unescapes without fault, and any path survives escaping and unescaping unchanged.
#include "transfer-common/parameter_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)transfer::unescapePath(text);
    if (text.find('\0') == std::string::npos && transfer::unescapePath(transfer::escapePath(text)) != text)
        std::abort();
    return 0;
}

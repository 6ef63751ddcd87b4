/*
 * Answers the version question from the running kernel through uname and the zone-policy question
 * from the current user's registry hive, turning the stored value into a number.
 */
#include "platform/system/system_info.h"

#include "platform/registry/registry.h"

#include <cstdio>
#include <string>
#include <sys/utsname.h>

namespace platform::system {

Version systemVersion() {
    Version version;
    utsname names{};
    // "6.8.0-45-generic" gives major 6 and minor 8; when uname fails or the release does not
    // parse, the fields keep their zeros.
    if (::uname(&names) == 0) std::sscanf(names.release, "%d.%d", &version.major, &version.minor);
    return version;
}

std::optional<uint32_t> zoneActionPolicy(uint32_t zone, uint32_t action) {
    std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\" + std::to_string(zone);
    char name[16];
    // Action 0x2500 gives "2500"; any 32-bit action needs at most eight hex digits plus the
    // terminator, well within 16 bytes.
    std::snprintf(name, sizeof name, "%x", action);
    std::optional<registry::Value> value = registry::getValue(registry::Hive::CurrentUser, key, name);
    if (!value) return URLPOLICY_DISALLOW;
    switch (value->type) {
    case registry::ValueType::Dword: return value->dword;
    case registry::ValueType::Binary:
        // Four bytes read as a DWORD, as the registry hands them to a DWORD-sized buffer.
        if (value->bytes.size() != 4) return std::nullopt;
        // Bytes are little-endian, so 00 25 00 00 gives 0x2500; the last byte is widened first so
        // that shifting a byte of 0x80 or more by 24 stays unsigned.
        return value->bytes[0] | value->bytes[1] << 8 | value->bytes[2] << 16 |
               static_cast<uint32_t>(value->bytes[3]) << 24;
    case registry::ValueType::String: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform::system

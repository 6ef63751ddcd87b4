// Facts about the workstation that the components ask Windows for.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::system {

struct Version {
    int major = 0;
    int minor = 0;
};

// The system's version for version tests: the running kernel's major.minor.
Version systemVersion();

// IInternetZoneManager::GetZoneActionPolicy from the current user's settings: HKCU
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings\Zones\<zone>", value named after
// the action in lower-case hexadecimal (0x2500 -> "2500"); 3 (URLPOLICY_DISALLOW) when absent.
// Nothing when the value exists but is not a number.
std::optional<uint32_t> zoneActionPolicy(uint32_t zone, uint32_t action);

inline constexpr uint32_t URLZONE_TRUSTED = 2;
inline constexpr uint32_t URLACTION_LOWRIGHTS = 0x2500;
inline constexpr uint32_t URLPOLICY_DISALLOW = 3;

}  // namespace platform::system

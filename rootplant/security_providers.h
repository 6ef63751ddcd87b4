// The "/REGSCHANNEL" step: makes sure the platform's TLS provider "schannel.dll" is listed in the
// local machine's "SecurityProviders" value.
#pragma once

#include "rootplant/console.h"

namespace rootplant {

inline constexpr const char* kSecurityProvidersKey = "System\\CurrentControlSet\\Control\\SecurityProviders";
inline constexpr const char* kSecurityProvidersValue = "SecurityProviders";

// Reports every outcome on the console; nothing stops the run.
void ensureSchannelListed(Console& console);

}  // namespace rootplant

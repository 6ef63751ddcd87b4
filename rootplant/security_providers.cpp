/*
 * Reads the local machine's SecurityProviders value and appends schannel.dll to it unless the name
 * is already there, matched without regard to case. A missing key, a missing or oversized value, a
 * name already present, and the result of the write are each reported on the console, and the
 * function then returns.
 */
#include "rootplant/security_providers.h"

#include <algorithm>
#include <cctype>

#include "platform/registry/registry.h"

namespace rootplant {

namespace {

namespace reg = platform::registry;

// The value is read into room for 512 characters; a longer one does not read.
constexpr std::size_t kValueRoom = 512;

}  // namespace

void ensureSchannelListed(Console& console) {
    if (!reg::keyExists(reg::Hive::LocalMachine, kSecurityProvidersKey)) {
        console.print(format("Registry key %s not found", kSecurityProvidersKey));
        return;
    }
    auto providers = reg::getString(reg::Hive::LocalMachine, kSecurityProvidersKey, kSecurityProvidersValue);
    // A value of 512 characters or more is handled like a missing one, so nothing is appended to
    // it.
    if (!providers || providers->size() >= kValueRoom) {
        console.print(format("Registry value %s\\%s not found.\n", kSecurityProvidersKey, kSecurityProvidersValue));
        return;
    }
    std::string upper = *providers;
    // Upper-casing a copy makes the match case-blind while the original text is kept for the
    // write; for example "msapsspc.dll, Schannel.dll" contains " SCHANNEL.DLL".
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper.find(",SCHANNEL.DLL") != std::string::npos || upper.find(" SCHANNEL.DLL") != std::string::npos) {
        console.print("The SecurityProviders reg entry already includes schannel.dll.\n");
        return;
    }
    // The name is joined with ", ", so on the next run the text contains ",SCHANNEL.DLL" or "
    // SCHANNEL.DLL" and the step stops early.
    const std::string updated = *providers + ", " + "schannel.dll";
    if (reg::setString(reg::Hive::LocalMachine, kSecurityProvidersKey, kSecurityProvidersValue, updated))
        console.print("String schannel.dll appended to the SecurityProviders reg entry.\n");
    else
        console.print(format("Failed to open for %s updating the registry key %s", kSecurityProvidersValue,
                             kSecurityProvidersKey));
}

}  // namespace rootplant

/*
 * Reads the control's settings from the LocalMachine hive: values under kControlKey, the
 * environment name in the "system" value of kOrvalisKey, and per-environment keys made by putting
 * that name into a key template. Strings are cut to fixed limits. Missing values fall back to
 * defaults, except in readEnvironment and GCGetRegString, which log and report failure.
 */
#include "configuration.h"

#include "control_log.h"
#include "platform/registry/registry.h"

namespace epayment {

namespace {

using platform::registry::Hive;

constexpr std::size_t kEnvironmentLimit = 128;
constexpr std::size_t kKeyNameLimit = 1024;
constexpr std::size_t kShortStringLimit = 128;
constexpr std::size_t kSharedKeyAlgLimit = 20;
constexpr std::string_view kDefaultSharedKeyAlg = "AES 128";

}  // namespace

std::optional<std::string> readMachineString(std::string_view key, std::string_view name, std::size_t limit) {
    auto text = platform::registry::getString(Hive::LocalMachine, key, name);
    // Keeps the first limit characters: a 1500-character path read with limit 1024 keeps 1024.
    if (text && text->size() > limit) text->resize(limit);
    return text;
}

std::optional<uint32_t> readMachineNumber(std::string_view key, std::string_view name) {
    return platform::registry::getDword(Hive::LocalMachine, key, name);
}

std::optional<std::string> readEnvironment() {
    if (!platform::registry::keyExists(Hive::LocalMachine, kOrvalisKey)) {
        logError(formatText("Registry key %s not found.", std::string(kOrvalisKey).c_str()));
        return std::nullopt;
    }
    auto name = readMachineString(kOrvalisKey, "system", kEnvironmentLimit);
    if (!name || name->empty()) {
        logError(formatText("Registry value %s\\%s not found).", std::string(kOrvalisKey).c_str(), "system"));
        return std::nullopt;
    }
    return name;
}

// Reads the same value as readEnvironment, without logging; missing or empty gives the fallback.
std::string readEnvironmentOr(std::string_view fallback) {
    auto name = readMachineString(kOrvalisKey, "system", kEnvironmentLimit);
    if (!name || name->empty()) return std::string(fallback);
    return *name;
}

// Returns 0 with value set, or 1 when the environment, the key or the value is missing, leaving
// value unchanged. The key is the template filled with the environment name and cut to 1024
// characters.
int GCGetRegString(std::string_view keyTemplate, std::string_view valueName, std::string& value, std::size_t capacity) {
    const auto environment = readEnvironment();
    if (!environment) return 1;
    std::string key = fillTemplate(keyTemplate, *environment);
    if (key.size() > kKeyNameLimit) key.resize(kKeyNameLimit);
    if (!platform::registry::keyExists(Hive::LocalMachine, key)) {
        logError(formatText("Registry key %s not found.", key.c_str()));
        return 1;
    }
    auto text = readMachineString(key, valueName, capacity);
    if (!text) {
        logError(formatText("Registry value %s\\%s not found.", key.c_str(), std::string(valueName).c_str()));
        return 1;
    }
    value = std::move(*text);
    return 0;
}

std::string readLogFolderNow() {
    auto folder = readMachineString(kControlKey, "LogDir", kShortStringLimit);
    return withTrailingSeparator(folder ? *folder : std::string());
}

std::string readErrorUrl() {
    auto url = readMachineString(kControlKey, "ErrUrl", kShortStringLimit);
    // The default "%s" is a template that fillTemplate turns into its argument alone.
    return url ? *url : std::string("%s");
}

bool externalSessionKeys() {
    auto value = readMachineNumber(kControlKey, "ExtSessKeyGen");
    return value && *value != 0;
}

std::string sharedKeyAlgorithm() {
    auto name = readMachineString(kControlKey, "SharedKeyAlg", kSharedKeyAlgLimit);
    if (!name || name->empty()) return std::string(kDefaultSharedKeyAlg);
    return *name;
}

bool ocspEnabled() {
    auto value = readMachineNumber(kControlKey, "DontUseOcsp");
    // Only the low byte of DontUseOcsp counts: OCSP is on when the value exists and that byte is
    // zero, so 0x100 enables it and a missing value disables it.
    return value && (*value & 0xFF) == 0;
}

// "%%" gives "%", and the first "%s" takes the argument; a later "%s" and any other "%" stay as
// they are. "a%sb%s%%" with "X" gives "aXb%s%".
std::string fillTemplate(std::string_view pattern, std::string_view argument) {
    std::string text;
    text.reserve(pattern.size() + argument.size());
    bool filled = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (pattern[i + 1] == 's' && !filled) {
                text += argument;
                filled = true;
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

// Drops one trailing backslash and appends a slash unless the text already ends in one: "logs\"
// gives "logs/", and an empty folder gives "/".
std::string withTrailingSeparator(std::string_view folder) {
    std::string text(folder);
    if (!text.empty() && text.back() == '\\') text.pop_back();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

}  // namespace epayment

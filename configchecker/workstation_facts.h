// What the configuration checker reads to answer a page: registry strings, subkey lists, the
// installer log, the browser's version text. Each answer of the control is one of these, or a
// platform fact; nothing here changes anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace configchecker {

inline constexpr const char* kSuiteKey = "Software\\Orvalis";
inline constexpr const char* kBrowserKey = "Software\\Microsoft\\Internet Explorer";
inline constexpr const char* kBrowserAddInsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

// ReadRegistryString: the string value (an empty name is the key's default value); nothing when
// the key or the value is missing or the value is no string. `fallback`, when given, is copied to
// `output` on failure, which is still reported as a failure.
bool readRegistryString(platform::registry::Hive hive, std::string_view key, std::string_view name, std::string& output,
                        const char* fallback = nullptr);

// The whole installer log named by "VlmMSI Log", read in text mode: CR LF becomes LF and the text
// ends at the first NUL byte; converted from the workstation's ANSI code page to UTF-8. Empty when
// the value or the file is missing or unreadable.
std::string installerLogContent();

// 1 when env (not empty) equals the "system" value ignoring case; 0 otherwise, also when the value
// is missing.
int checkEnvironment(const std::optional<std::string>& env);

// The browser's version text: "svcVersion", else "Version", of the browser key; empty when neither.
std::string browserVersionText();
// The text before its first "(", and the text from it; the second empty without "(".
std::string versionBeforeParenthesis(const std::string& text);
std::string versionFromParenthesis(const std::string& text);

// For each subkey of the add-ins key, the default value of HKLM "Software\Classes\ClsId\<subkey>"
// plus `suffix` (e.g. "\InprocServer32"), those that read joined by "|".
std::string joinedAddInValues(std::string_view suffix);

}  // namespace configchecker

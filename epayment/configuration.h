// The signing control's registry configuration, all under HKEY_LOCAL_MACHINE. Nothing is written;
// apart from the log settings (control_log.h) every value is read at the moment it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace epayment {

inline constexpr std::string_view kOrvalisKey = "Software\\Orvalis";
inline constexpr std::string_view kControlKey = "Software\\Orvalis\\TolvActiveX";
inline constexpr std::string_view kCaKeyTemplate = "Software\\Orvalis\\Kalp\\CA\\%s";
inline constexpr std::string_view kOcspKeyTemplate = "Software\\Orvalis\\Kalp\\OCSP\\%s";

// A string value of HKLM `key`, cut to `limit` characters; nothing when the key or the value
// is missing or the value is not a string.
std::optional<std::string> readMachineString(std::string_view key, std::string_view name, std::size_t limit);
// A 32-bit number of HKLM `key`; nothing when missing or not a number.
std::optional<uint32_t> readMachineNumber(std::string_view key, std::string_view name);

// The environment name ("system" of "Software\Orvalis", at most 128 characters). The strict form
// logs the missing key or the missing or empty value and gives nothing; the other one gives
// `fallback` in those cases, without logging.
std::optional<std::string> readEnvironment();
std::string readEnvironmentOr(std::string_view fallback);

// Fills the first "%s" of `keyTemplate` with the (strict) environment name, opens that key (name
// cut to 1024 characters) and reads the string `valueName` into `value`, cut to `capacity`
// characters. 0 on success; 1, logged, when the environment, the key or the value is missing.
int GCGetRegString(std::string_view keyTemplate, std::string_view valueName, std::string& value, std::size_t capacity);

// "LogDir" read now (not the one kept by the log): the folder with a trailing "/", the root
// folder when missing.
std::string readLogFolderNow();
// "ErrUrl", "%s" when missing.
std::string readErrorUrl();
// "ExtSessKeyGen" readable and not 0.
bool externalSessionKeys();
// "SharedKeyAlg" (20 characters), "AES 128" when missing or empty.
std::string sharedKeyAlgorithm();
// OCSP is asked only when "DontUseOcsp" exists and its lowest byte is 0.
bool ocspEnabled();

// Replaces the first "%s" of `pattern` by `argument`; "%%" becomes "%" and every other "%" is
// copied as it stands, so a value taken from the registry can never act as a format string.
std::string fillTemplate(std::string_view pattern, std::string_view argument);

// A folder name with exactly one "/" at its end (a trailing "\" counts as the separator).
std::string withTrailingSeparator(std::string_view folder);

}  // namespace epayment

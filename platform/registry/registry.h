// The Windows registry, kept as two ".reg" text files (one per hive).
//
// HKEY_LOCAL_MACHINE lives in $QORDA_MACHINE_DIR/registry.reg (default /etc/qorda),
// HKEY_CURRENT_USER in $QORDA_USER_DIR/registry.reg (default ${XDG_CONFIG_HOME:-~/.config}/qorda),
// HKEY_CLASSES_ROOT is HKLM "Software\Classes". The files are in the "Windows Registry Editor
// Version 5.00" format that an administrator may edit by hand: [key] lines, "name"="string",
// "name"=dword:0000000a, "name"=hex:..., @ for the default value, UTF-8, LF or CR LF line ends,
// repeated key sections merged. Key and value names compare without regard to case; key paths
// use "\" between their parts.
//
// Every read sees the file as it is now; every write is one atomic read-modify-write under an
// exclusive lock (a new file renamed over the old), so concurrent writers in other processes lose
// no update and readers never see a torn file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot };

enum class ValueType { String, Dword, Binary };

struct Value {
    ValueType type = ValueType::String;
    std::string text;            // String
    uint32_t dword = 0;          // Dword
    std::vector<uint8_t> bytes;  // Binary
};

// An empty value name stands for the key's default value ("@").
std::optional<Value> getValue(Hive hive, std::string_view key, std::string_view name);
// A String value's text; nothing when the value is missing or of another type.
std::optional<std::string> getString(Hive hive, std::string_view key, std::string_view name);
// A Dword value; nothing when the value is missing or of another type.
std::optional<uint32_t> getDword(Hive hive, std::string_view key, std::string_view name);

bool keyExists(Hive hive, std::string_view key);
std::vector<std::string> subkeyNames(Hive hive, std::string_view key);  // direct children only
std::vector<std::string> valueNames(Hive hive, std::string_view key);   // "" for the default value

// Writes create the key (and its parents) when needed. They return false when the hive file
// cannot be written.
bool setValue(Hive hive, std::string_view key, std::string_view name, const Value& value);
bool setString(Hive hive, std::string_view key, std::string_view name, std::string_view text);
bool setDword(Hive hive, std::string_view key, std::string_view name, uint32_t number);
bool createKey(Hive hive, std::string_view key);
bool deleteValue(Hive hive, std::string_view key, std::string_view name);
// Deletes the key with all its subkeys and values.
bool deleteKeyTree(Hive hive, std::string_view key);

// The folders behind the hives (also the base of the certificate stores).
std::string machineDir();
std::string userDir();
std::string hiveFilePath(Hive hive);

}  // namespace platform::registry

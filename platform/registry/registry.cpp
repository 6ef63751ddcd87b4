/*
 * Provides the public registry calls, each backed by one text hive file. CurrentUser lives in the
 * user directory; LocalMachine and ClassesRoot share the machine file, with ClassesRoot stored
 * under "HKEY_LOCAL_MACHINE\Software\Classes". Every read parses the whole file again through
 * readHive, so nothing is cached between calls. Every write goes through updateHive, which parses
 * the locked content, applies a change callback and serializes only when it reports a change.
 * Caller key paths are relative to the hive and are made canonical by fullPath.
 */
#include "platform/registry/registry.h"

#include "platform/files/locked_file.h"
#include "platform/registry/reg_file.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace platform::registry {
namespace {

using detail::NamedValue;
using detail::RegFile;
using detail::RegKey;

std::string envOr(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give the fallback.
    return (value && *value) ? std::string(value) : std::move(fallback);
}

std::string withoutTrailingSlashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string homeDir() {
    // HOME comes first, then the password entry, then "/" when both fail.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string_view hiveRoot(Hive hive) {
    switch (hive) {
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::ClassesRoot: return "HKEY_LOCAL_MACHINE\\Software\\Classes";
    }
    // Reached only for a value outside the enumerators.
    return "HKEY_LOCAL_MACHINE";
}

// (CurrentUser, "Software\\App\\") gives "HKEY_CURRENT_USER\Software\App"; an empty key gives just
// the root.
std::string fullPath(Hive hive, std::string_view key) {
    std::string path(hiveRoot(hive));
    path += '\\';
    path += key;
    return detail::canonicalKeyPath(path);
}

// Names and paths that would break the line structure of the file are refused.
bool writable(std::string_view text) {
    // The explicit length 3 includes the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Parses a hive; lines refused for their size are reported on standard error, and nothing the
// parse throws (memory) escapes: such a hive reads as empty.
std::optional<RegFile> parseHive(Hive hive, const std::string& text) {
    // Lines refused for size still leave the rest of the hive usable; only a thrown exception
    // gives nullopt.
    const std::string path = hiveFilePath(hive);
    try {
        std::vector<std::string> problems;
        RegFile file = RegFile::parse(text, &problems);
        for (const std::string& problem : problems)
            std::fprintf(stderr, "qorda: %s %s, ignored\n", path.c_str(), problem.c_str());
        return file;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qorda: %s cannot be read: %s\n", path.c_str(), error.what());
        return std::nullopt;
    }
}

RegFile readHive(Hive hive) {
    std::optional<std::string> text = files::readLocked(hiveFilePath(hive));
    // A missing file reads as empty text, so it behaves as an empty hive.
    std::optional<RegFile> file = parseHive(hive, text ? *text : std::string());
    return file ? std::move(*file) : RegFile();
}

// One atomic read-modify-write. `change` returns whether it changed anything; a change that is
// not needed succeeds without rewriting the file.
bool updateHive(Hive hive, const std::function<bool(RegFile&)>& change) {
    bool unchanged = false;
    bool written = files::updateLocked(hiveFilePath(hive), [&](std::optional<std::string>& content) {
        // An absent file parses as empty, so the first write creates it.
        std::optional<RegFile> parsed = parseHive(hive, content ? *content : std::string());
        if (!parsed) return false;  // never rewrite a hive that could not be read whole
        RegFile& file = *parsed;
        try {
            if (!change(file)) {
                unchanged = true;
                return false;
            }
            content = file.serialize();
        } catch (const std::exception&) {
            return false;  // out of memory: the hive stays as it was
        }
        return true;
    });
    // A change that was not needed counts as success. A parse failure, an exception or a failed
    // write reports false.
    return written || unchanged;
}

}  // namespace

std::string machineDir() { return withoutTrailingSlashes(envOr("QORDA_MACHINE_DIR", "/etc/qorda")); }

std::string userDir() {
    // The user directory comes from its own environment override first, then XDG_CONFIG_HOME, then
    // HOME's ".config", each with a fixed subdirectory added.
    std::string config = envOr("XDG_CONFIG_HOME", homeDir() + "/.config");
    return withoutTrailingSlashes(envOr("QORDA_USER_DIR", withoutTrailingSlashes(config) + "/qorda"));
}

std::string hiveFilePath(Hive hive) {
    std::string dir = hive == Hive::CurrentUser ? userDir() : machineDir();
    // Covers an empty directory and one that is just "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + "registry.reg";
}

// Value names match ignoring ASCII case. The hive file is read anew on every call.
std::optional<Value> getValue(Hive hive, std::string_view key, std::string_view name) {
    RegFile file = readHive(hive);
    const RegKey* found = file.find(fullPath(hive, key));
    if (!found) return std::nullopt;
    const NamedValue* value = detail::findValue(*found, name);
    if (!value) return std::nullopt;
    return value->value;
}

std::optional<std::string> getString(Hive hive, std::string_view key, std::string_view name) {
    std::optional<Value> value = getValue(hive, key, name);
    // No conversion: a Dword or Binary value yields nullopt here.
    if (!value || value->type != ValueType::String) return std::nullopt;
    return std::move(value->text);
}

std::optional<uint32_t> getDword(Hive hive, std::string_view key, std::string_view name) {
    std::optional<Value> value = getValue(hive, key, name);
    if (!value || value->type != ValueType::Dword) return std::nullopt;
    return value->dword;
}

bool keyExists(Hive hive, std::string_view key) {
    // An empty or all-separator path names the hive, which exists even when its file does not.
    if (detail::canonicalKeyPath(key).empty()) return true;  // the hive itself
    return readHive(hive).exists(fullPath(hive, key));
}

std::vector<std::string> subkeyNames(Hive hive, std::string_view key) {
    // Direct children only, each spelled as in its first section in sort order.
    return readHive(hive).children(fullPath(hive, key));
}

std::vector<std::string> valueNames(Hive hive, std::string_view key) {
    RegFile file = readHive(hive);
    std::vector<std::string> names;
    if (const RegKey* found = file.find(fullPath(hive, key))) {
        // The default value is listed as "".
        for (const detail::NamedValue* value : detail::liveValues(*found)) names.push_back(value->name);
    }
    return names;
}

bool setValue(Hive hive, std::string_view key, std::string_view name, const Value& value) {
    // Only key and name are checked; text with line breaks goes out as hex(1).
    if (!writable(key) || !writable(name)) return false;
    std::string path = fullPath(hive, key);
    // Always reports a change, so the file is rewritten even when the value was already equal.
    return updateHive(hive, [&](RegFile& file) {
        // An existing value keeps the spelling of its name.
        detail::setNamedValue(file.ensure(path), name, value);
        return true;
    });
}

bool setString(Hive hive, std::string_view key, std::string_view name, std::string_view text) {
    Value value;
    value.type = ValueType::String;
    value.text = std::string(text);
    return setValue(hive, key, name, value);
}

bool setDword(Hive hive, std::string_view key, std::string_view name, uint32_t number) {
    Value value;
    value.type = ValueType::Dword;
    value.dword = number;
    return setValue(hive, key, name, value);
}

bool createKey(Hive hive, std::string_view key) {
    if (!writable(key)) return false;
    std::string path = fullPath(hive, key);
    return updateHive(hive, [&](RegFile& file) {
        // An existing key is an unneeded change: true without a rewrite.
        if (file.find(path)) return false;
        file.ensure(path);
        return true;
    });
}

bool deleteValue(Hive hive, std::string_view key, std::string_view name) {
    std::string path = fullPath(hive, key);
    return updateHive(hive, [&](RegFile& file) {
        RegKey* target = file.find(path);
        // A missing key or value also reports no change, so the call returns true.
        return target != nullptr && detail::eraseValue(*target, name);
    });
}

bool deleteKeyTree(Hive hive, std::string_view key) {
    std::string path = fullPath(hive, key);
    // Removing a tree that is not there returns true as well, through the unchanged path.
    return updateHive(hive, [&](RegFile& file) { return file.removeTree(path); });
}

}  // namespace platform::registry

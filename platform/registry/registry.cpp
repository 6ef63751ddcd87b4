#include "platform/registry/registry.h"

#include "platform/files/locked_file.h"
#include "platform/registry/reg_file.h"

#include <cstdlib>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace platform::registry {
namespace {

using detail::NamedValue;
using detail::RegFile;
using detail::RegKey;

std::string envOr(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : std::move(fallback);
}

std::string withoutTrailingSlashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string homeDir() {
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
    return "HKEY_LOCAL_MACHINE";
}

std::string fullPath(Hive hive, std::string_view key) {
    std::string path(hiveRoot(hive));
    path += '\\';
    path += key;
    return detail::canonicalKeyPath(path);
}

// Names and paths that would break the line structure of the file are refused.
bool writable(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

RegFile readHive(Hive hive) {
    std::optional<std::string> text = files::readLocked(hiveFilePath(hive));
    return RegFile::parse(text ? *text : std::string());
}

// One atomic read-modify-write. `change` returns whether it changed anything; a change that is
// not needed succeeds without rewriting the file.
bool updateHive(Hive hive, const std::function<bool(RegFile&)>& change) {
    bool unchanged = false;
    bool written = files::updateLocked(hiveFilePath(hive), [&](std::optional<std::string>& content) {
        RegFile file = RegFile::parse(content ? *content : std::string());
        if (!change(file)) {
            unchanged = true;
            return false;
        }
        content = file.serialize();
        return true;
    });
    return written || unchanged;
}

}  // namespace

std::string machineDir() { return withoutTrailingSlashes(envOr("QORDA_MACHINE_DIR", "/etc/qorda")); }

std::string userDir() {
    std::string config = envOr("XDG_CONFIG_HOME", homeDir() + "/.config");
    return withoutTrailingSlashes(envOr("QORDA_USER_DIR", withoutTrailingSlashes(config) + "/qorda"));
}

std::string hiveFilePath(Hive hive) {
    std::string dir = hive == Hive::CurrentUser ? userDir() : machineDir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + "registry.reg";
}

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
    if (!value || value->type != ValueType::String) return std::nullopt;
    return std::move(value->text);
}

std::optional<uint32_t> getDword(Hive hive, std::string_view key, std::string_view name) {
    std::optional<Value> value = getValue(hive, key, name);
    if (!value || value->type != ValueType::Dword) return std::nullopt;
    return value->dword;
}

bool keyExists(Hive hive, std::string_view key) {
    if (detail::canonicalKeyPath(key).empty()) return true;  // the hive itself
    return readHive(hive).exists(fullPath(hive, key));
}

std::vector<std::string> subkeyNames(Hive hive, std::string_view key) {
    return readHive(hive).children(fullPath(hive, key));
}

std::vector<std::string> valueNames(Hive hive, std::string_view key) {
    RegFile file = readHive(hive);
    std::vector<std::string> names;
    if (const RegKey* found = file.find(fullPath(hive, key))) {
        for (const auto& value : found->values) names.push_back(value.name);
    }
    return names;
}

bool setValue(Hive hive, std::string_view key, std::string_view name, const Value& value) {
    if (!writable(key) || !writable(name)) return false;
    std::string path = fullPath(hive, key);
    return updateHive(hive, [&](RegFile& file) {
        RegKey& target = file.ensure(path);
        // An existing value keeps the spelling of its name.
        if (NamedValue* existing = detail::findValue(target, name)) existing->value = value;
        else target.values.push_back({std::string(name), value});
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
        if (file.find(path)) return false;
        file.ensure(path);
        return true;
    });
}

bool deleteValue(Hive hive, std::string_view key, std::string_view name) {
    std::string path = fullPath(hive, key);
    return updateHive(hive, [&](RegFile& file) {
        RegKey* target = file.find(path);
        if (!target) return false;
        std::string wanted = detail::lowerAscii(name);
        return std::erase_if(target->values, [&](const NamedValue& v) {
                   return detail::lowerAscii(v.name) == wanted;
               }) > 0;
    });
}

bool deleteKeyTree(Hive hive, std::string_view key) {
    std::string path = fullPath(hive, key);
    return updateHive(hive, [&](RegFile& file) { return file.removeTree(path); });
}

}  // namespace platform::registry

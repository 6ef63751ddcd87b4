/*
 * Reads, and never writes, the registry values and the installer log behind the checker's answers.
 * Each function stands alone and reports a missing value as an empty result or 0.
 * readRegistryString is the value read the others build on.
 */
#include "configchecker/workstation_facts.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text/codepage.h"

namespace configchecker {

namespace reg = platform::registry;

// Without a fallback, a failed read leaves output as it was.
bool readRegistryString(reg::Hive hive, std::string_view key, std::string_view name, std::string& output,
                        const char* fallback) {
    if (auto text = reg::getString(hive, key, name)) {
        output = std::move(*text);
        return true;
    }
    if (fallback) output = fallback;
    return false;
}

std::string installerLogContent() {
    std::string path;
    if (!readRegistryString(reg::Hive::LocalMachine, kSuiteKey, "VlmMSI Log", path) || path.empty()) return {};
    // A folder opens on Linux but does not read; as on Windows, it is no log file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof, which is expected; only a bad stream drops the log.
    if (in.bad()) return {};
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\0') break;
        // A CR is dropped only before an LF: "a\r\nb\rc" becomes "a\nb\rc".
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    // The log is a text of the workstation's ANSI code page; the page gets it as UTF-8.
    return platform::text::ansiToUtf8(text);
}

int checkEnvironment(const std::optional<std::string>& env) {
    if (!env || env->empty()) return 0;
    std::string system;
    // A missing value reads as "prod" but still counts as not read.
    if (!readRegistryString(reg::Hive::LocalMachine, kSuiteKey, "system", system, "prod")) return 0;
    // Compares lengths first, then byte by byte through std::tolower, so only letters the current
    // C locale knows are folded.
    if (system.size() != env->size()) return 0;
    for (std::size_t i = 0; i < system.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(system[i])) != std::tolower(static_cast<unsigned char>((*env)[i])))
            return 0;
    }
    return 1;
}

// svcVersion wins; Version is read only when svcVersion is missing.
std::string browserVersionText() {
    std::string version;
    if (readRegistryString(reg::Hive::LocalMachine, kBrowserKey, "svcVersion", version) ||
        readRegistryString(reg::Hive::LocalMachine, kBrowserKey, "Version", version))
        return version;
    return {};
}

// Without "(", find gives npos and substr returns the whole text.
std::string versionBeforeParenthesis(const std::string& text) { return text.substr(0, text.find('(')); }

std::string versionFromParenthesis(const std::string& text) {
    const std::size_t open = text.find('(');
    return open == std::string::npos ? std::string() : text.substr(open);
}

std::string joinedAddInValues(std::string_view suffix) {
    std::string joined;
    bool first = true;
    for (const std::string& classId : reg::subkeyNames(reg::Hive::LocalMachine, kBrowserAddInsKey)) {
        std::string value;
        const std::string key = "Software\\Classes\\ClsId\\" + classId + std::string(suffix);
        // Unreadable values are skipped without leaving an empty field: values A, none, B give
        // "A|B".
        if (!readRegistryString(reg::Hive::LocalMachine, key, "", value)) continue;
        if (!first) joined += '|';
        joined += value;
        first = false;
    }
    return joined;
}

}  // namespace configchecker

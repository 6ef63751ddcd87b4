#include "transfer-common/language_module.h"

#include "platform/process/process.h"
#include "transfer-common/diagnostic_log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace transfer {

namespace {

// Room for 500 characters, the terminating NUL included.
constexpr std::size_t kMaxTextBytes = 499;

// A language code names a file: letters, digits, "-" and "_" only, so that a code taken from a
// parameter file never reaches another folder.
bool isPlainCode(std::string_view code) {
    return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// "\n" stands for a line break and "\\" for a backslash; anything else is kept as written.
std::string decodeText(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            decoded += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Cuts a UTF-8 text to the room of a text without splitting a character.
std::string limitText(std::string text) {
    if (text.size() <= kMaxTextBytes) return text;
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::optional<LanguageModule> loadFromFolders(const std::string& fileName) {
    for (const std::string& folder : {platform::process::currentProgramFolder(), installedLanguageFolder()}) {
        if (folder.empty()) continue;
        if (auto module = LanguageModule::loadFile(withSlash(folder) + fileName)) return module;
    }
    return std::nullopt;
}

}  // namespace

LanguageModule LanguageModule::load(std::string_view baseName, std::string_view code) {
    if (isPlainCode(code)) {
        const std::string base(baseName);
        if (auto module = loadFromFolders(base + std::string(code) + ".lang")) return std::move(*module);
        // Codes are written in capitals in the file names; a page may send "fr".
        std::string upper(code);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (upper != code) {
            if (auto module = loadFromFolders(base + upper + ".lang")) return std::move(*module);
        }
    }
    if (auto module = loadFromFolders(std::string(baseName) + "EN.lang")) return std::move(*module);
    diag::writeDebug("Multilanguage file NOT found !");
    return LanguageModule{};
}

std::optional<LanguageModule> LanguageModule::loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    LanguageModule module;
    module.loaded_ = true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        int id = 0;
        bool numeric = equals <= 9;
        for (std::size_t i = 0; numeric && i < equals; ++i) {
            if (line[i] < '0' || line[i] > '9') numeric = false;
            else id = id * 10 + (line[i] - '0');
        }
        if (!numeric) continue;
        module.texts_[id] = limitText(decodeText(std::string_view(line).substr(equals + 1)));
    }
    if (in.bad()) return std::nullopt;
    return module;
}

std::optional<std::string> LanguageModule::text(int id) const {
    const auto found = texts_.find(id);
    // An empty text counts as missing, as an empty string resource does not load.
    if (found == texts_.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::string LanguageModule::textOr(int id, std::string_view fallback) const {
    if (auto found = text(id)) return std::move(*found);
    return std::string(fallback);
}

std::string installedLanguageFolder() {
    const char* folder = std::getenv("QORDA_LANG_DIR");
    if (folder && *folder) return withSlash(folder);
    return "/usr/share/qorda/lang/";
}

}  // namespace transfer

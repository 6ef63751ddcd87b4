// Language modules of the transfer programs and the installer: catalogs of numbered texts
// ("BulkupEN", "BulkdownFR", ...), one "id=text" line each in UTF-8, looked up next to the
// program, then in the installed data folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace transfer {

class LanguageModule {
public:
    // Loads "<baseName><code>", else "<baseName>EN"; when neither loads, logs the debug line
    // "Multilanguage file NOT found !" and returns an empty module (every text missing).
    static LanguageModule load(std::string_view baseName, std::string_view code);
    // Loads exactly one catalog file; nothing when it cannot be read.
    static std::optional<LanguageModule> loadFile(const std::string& path);

    bool loaded() const { return loaded_; }
    // The text of a number (at most 499 characters, as read into room for 500); nothing when the
    // module or the number is missing.
    std::optional<std::string> text(int id) const;
    // The text, or the fallback the caller names when it is missing.
    std::string textOr(int id, std::string_view fallback) const;

private:
    bool loaded_ = false;
    std::map<int, std::string> texts_;
};

// Folders searched for catalogs, in order: the running program's folder, then the installed data
// folder ($QORDA_LANG_DIR when set).
std::string installedLanguageFolder();

}  // namespace transfer

/*
 * Hands out the script file's lines one per call, removing each from the file under a lock.
 * Nothing comes back when QORDA_UI_SCRIPT is unset or empty or the file is spent.
 */
#include "host/window_script.h"

#include <cstdlib>

#include "platform/files/locked_file.h"

namespace host {

std::optional<std::string> nextWindowScriptLine() {
    const char* path = std::getenv("QORDA_UI_SCRIPT");
    if (!path || !*path) return std::nullopt;
    std::optional<std::string> taken;
    platform::files::updateLocked(path, [&](std::optional<std::string>& content) {
        if (!content || content->empty()) return false;
        const size_t nl = content->find('\n');
        std::string line = content->substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // With no newline the whole rest is taken: "a\r\nb" yields "a" and leaves "b", and a later
        // call yields "b" and empties the file.
        content->erase(0, nl == std::string::npos ? content->size() : nl + 1);
        taken = std::move(line);
        return true;
    });
    return taken;
}

}  // namespace host

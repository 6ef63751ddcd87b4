/*
 * Gathers workstation facts without a Windows API: screen size and depth through the X11 client
 * library opened at run time, memory through sysconf, and module files on the file system. X11
 * resolves its functions when constructed and unloads the library when destroyed, so primaryScreen
 * keeps one on the stack around its queries. findModule searches the folders moduleFolders lists,
 * in that order, and moduleFileVersion reads the version from the real file that the found path
 * leads to.
 */
#include "platform/workstation/workstation.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/process/process.h"

#ifndef QORDA_LIBRARY_ARCHITECTURE
// With an empty architecture only the plain /usr/lib/ and /lib/ folders are searched, and
// systemLibraryFolder gives "/usr/lib/".
#define QORDA_LIBRARY_ARCHITECTURE ""
#endif

namespace platform::workstation {

namespace {

namespace fs = std::filesystem;

// The few X11 client calls needed, by their function forms.
struct X11 {
    void* library = nullptr;
    void* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    int (*defaultScreen)(void*) = nullptr;
    int (*displayWidth)(void*, int) = nullptr;
    int (*displayHeight)(void*, int) = nullptr;
    int (*defaultDepth)(void*, int) = nullptr;

    // A missing library leaves every pointer null, so usable() is false and the caller reports no
    // screen instead of failing to start.
    X11() {
        library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(::dlsym(library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(::dlsym(library, "XCloseDisplay"));
        defaultScreen = reinterpret_cast<decltype(defaultScreen)>(::dlsym(library, "XDefaultScreen"));
        displayWidth = reinterpret_cast<decltype(displayWidth)>(::dlsym(library, "XDisplayWidth"));
        displayHeight = reinterpret_cast<decltype(displayHeight)>(::dlsym(library, "XDisplayHeight"));
        defaultDepth = reinterpret_cast<decltype(defaultDepth)>(::dlsym(library, "XDefaultDepth"));
    }
    ~X11() {
        if (library) ::dlclose(library);
    }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    // One unresolved symbol makes the whole library unusable, so no null function is ever called.
    bool usable() const {
        return openDisplay && closeDisplay && defaultScreen && displayWidth && displayHeight && defaultDepth;
    }
};

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The order is the search priority. For LD_LIBRARY_PATH "a::b:" the loop adds "a/" and "b/": empty
// entries between colons are dropped, and the last piece, which has no colon after it, ends the
// loop.
std::vector<std::string> moduleFolders() {
    std::vector<std::string> folders{process::currentProgramFolder()};
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            std::string folder(rest.substr(0, colon));
            if (!folder.empty()) folders.push_back(withSlash(folder));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    const std::string architecture = QORDA_LIBRARY_ARCHITECTURE;
    if (!architecture.empty()) {
        folders.push_back("/usr/lib/" + architecture + "/");
        folders.push_back("/lib/" + architecture + "/");
    }
    folders.push_back("/usr/lib/");
    folders.push_back("/lib/");
    return folders;
}

// Digits and dots only, with no dot at either end: "1.3" passes, while "1.3.dbg", ".3" and "" are
// rejected.
bool isVersionText(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (char c : text) {
        if (!(c >= '0' && c <= '9') && c != '.') return false;
    }
    return true;
}

}  // namespace

std::optional<Screen> primaryScreen() {
    const char* display = std::getenv("DISPLAY");
    // Without a non-empty DISPLAY there is no server to ask, so the library is not loaded at all.
    if (!display || !*display) return std::nullopt;
    X11 x11;
    if (!x11.usable()) return std::nullopt;
    void* connection = x11.openDisplay(display);
    if (!connection) return std::nullopt;
    const int screen = x11.defaultScreen(connection);
    Screen result{x11.displayWidth(connection, screen), x11.displayHeight(connection, screen),
                  x11.defaultDepth(connection, screen)};
    x11.closeDisplay(connection);
    return result;
}

uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell, and that becomes the 0 that callers read as unknown.
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string systemLibraryFolder() {
    const std::string architecture = QORDA_LIBRARY_ARCHITECTURE;
    return architecture.empty() ? "/usr/lib/" : "/usr/lib/" + architecture + "/";
}

std::optional<std::string> findModule(std::string_view nameOrPath) {
    if (nameOrPath.empty()) return std::nullopt;
    std::error_code ec;
    // A name with a slash is checked in place and never searched for; ec absorbs file system
    // errors, which count as not found.
    if (nameOrPath.find('/') != std::string_view::npos) {
        const std::string path(nameOrPath);
        if (fs::is_regular_file(path, ec)) return path;
        return std::nullopt;
    }
    for (const std::string& folder : moduleFolders()) {
        const std::string path = folder + std::string(nameOrPath);
        if (fs::is_regular_file(path, ec)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> moduleFileVersion(std::string_view nameOrPath) {
    auto path = findModule(nameOrPath);
    if (!path) return std::nullopt;
    std::error_code ec;
    // canonical follows symbolic links, so "libz.so.1" linking to "libz.so.1.3" yields "1.3", not
    // "1".
    const fs::path real = fs::canonical(*path, ec);
    if (ec) return std::nullopt;
    const std::string name = real.filename().string();
    const std::size_t so = name.rfind(".so.");
    if (so == std::string::npos) return std::nullopt;
    const std::string version = name.substr(so + 4);
    if (!isVersionText(version)) return std::nullopt;
    return version;
}

}  // namespace platform::workstation

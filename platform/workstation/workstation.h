// Facts about the workstation that the configuration checker reports: the screen, the memory,
// the system's library folder and the versions of modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::workstation {

struct Screen {
    int width = 0;  // pixels
    int height = 0;
    int depth = 0;  // bits per pixel
};

// The primary screen of the display named by $DISPLAY (the X11 client library is loaded at run
// time, so that a workstation without it still runs); nothing without a display.
std::optional<Screen> primaryScreen();

// Total physical memory in bytes; 0 when the system does not tell.
uint64_t physicalMemoryBytes();

// GetSystemDirectory for libraries: the folder that holds the system's shared libraries
// ("/usr/lib/x86_64-linux-gnu/" on a Debian amd64 workstation), ending in "/".
std::string systemLibraryFolder();

// The full path of a module: a name with a "/" is taken as it is; a bare name is looked for in the
// running program's folder, the folders of $LD_LIBRARY_PATH, then the system's library folders.
// Nothing when no such file exists.
std::optional<std::string> findModule(std::string_view nameOrPath);

// The "FileVersion" of a module. Linux modules carry no version resource; what stands for it is
// the version a shared library's real file name carries after ".so." ("libssl.so.3" -> "3",
// "libz.so.1.3" -> "1.3"), symbolic links followed. Nothing when the module is not found or its
// name carries no version.
std::optional<std::string> moduleFileVersion(std::string_view nameOrPath);

}  // namespace platform::workstation

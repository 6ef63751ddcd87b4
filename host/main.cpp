// qorda-page [--window] SCRIPT.js [ARG...]: runs a page script against the registered controls;
// with --window the page has a window for visual controls and buttons (the offscreen platform
// when there is no display, scripted through QORDA_UI_SCRIPT).
// Exit status: 0 when the script ran to its end, 1 on an uncaught error (including a failed
// HRESULT), 2 when the script cannot be read.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/page_host.h"
#include "host/page_window.h"
#include "platform/ui/qt/qt_backend.h"

int main(int argc, char** argv) {
    int first = 1;
    bool window = false;
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) {
        window = true;
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: qorda-page [--window] SCRIPT.js [ARG...]   (SCRIPT \"-\" reads standard input)\n");
        return 2;
    }
    std::string name = argv[first];
    std::stringstream source;
    if (name == "-") {
        source << std::cin.rdbuf();
    } else {
        std::ifstream file(name, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "qorda-page: cannot read %s\n", name.c_str());
            return 2;
        }
        source << file.rdbuf();
    }
    std::vector<std::string> scriptArgs(argv + first + 1, argv + argc);

    host::PageResult result;
    if (window) {
        // The application (offscreen without a display), and message boxes as windows.
        platform::ui::installQtBackend();
        auto surface = std::make_unique<host::QtPageSurface>(name);
        result = host::runPage(source.str(), name, scriptArgs, surface.get());
        surface.reset();
        // Every window is gone: the application ends here rather than with the process, so that
        // what it holds of the font and window systems is given back.
        delete QCoreApplication::instance();
    } else {
        result = host::runPage(source.str(), name, scriptArgs);
    }
    std::fflush(stdout);
    if (result.exitStatus != 0) std::fprintf(stderr, "qorda-page: %s: %s\n", name.c_str(), result.error.c_str());
    return result.exitStatus;
}

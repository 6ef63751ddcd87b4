// qorda-page SCRIPT.js [ARG...]: runs a page script against the registered controls.
// Exit status: 0 when the script ran to its end, 1 on an uncaught error (including a failed
// HRESULT), 2 when the script cannot be read.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/page_host.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qorda-page SCRIPT.js [ARG...]   (SCRIPT \"-\" reads standard input)\n");
        return 2;
    }
    std::string name = argv[1];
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
    std::vector<std::string> scriptArgs(argv + 2, argv + argc);
    host::PageResult result = host::runPage(source.str(), name, scriptArgs);
    std::fflush(stdout);
    if (result.exitStatus != 0) std::fprintf(stderr, "qorda-page: %s: %s\n", name.c_str(), result.error.c_str());
    return result.exitStatus;
}

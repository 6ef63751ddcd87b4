// qorda-regsvr [-u] MODULE.so: registers (or with -u unregisters) a control module the way an
// installer does, by loading it and calling its DllRegisterServer (DllUnregisterServer).
// Exit status: 0 done, 1 the module failed (its HRESULT is printed), 2 usage, 3 the module cannot
// be loaded or has no such entry point.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/controls/control_module.h"
#include "platform/controls/hresult.h"

namespace pc = platform::controls;

int main(int argc, char** argv) {
    bool unregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0) unregister = true;
        else if (!module) module = argv[i];
        else module = nullptr, i = argc;
    }
    if (!module) {
        std::fprintf(stderr, "usage: qorda-regsvr [-u] MODULE.so\n");
        return 2;
    }
    // A bare name would make dlopen search the library path instead of this folder.
    std::string path = std::strchr(module, '/') ? module : std::string("./") + module;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "qorda-regsvr: cannot load %s: %s\n", module, dlerror());
        return 3;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<pc::DllRegisterServerFn>(dlsym(handle, entry));
    if (!call) {
        std::fprintf(stderr, "qorda-regsvr: %s has no entry point %s\n", module, entry);
        dlclose(handle);
        return 3;
    }
    pc::HRESULT h = call();
    dlclose(handle);
    if (pc::FAILED(h)) {
        std::fprintf(stderr, "qorda-regsvr: %s in %s failed: %s\n", entry, module, pc::describeHresult(h).c_str());
        return 1;
    }
    std::printf("%s in %s succeeded.\n", entry, module);
    return 0;
}

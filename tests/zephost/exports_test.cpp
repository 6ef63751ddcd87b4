// The library as an outside application loads it: exactly the flat C interface is exported.
#include "zephost32.h"
#include "zephost_testhost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The path comes from the QORDA_BIN_DIR macro, so both tests read the built library file itself.
const std::string kLibrary = std::string(QORDA_BIN_DIR) + "/libzephost32.so";

std::set<std::string> expectedExports() {
    std::set<std::string> names = {"ZepConnect",      "ZepDisconnect",    "ZepSetAuthCode", "ZepConnect_r",
                                   "ZepDisconnect_r", "ZepSetAuthCode_r", "ZepInit",        "ZepMemFree",
                                   "AP_ZEP_connect",  "AP_ZEP_reconnect", "AP_ZEP_submit",  "AP_ZEP_disconnect"};
    // Each operation is expected in both forms: the plain name and the name with the _r suffix.
    for (const char* op :
         {"ZepEncDesStr",  "ZepDecDesStr",    "ZepDecDesStrEx", "ZepEncNxtStr",    "ZepDecNxtStr",   "ZepDecNxtStrEx",
          "ZepEncDest",    "ZepEncDestEx",    "ZepGenDesKey",   "ZepGetDesKey",    "ZepGetDesKeyEx", "ZepFiltStr",
          "ZepFiltNxtStr", "ZepHashStr",      "ZepHashNxtStr",  "ZepRsaEStr",      "ZepRsaDStr",     "ZepSignStr",
          "ZepVeriStr",    "ZepGetPublicKey", "ZepVCerStr",     "ZepGenTimeStamp", "ZepRdVal",       "ZepSecVersion",
          "ZepGetCaInfo",  "ZepGetSksInfo",   "ZepSetDateTime"}) {
        names.insert(op);
        names.insert(std::string(op) + "_r");
    }
    return names;
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheInterface) {
    // With -D and --defined-only, nm lists only the symbols this library defines in its dynamic
    // table, one per line as address, kind and name.
    const std::string command = "nm -D --defined-only " + kLibrary;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // A line with fewer than three fields leaves name empty and is skipped.
        if (!name.empty()) defined.insert(name);
    }
    // A nonzero pclose status means nm failed, so the collected set could not be trusted.
    ASSERT_EQ(pclose(pipe), 0);
    // Set equality fails both when an interface function is missing and when any extra symbol is
    // exported.
    EXPECT_EQ(defined, expectedExports());
}

TEST(Exports, LoadedWithDlopenEveryFunctionResolvesAndWorks) {
    // RTLD_NOW resolves every undefined symbol at load time, so an unresolved dependency fails
    // here rather than at a first call.
    void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : expectedExports()) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    // An internal mangled C++ function and the internal name processContext must not be reachable
    // through dlsym.
    EXPECT_EQ(
        dlsym(library,
              "_ZN7zephost8callHostEP10ZepContexthSt16initializer_listINS_5InputEES2_INS_6OutputEENS_10OutputRuleE"),
        nullptr);
    EXPECT_EQ(dlsym(library, "processContext"), nullptr);

    using Connect = decltype(&ZepConnect_r);
    using RdVal = decltype(&ZepRdVal_r);
    using Disconnect = decltype(&ZepDisconnect_r);
    // decltype of the header's own functions gives pointer types whose signatures match the
    // exported ones.
    auto connect = reinterpret_cast<Connect>(dlsym(library, "ZepConnect_r"));
    auto rdVal = reinterpret_cast<RdVal>(dlsym(library, "ZepRdVal_r"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "ZepDisconnect_r"));
    ASSERT_TRUE(connect && rdVal && disconnect);

    zeptest::TestHost host;
    host.push(zeptest::Reply::ok({zeptest::rawField("dlopened")}));
    ZepContext* context = nullptr;
    ASSERT_EQ(connect(&context, nullptr, host.port(), "127.0.0.1", 1, 1, 0, nullptr, nullptr), 0);
    unsigned char value[8];
    EXPECT_EQ(rdVal(context, value), 0);
    EXPECT_EQ(std::string(value, value + 8), "dlopened");
    // The context is disconnected before dlclose unmaps the library code it depends on.
    disconnect(context);
    dlclose(library);
}

}  // namespace

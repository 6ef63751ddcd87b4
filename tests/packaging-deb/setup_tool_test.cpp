// qorda-setup as the package scripts run it: registration of the install root and the controls,
// removal of what the package wrote, and its refusals.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "support.h"

namespace packaging_tests {
namespace {

namespace reg = platform::registry;

// The setup program as the package scripts call it, run from the build's binary folder.
const std::string kSetup = std::string(QORDA_BIN_DIR) + "/qorda-setup";
// A real control module from the build, used so that registration actually loads a library.
const std::string kChecker = std::string(QORDA_BIN_DIR) + "/libQordaConfigChecker.so";
// Key under ClassesRoot whose presence shows that the checker module is registered.
constexpr const char* kCheckerProgId = "QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1";

class SetupTool : public Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        // Points the machine registry into the scratch folder; registry.reg appears below it once
        // something is written. Child processes run through sh() inherit this variable.
        setenv("QORDA_MACHINE_DIR", (dir() / "machine").c_str(), 1);
    }
    RunResult setup(const std::string& arguments) { return sh(kSetup + " " + arguments); }
    // Reads a value of the suite key under LocalMachine. An empty optional means the value is
    // absent.
    std::optional<std::string> suiteValue(const std::string& name) {
        return reg::getString(reg::Hive::LocalMachine, "Software\\Orvalis", name);
    }
};

TEST_F(SetupTool, RefusesToMixRemovalWithRegistration) {
    // Unregistering without --uninstall, and --uninstall combined with any registration option.
    const std::vector<std::string> refused = {
        "--unregister-control " + kChecker, "--uninstall --install-root /usr/lib/qorda",
        "--uninstall --register-control " + kChecker, "--uninstall --keep-existing"};
    for (const std::string& arguments : refused) {
        RunResult r = setup(arguments);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_FALSE(fs::exists(dir() / "machine" / "registry.reg")) << arguments << ": nothing is written";
    }
}

TEST_F(SetupTool, AModuleThatCannotBeLoadedFailsTheRunButNotTheOthers) {
    // A missing module placed before a real one checks that the failure does not stop the rest of
    // the run.
    RunResult r = setup("--install-root /usr/lib/qorda --register-control " + (dir() / "missing.so").string() +
                        " --register-control " + kChecker);
    // Status 1, yet the install root and the later module are both registered.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.so"), std::string::npos) << r.err;
    EXPECT_EQ(suiteValue("InstallRoot"), "/usr/lib/qorda");
    EXPECT_TRUE(reg::keyExists(reg::Hive::ClassesRoot, kCheckerProgId));

    RunResult removed = setup("--uninstall --unregister-control " + (dir() / "missing.so").string() +
                              " --unregister-control " + kChecker);
    // Removal also reports the missing module with status 1, and still removes the values and the
    // registration it can.
    EXPECT_EQ(removed.status, 1);
    EXPECT_FALSE(suiteValue("InstallRoot"));
    EXPECT_FALSE(reg::keyExists(reg::Hive::ClassesRoot, kCheckerProgId));
}

TEST_F(SetupTool, RemovalTwiceOrOnAHiveWithoutTheSuiteSucceeds) {
    // A value in the suite key that setup did not write. Removal must leave it.
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, "Software\\Orvalis", "system", "prod"));
    // Removal on a hive that has none of the suite's values succeeds.
    EXPECT_EQ(setup("--uninstall").status, 0);
    ASSERT_EQ(setup("--install-root /usr/lib/qorda").status, 0);
    EXPECT_EQ(setup("--uninstall").status, 0);
    EXPECT_EQ(setup("--uninstall").status, 0);
    // Only the values that the package wrote are removed. The key stays, holding the foreign
    // value.
    EXPECT_FALSE(suiteValue("FileVersion"));
    EXPECT_EQ(suiteValue("system"), "prod");
}

}  // namespace
}  // namespace packaging_tests

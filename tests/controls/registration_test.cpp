// Registration of a real control module by qorda-regsvr, creation from the registry, and the page
// host's answers to scripts that fail.
#include <gtest/gtest.h>

#include <chrono>

#include "../launchers/test_support.h"
#include "platform/controls/creation.h"
#include "platform/controls/guid.h"
#include "platform/controls/registration.h"
#include "platform/registry/registry.h"

namespace launcher_tests {
namespace {

namespace pc = platform::controls;
namespace reg = platform::registry;

constexpr const char* kClsid = "{841736FB-0A9B-42AA-A93B-2F2815B0C7D0}";
constexpr const char* kProgId = "QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1";
constexpr const char* kSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

class ControlRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        // Deleting the machine registry file and registering again gives each test the same
        // starting registry, so tests that edit or unregister keys do not affect later ones.
        fs::remove(PrivateMachine::machine() / "registry.reg");
        fs::path scratch = PrivateMachine::root() / "regsvr";
        RunResult r = run(binary("qorda-regsvr") + " " + binary("libQordaBulkupActiveX.so"), scratch);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::optional<std::string> classesRoot(const std::string& key, const std::string& name = "") {
        // The default name "" reads the key's default value.
        return reg::getString(reg::Hive::ClassesRoot, key, name);
    }
    RunResult page(const std::string& script) {
        fs::path file = PrivateMachine::root() / "page.js";
        writeText(file, script);
        return run(binary("qorda-page") + " " + file.string(), file);
    }
};

TEST_F(ControlRegistration, WritesTheClassProgIdTypeLibraryAndCategories) {
    const std::string classKey = std::string("CLSID\\") + kClsid;
    EXPECT_EQ(classesRoot(classKey), "QordaBulkupActiveX Control");
    // InprocServer32 holds the canonical path, with symlinks resolved.
    EXPECT_EQ(classesRoot(classKey + "\\InprocServer32"), fs::canonical(binary("libQordaBulkupActiveX.so")).string());
    EXPECT_EQ(classesRoot(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(classesRoot(classKey + "\\ProgID"), kProgId);
    EXPECT_EQ(classesRoot(classKey + "\\TypeLib"), "{C10B532C-F992-4422-A21D-5D04D389AD8F}");
    EXPECT_TRUE(reg::keyExists(reg::Hive::ClassesRoot, classKey + "\\Control"));
    EXPECT_TRUE(reg::keyExists(reg::Hive::ClassesRoot, classKey + "\\Implemented Categories\\" + kSafeForScripting));
    EXPECT_TRUE(reg::keyExists(reg::Hive::ClassesRoot,
                               classKey + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_EQ(classesRoot(std::string(kProgId) + "\\CLSID"), kClsid);
    EXPECT_EQ(classesRoot("TypeLib\\{C10B532C-F992-4422-A21D-5D04D389AD8F}\\1.0"), "QORDABULKUPACTIVEXLib");
    EXPECT_EQ(classesRoot("Interface\\{D858A7C0-F016-4FFF-A6D1-91C55CA3ED94}"), "_DQordaBulkupActiveX");
    EXPECT_EQ(classesRoot("Interface\\{38BAC3AA-B68E-463E-929C-1F90E51801F3}"), "_DQordaBulkupActiveXEvents");
    EXPECT_EQ(classesRoot(std::string("Component Categories\\") + kSafeForScripting, "409"),
              "Controls that are safely scriptable");

    // Unregistration removes what belongs to the class; the shared category descriptions stay.
    RunResult r = run(binary("qorda-regsvr") + " -u " + binary("libQordaBulkupActiveX.so"),
                      PrivateMachine::root() / "u");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& key :
         {classKey, std::string(kProgId), std::string("TypeLib\\{C10B532C-F992-4422-A21D-5D04D389AD8F}"),
          std::string("Interface\\{D858A7C0-F016-4FFF-A6D1-91C55CA3ED94}")})
        EXPECT_FALSE(reg::keyExists(reg::Hive::ClassesRoot, key)) << key;
    EXPECT_TRUE(classesRoot(std::string("Component Categories\\") + kSafeForScripting, "409"));
}

TEST_F(ControlRegistration, CreatesByProgIdOrClsidAndReportsWhatIsMissing) {
    // The clsid: prefix is accepted in any case, with or without braces and with lowercase digits.
    for (std::string name : {std::string(kProgId), std::string("clsid:") + kClsid,
                             std::string("CLSID:841736fb-0a9b-42aa-a93b-2f2815b0c7d0")}) {
        pc::ControlRef control;
        ASSERT_EQ(pc::createControl(name, control), pc::S_OK) << name;
        pc::DISPID id = 0;
        EXPECT_EQ(control->getIDsOfNames("SetPostAction", id), pc::S_OK);
        EXPECT_EQ(id, 10);
    }
    // Each ControlRef is released at the end of its pass, so the module may be unloaded here.
    pc::unloadUnusedModules();

    pc::ControlRef control;
    // Unknown ProgIDs and malformed identifiers give CO_E_CLASSSTRING; a well-formed but
    // unregistered identifier gives REGDB_E_CLASSNOTREG.
    EXPECT_EQ(pc::createControl("No.Such.ProgId", control), pc::CO_E_CLASSSTRING);
    EXPECT_EQ(pc::createControl("clsid:{not-a-guid}", control), pc::CO_E_CLASSSTRING);
    EXPECT_EQ(pc::createControl("clsid:{00000000-1111-2222-3333-444444444444}", control), pc::REGDB_E_CLASSNOTREG);
    // Pointing InprocServer32 at a missing file makes creation report HRESULT_MOD_NOT_FOUND and
    // leave the reference empty.
    ASSERT_TRUE(reg::setString(reg::Hive::ClassesRoot, std::string("CLSID\\") + kClsid + "\\InprocServer32", "",
                               (PrivateMachine::root() / "missing.so").string()));
    EXPECT_EQ(pc::createControl(kProgId, control), pc::HRESULT_MOD_NOT_FOUND);
    EXPECT_FALSE(control);
}

TEST_F(ControlRegistration, PageHostEndsFailedScriptsWithAClearMessage) {
    struct Case {
        const char* script;
        int status;
        const char* message;
    };
    // Uncaught errors end the page with status 1 and a message on standard error; an error the
    // script catches leaves status 0.
    const Case cases[] = {
        {"print('a', 1, true);", 0, ""},
        {"var c = new ActiveXObject('No.Such.Control');", 1, "0x800401F3 (CO_E_CLASSSTRING)"},
        {"var c = new ActiveXObject('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1'); c.GetStatus(1);", 1,
         "GetStatus: 0x8002000E (DISP_E_BADPARAMCOUNT)"},
        {"var c = new ActiveXObject('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1'); c.SetPostAction('many');", 1,
         "SetPostAction: 0x80020005 (DISP_E_TYPEMISMATCH)"},
        {"var c = new ActiveXObject('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1'); c.invoke(42);", 1,
         "invoke(42): 0x80020003 (DISP_E_MEMBERNOTFOUND)"},
        {"var c = new ActiveXObject('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1'); c.Launch();", 1,
         "'Launch': 0x80020006 (DISP_E_UNKNOWNNAME)"},
        {"var c = new ActiveXObject('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1');\n"
         "try { c.GetStatus(1, 2); } catch (e) { print(e.number, e.hresult); }",
         0, ""},
        {"throw new Error('page gave up');", 1, "Error: page gave up"},
        {"var x = ;", 1, "SyntaxError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        RunResult r = page(c.script);
        EXPECT_EQ(r.status, c.status);
        // The empty message is always found, so successful cases check only the status.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // print joins its arguments with single spaces and ends the line.
    EXPECT_EQ(page("print(1 + 1, 'x');").out, "2 x\n");
    // e.number is the HRESULT as a signed 32-bit value: 0x8002000E minus 2^32 is -2147352562.
    // e.hresult is the same code as hexadecimal text.
    EXPECT_EQ(page("var c = new ActiveXObject('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1');\n"
                   "try { c.GetStatus(1, 2); } catch (e) { print(e.number, e.hresult); }")
                  .out,
              "-2147352562 0x8002000E\n");
    // A script file that does not exist gives status 2, unlike script failures, which give 1.
    EXPECT_EQ(
        run(binary("qorda-page") + " " + (PrivateMachine::root() / "none.js").string(), PrivateMachine::root() / "none")
            .status,
        2);
}

// A page waits between status polls: sleep(ms) pauses for that long; nothing for a non-positive or
// non-numeric value.
TEST_F(ControlRegistration, PageHostSleeps) {
    auto started = std::chrono::steady_clock::now();
    // The 290 ms bound leaves slack for clock rounding; only sleep(300) has to last.
    RunResult r = page("var t = Date.now(); sleep(300); sleep(-5); sleep('x'); print(Date.now() - t >= 290);");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "true\n");
    // The steady clock measured here confirms the pause from outside the page process.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

TEST_F(ControlRegistration, PageHostRefusesControlsNotSafeForScripting) {
    // Only the scripting category is removed, so creation is refused with E_ACCESSDENIED although
    // the class is still registered.
    ASSERT_TRUE(reg::deleteKeyTree(reg::Hive::ClassesRoot,
                                   std::string("CLSID\\") + kClsid + "\\Implemented Categories\\" + kSafeForScripting));
    RunResult r = page("new ActiveXObject('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1');");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("E_ACCESSDENIED"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not marked safe for scripting"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace launcher_tests

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new launcher_tests::PrivateMachine);
    return RUN_ALL_TESTS();
}

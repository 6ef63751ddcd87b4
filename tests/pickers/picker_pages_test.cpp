// The two selection controls as pages use them: registered by qorda-regsvr, created by ProgID in
// qorda-page, without a window and placed in a page window with scripted picks.
#include <gtest/gtest.h>

#include "picker_test_env.h"
#include "pickers/filesel/file_selection_presenter.h"
#include "pickers/dirpicker/dirpicker_presenter.h"
#include "platform/controls/creation.h"
#include "platform/controls/guid.h"
#include "platform/controls/registration.h"
#include "platform/registry/registry.h"

namespace picker_tests {
namespace {

namespace pc = platform::controls;
namespace reg = platform::registry;

// ProgIDs that pages pass to ActiveXObject. The registration test checks that each one resolves to
// a fixed class ID, so a change here must match what the modules register.
constexpr const char* kFilePicker = "BULKUPFILESELECTION.BulkupFileSelectionCtrl.1";
constexpr const char* kFolderPicker = "DIRPICKER.DirpickerCtrl.1";

// Fixture shared by every page test. It registers both picker modules, writes a mount table with
// one removable disk, and points the UI journal and the UI script at files under the test root.
// Each test then runs one page program through page().
class PickerPages : public PickerTest {
protected:
    void SetUp() override {
        PickerTest::SetUp();
        // Each module is registered by running qorda-regsvr with the module's path. A nonzero
        // status stops the test and shows the tool's output, because every ProgID lookup after it
        // depends on this registration.
        for (const char* module : {"libBulkupFileSelection.so", "libDirpicker.so"}) {
            const auto r = test_support::runProgram({binary("qorda-regsvr"), binary(module)});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
        // The drives: one "removable disk" at a folder of the test.
        usb_ = drive("usb");
        // The table lists one device, mounted at the usb drive folder with file system vfat. The
        // tests expect this folder to be the only drive, and it appears as a removable disk.
        const std::string table = (root() / "mounts").string();
        std::ofstream(table) << "/dev/qorda-test-disk " << usb_ << " vfat rw 0 0\n";
        setEnv("QORDA_MOUNT_TABLE", table);
        setEnv("QORDA_UI_JOURNAL", (root() / "journal").string());
        setEnv("QORDA_UI_SCRIPT", (root() / "script").string());
        // The offscreen Qt platform and unset display variables let window pages run without a
        // display.
        setEnv("QT_QPA_PLATFORM", "offscreen");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    // Writes uiScript to the file named by QORDA_UI_SCRIPT and the page to page.js, then runs
    // qorda-page with a 30 second limit. With window set, --window is added and the control gets a
    // real panel. The default empty script holds no picks.
    test_support::ProgramRun page(const std::string& script, bool window = false, const std::string& uiScript = "") {
        std::ofstream(root() / "script") << uiScript;
        const fs::path file = root() / "page.js";
        std::ofstream(file) << script;
        std::vector<std::string> command = {binary("qorda-page")};
        if (window) command.push_back("--window");
        command.push_back(file.string());
        return test_support::runProgram(command, {.limit = std::chrono::seconds(30)});
    }
    std::string journal() const { return readText(root() / "journal"); }
    // With unescape set, the paths come back decoded. The window test compares the escaped
    // "a&#32;b.txt" printed by the page with the decoded "a b.txt" read here.
    std::vector<std::string> fileList(bool unescape) const {
        return transfer::readFileList(parameterFile(), transfer::kSectionFileList, unescape);
    }
    // Reads a value under the pickers' key in the current-user hive. Tests compare the result as a
    // std::optional, so a stored empty string counts as a value.
    static std::optional<std::string> userValue(const char* name) {
        return reg::getString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey, name);
    }

    std::string usb_;
};

// The first statement of every page: the control, created by ProgID, in variable c.
std::string create(const char* progId) { return std::string("var c = new ActiveXObject(\"") + progId + "\");\n"; }

// For each control, checks four things: the ProgID resolves to the expected class ID, the class is
// in both script-related categories, and the default value of the type library's 1.0 key holds the
// library name. After the loop, each dispatch interface is checked to be registered under its
// name.
TEST_F(PickerPages, RegisteredWithTheirIdentitiesAndSafeForScripting) {
    struct Case {
        const char* progId;
        const char* clsid;
        const char* typeLib;
        const char* typeLibName;
    } cases[] = {
        {kFilePicker, "{76B8D623-492B-44BB-A028-DC4D9C5A738F}", "{4DC79EEC-1C01-4474-99BF-9FE710780BD9}",
         "BULKUPFILESELECTIONLib"},
        {kFolderPicker, "{A6371F74-9DB0-43CD-BCA6-5890E5E4A87D}", "{33F2B0F9-AE79-4A49-AE82-FCD842DFD9FB}",
         "DIRPICKERLib"},
    };
    for (const Case& c : cases) {
        pc::Guid clsid;
        ASSERT_EQ(pc::classIdFromProgId(c.progId, clsid), pc::S_OK) << c.progId;
        EXPECT_EQ(pc::formatGuid(clsid), c.clsid);
        EXPECT_TRUE(pc::classImplementsCategory(clsid, pc::CATID_SafeForScripting));
        EXPECT_TRUE(pc::classImplementsCategory(clsid, pc::CATID_SafeForInitializing));
        EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, std::string("TypeLib\\") + c.typeLib + "\\1.0", ""),
                  std::optional<std::string>(c.typeLibName));
    }
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "Interface\\{199E8D81-B091-487F-AAC6-6214FBAC1CED}", ""),
              std::optional<std::string>("_DBulkupFileSelection"));
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "Interface\\{8654CB4F-22ED-4CAD-BE39-1769D22D4DD6}", ""),
              std::optional<std::string>("_DDirpicker"));
}

// Without --window the file picker has no panel. The list is pre-filled with /old/one.txt and a
// remembered folder is set, to show that Commit with nothing picked returns 0 and empties the
// stored list, while the remembered folder is kept.
TEST_F(PickerPages, FilePickerMembersWithoutAWindow) {
    transfer::writeFileList(parameterFile(), transfer::kSectionFileList, {"/old/one.txt"});
    ASSERT_TRUE(
        reg::setString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey, pickers::kFilePickerLastPathValue, usb_));
    const auto r = page(create(kFilePicker) +
                        "print(c.ReadyState, c.BackgroundColor, c.BackColor);\n"
                        "c.BackColor = 0x00FF00; print(c.BackgroundColor);\n"
                        "c.BackgroundColor = 0x0000FF; print(c.BackgroundColor);\n"
                        "c.SetText(1, 'Folders'); c.SetText(4, 'ignored'); c.SetText(2, null);\n"
                        "print(c.Commit(), '[' + c.GetFileList() + ']');\n"
                        "print(c.invoke(2), c.invoke(4));\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Output traced line by line. ReadyState is 4, then the two default colours. Setting BackColor
    // to 0x00FF00 reads back through BackgroundColor as 65280, so both names set one colour.
    // Setting 0x0000FF reads back as 255. Commit gives 0 with an empty list in brackets. invoke(2)
    // prints 0 and invoke(4) prints nothing after the space.
    EXPECT_EQ(r.out, "4 16777215 2147483653\n65280\n255\n0 []\n0 \n");
    EXPECT_TRUE(fileList(false).empty());
    EXPECT_EQ(userValue(pickers::kFilePickerLastPathValue), usb_)
        << "no panel, no folder shown: the remembered one stays";
}

TEST_F(PickerPages, FolderPickerWithoutAWindowReturnsAndStoresAnEmptyFolder) {
    const auto r = page(create(kFolderPicker) + "print(c.ReadyState, '[' + c.GetSelectedFolder() + ']');\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 []\n");
    // The stored value is an empty string, not a missing value.
    EXPECT_EQ(userValue(pickers::kDirpickerLastPathValue), std::optional<std::string>(""));
}

TEST_F(PickerPages, WindowPagePicksTwoFilesThroughTheScriptAndCommitsThem) {
    makeFile(usb_ + "/Data/a b.txt", 10);
    makeFile(usb_ + "/Data/skip.txt", 10);
    makeFile(usb_ + "/Scans/scan.pdf", 4096);
    const std::string script = create(kFilePicker) +
                               "c.SetText(3, 'To send');\n"
                               "page.place(c, 0, 0, 640, 360);\n"
                               "page.button('Send', function () {\n"
                               "    print('committed', c.Commit());\n"
                               "    print(c.GetFileList());\n"
                               "    page.close();\n"
                               "});\n";
    // One action per line: either a button name, or a widget name, a colon and an item text.
    // Traced: UnselectFile is pressed while the selection is still empty. Data is opened, "a
    // b.txt" is marked and SelectFile adds it. Scans is opened and SelectAllFiles adds scan.pdf.
    // skip.txt is never picked. Send runs the page's handler.
    const std::string picks =
        "UnselectFile\n"
        "FoldersTreeView:" +
        usb_ +
        "/Data\n"
        "AllFilesList:a b.txt\n"
        "SelectFile\n"
        "FoldersTreeView:" +
        usb_ +
        "/Scans\n"
        "SelectAllFiles\n"
        "Send\n"
        "never-read\n";
    const auto r = page(script, true, picks);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string escaped = transfer::escapePath(usb_);
    // Commit prints 1 once files are stored. GetFileList joins the escaped paths with "|". The
    // space in "a b.txt" comes out as "&#32;", and the drive part goes through
    // transfer::escapePath as well.
    EXPECT_EQ(r.out, "committed 1\n" + escaped + "/Data/a&#32;b.txt|" + escaped + "/Scans/scan.pdf\n");
    EXPECT_EQ(fileList(true), (std::vector<std::string>{usb_ + "/Data/a b.txt", usb_ + "/Scans/scan.pdf"}));
    // The remembered folder is the last one shown, Scans, not Data.
    EXPECT_EQ(userValue(pickers::kFilePickerLastPathValue), usb_ + "/Scans");
    // Journal lines are tab separated and matched whole, so the last field must match exactly. The
    // early UnselectFile press is journalled as disabled, because nothing was selected yet.
    EXPECT_NE(journal().find("press\tpage\tUnselectFile\t0x0\tdisabled\n"), std::string::npos) << journal();
    EXPECT_NE(journal().find("press\tpage\tAllFilesList:a b.txt\t0x0\tpressed\n"), std::string::npos) << journal();
    EXPECT_NE(journal().find("press\tpage\tSend\t0x0\tpressed\n"), std::string::npos) << journal();
    // Script lines are taken out of the file as they are read. "never-read" is still there because
    // page.close() in the Send handler ends the page first.
    EXPECT_EQ(readText(root() / "script"), "never-read\n") << "the page ended with its close";
}

// The folder picker reaches a dot-folder through the tree. OK prints that folder and stores it as
// the remembered path.
TEST_F(PickerPages, WindowPageFolderPickerShowsAndReturnsAHiddenFolder) {
    fs::create_directories(usb_ + "/.private/keys");
    const std::string script = create(kFolderPicker) +
                               "page.place(c, 10, 10, 300, 400);\n"
                               "page.button('OK', function () { print(c.GetSelectedFolder()); page.close(); });\n";
    const auto r = page(script, true, "FoldersTreeView:" + usb_ + "/.private/keys\nOK\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, usb_ + "/.private/keys\n");
    EXPECT_EQ(userValue(pickers::kDirpickerLastPathValue), usb_ + "/.private/keys");
}

}  // namespace
}  // namespace picker_tests

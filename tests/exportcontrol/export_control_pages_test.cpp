// The counterparties export control driven as a page drives it: page scripts run by qorda-page (a
// real process) against the registered module, with a private workstation and fixture databases.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "golden_fixture.h"
#include "platform/registry/registry.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// The ProgID every page script passes to new ActiveXObject, and the key under which registration
// must file the CLSID checked below.
constexpr const char* kProgId = "ExportQordaCounterpartiesActiveX.ExportQordaCounterparties";
constexpr const char* kClsid = "{EBFA7273-224B-4432-82CE-B1294F0D0960}";

// Builds paths of the built programs and modules under the folder the build passes in as
// QORDA_BIN_DIR.
std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

// Reads the whole file as bytes; a missing file gives an empty string because the failed stream
// yields no characters.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class ExportControlPages : public ::testing::Test {
protected:
    // Each test gets its own folder from mkdtemp, and the variables below point the machine and
    // user registry folders, the temporary and runtime folders and the UI journal into it. Earlier
    // values are kept in saved_ so TearDown can restore or unset them.
    void SetUp() override {
        char pattern[] = "/tmp/qorda-exportcontrol-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* sub : {"machine", "user", "tmp", "run"}) fs::create_directories(root_ / sub);
        for (const auto& [name, value] :
             std::map<std::string, std::string>{{"QORDA_MACHINE_DIR", (root_ / "machine").string()},
                                                {"QORDA_USER_DIR", (root_ / "user").string()},
                                                {"TMPDIR", (root_ / "tmp").string()},
                                                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                                                {"QORDA_UI_JOURNAL", (root_ / "journal").string()}}) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // Registration runs only after the variables are set, so the registry entries it writes
        // land in this test's private machine folder. A non-zero exit fails the setup.
        ASSERT_EQ(std::system(
                      (binary("qorda-regsvr") + " " + binary("libExportQordaCounterpartiesActiveX.so") + " >/dev/null")
                          .c_str()),
                  0);
        // Kept with a trailing slash because ExportPath appends the file name directly.
        tmp_ = (root_ / "tmp").string() + "/";
    }
    // Restores every variable that SetUp or SetEnv changed, unsetting those that had no value,
    // then removes the private folder. The error_code overload keeps a failed removal from
    // throwing.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs a page script; each line it prints is "name=<JSON value>".
    std::map<std::string, std::string> Page(const std::string& body) {
        // Every script begins by creating the control as x and defining show, so test bodies only
        // call members of x and show their results.
        const fs::path script = root_ / "page.js";
        writeText(script, "var x = new ActiveXObject(\"" + std::string(kProgId) +
                              "\");\n"
                              "function show(name, value) { print(name + '=' + JSON.stringify(value)); }\n" +
                              body);
        const fs::path out = root_ / "page.out";
        const fs::path err = root_ / "page.err";
        // The command runs through the shell with stdout and stderr sent to files. An abnormal or
        // non-zero exit fails the test and prints the error text.
        int status = std::system(
            (binary("qorda-page") + " " + script.string() + " >" + out.string() + " 2>" + err.string()).c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(err);
        std::map<std::string, std::string> values;
        std::istringstream lines(readText(out));
        // Each line is split at its first '=', so JSON values that contain '=' stay whole. Lines
        // without '=' are skipped, and a repeated name keeps its last value.
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    // Creates the folder and any parents under the private root and returns its path, so nested
    // names such as "disk/golden" work.
    std::string Folder(const std::string& name) {
        fs::create_directories(root_ / name);
        return (root_ / name).string();
    }
    // The single file name every export writes to, in the redirected temporary folder.
    std::string ExportPath() const { return tmp_ + "Orvalis_Benef.xml"; }
    // Changes a variable for this test only (nothing: unset).
    void SetEnv(const std::string& name, const std::optional<std::string>& value) {
        // Only the first change of a variable is saved, so TearDown puts back the value from
        // before the test rather than one set earlier in it.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

    fs::path root_;
    std::string tmp_;
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(ExportControlPages, ExportFromDirReadsBothDatabasesLzvFirst) {
    const std::string data = Folder("data");
    counterparties_test::WriteGoldenFixture(data);
    // The same folder with and without a trailing slash must give the same path.
    auto values = Page("show('path', x.ExportCounterpartiesFromDir(" + quoted(data) +
                       "));\n"
                       "show('withSlash', x.ExportCounterpartiesFromDir(" +
                       quoted(data + "/") + "));\n");
    EXPECT_EQ(values["path"], quoted(ExportPath()));
    EXPECT_EQ(values["withSlash"], quoted(ExportPath()));
    // The golden file holds the LZV counterparties of the folder, then its RFT ones.
    EXPECT_EQ(readText(ExportPath()), readText(counterparties_test::GoldenFilePath()));
    // Exactly one entry in the temporary folder: the export leaves nothing else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()), 1);
}

TEST_F(ExportControlPages, TwoExportsGiveTheSamePathAndNothingToExportGivesAnEmptyStringAndNoFile) {
    const std::string first = Folder("first");
    const std::string second = Folder("second");
    const std::string empty = Folder("empty");
    zdb_fixtures::WriteRftDatabase(first, {{.alias = "FIRST", .accountCountry = "US", .account = "1"}});
    zdb_fixtures::WriteRftDatabase(second, {{.alias = "SECOND", .accountCountry = "US", .account = "2"}});
    // Two exports in one page return the same path, and the second replaces the first one's
    // content.
    auto values = Page("var one = x.ExportCounterpartiesFromDir(" + quoted(first) +
                       ");\n"
                       "var two = x.ExportCounterpartiesFromDir(" +
                       quoted(second) +
                       ");\n"
                       "show('same', one === two);\nshow('two', two);\n");
    EXPECT_EQ(values["same"], "true");
    EXPECT_EQ(values["two"], quoted(ExportPath()));
    const std::string xml = readText(ExportPath());
    EXPECT_EQ(xml.find("FIRST"), std::string::npos);
    EXPECT_NE(xml.find("<Alias>SECOND</Alias>"), std::string::npos);

    // An empty folder, a folder that does not exist and a null argument each return an empty
    // string.
    values = Page("show('empty', x.ExportCounterpartiesFromDir(" + quoted(empty) +
                  "));\n"
                  "show('missing', x.ExportCounterpartiesFromDir(" +
                  quoted(empty + "/nowhere") +
                  "));\n"
                  "show('none', x.ExportCounterpartiesFromDir(null));\n");
    EXPECT_EQ(values["empty"], "\"\"");
    EXPECT_EQ(values["missing"], "\"\"");
    EXPECT_EQ(values["none"], "\"\"");
    EXPECT_TRUE(fs::is_empty(tmp_));  // the earlier file went with the failed export
}

TEST_F(ExportControlPages, ExportFromAnyDirShowsTheSearchFormAndExportsTheTickedFolders) {
    const std::string disk = Folder("disk");
    counterparties_test::WriteGoldenFixture(Folder("disk/golden"));
    zdb_fixtures::WriteRftDatabase(Folder("disk/other"), {{.alias = "OTHER", .accountCountry = "US", .account = "1"}});
    // A mount table in the usual line format, holding a pseudo filesystem and one disk whose mount
    // point is the disk folder; QORDA_MOUNT_TABLE points the control at this file.
    writeText(root_ / "mounts", "proc /proc proc rw 0 0\n/dev/test " + disk + " ext4 rw 0 0\n");
    SetEnv("QORDA_MOUNT_TABLE", (root_ / "mounts").string());
    SetEnv("QORDA_UI_SCRIPT", (root_ / "script").string());
    SetEnv("DISPLAY", std::nullopt);  // the form shows offscreen
    SetEnv("WAYLAND_DISPLAY", std::nullopt);
    // The font library Qt uses keeps a cache it never frees (seen by leak-checking builds).
    writeText(root_ / "lsan-suppressions", "leak:libfontconfig.so\n");
    SetEnv("LSAN_OPTIONS", "suppressions=" + (root_ / "lsan-suppressions").string());

    // Rows: golden LZV, golden RFT, other RFT. The script ticks the golden folder's two rows.
    writeText(root_ / "script", "Check1\nCheck0\nToolButtonGo\n");
    // Each line of the UI script is one press, used in order: tick row 1, tick row 0, then Go.
    auto values = Page("show('path', x.ExportCounterpartiesFromAnyDir('fr'));\n");
    EXPECT_EQ(values["path"], quoted(ExportPath()));
    EXPECT_EQ(readText(ExportPath()), readText(counterparties_test::GoldenFilePath()));
    const std::string journal = readText(root_ / "journal");
    // Passing 'fr' gives the form a French title, which the journal records with the form's name.
    EXPECT_NE(journal.find("dialog\tBases de données disponibles\tFormDirpicker"), std::string::npos) << journal;

    // Go with nothing ticked, or the form closed: nothing exported.
    writeText(root_ / "script", "ToolButtonGo\n");
    // Only Go is pressed, with no row ticked, so the call returns an empty string and writes no
    // file.
    values = Page("show('path', x.ExportCounterpartiesFromAnyDir('EN'));\n");
    EXPECT_EQ(values["path"], "\"\"");
    EXPECT_FALSE(fs::exists(ExportPath()));
}

TEST_F(ExportControlPages, CurrentDatabaseLocationFromTheRegistry) {
    // GetCurrentDBLocalisation is read as a property, without parentheses; with no registry value
    // it yields an empty string.
    auto values = Page("show('without', x.GetCurrentDBLocalisation);\n");
    EXPECT_EQ(values["without"], "\"\"");
    // The empty value name sets the key's default value, and the control appends /MCCWIN/DAT to
    // it.
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, "Software\\Omikron\\Multicash\\BasisPfad", "", "/opt/mc"));
    values = Page("show('with', x.GetCurrentDBLocalisation);\n");
    EXPECT_EQ(values["with"], quoted("/opt/mc/MCCWIN/DAT"));  // not tested for existence
}

TEST_F(ExportControlPages, FormPropertiesReadAndWrittenAndReadOnlyOnesRefused) {
    // Readable properties show their defaults and writable ones keep what was assigned. Assigning
    // to Active or to a method throws, and the catch shows the error's hresult.
    auto values = Page(
        "show('caption', x.Caption); x.Caption = 'Export'; show('newCaption', x.Caption);\n"
        "show('visible', x.Visible); x.Visible = false; show('hidden', x.Visible);\n"
        "show('ppi', x.PixelsPerInch); show('color', x.Color); show('enabled', x.Enabled);\n"
        "show('border', x.AxBorderStyle); x.AxBorderStyle = 3; show('raised', x.AxBorderStyle);\n"
        "show('active', x.Active); show('docked', x.VisibleDockClientCount);\n"
        "try { x.Active = true; show('activeSet', 'accepted'); } catch (e) { show('activeSet', e.hresult); }\n"
        "try { x.ExportCounterpartiesFromDir = 'x'; show('putFn', 'accepted'); } catch (e) { show('putFn', e.hresult); "
        "}\n");
    EXPECT_EQ(values["caption"], "\"ExportQordaCounterparties\"");
    EXPECT_EQ(values["newCaption"], "\"Export\"");
    EXPECT_EQ(values["visible"], "true");
    EXPECT_EQ(values["hidden"], "false");
    EXPECT_EQ(values["ppi"], "96");
    EXPECT_EQ(values["color"], std::to_string(0x8000000Fu));
    EXPECT_EQ(values["enabled"], "true");
    EXPECT_EQ(values["border"], "0");
    EXPECT_EQ(values["raised"], "3");
    EXPECT_EQ(values["active"], "false");
    EXPECT_EQ(values["docked"], "0");
    EXPECT_EQ(values["activeSet"], "\"0x80020003\"");  // DISP_E_MEMBERNOTFOUND
    EXPECT_EQ(values["putFn"], "\"0x80020003\"");
}

TEST_F(ExportControlPages, RegisteredWithItsIdentifiersAndFlags) {
    // These keys must have been written under the classes root by the registration run in SetUp.
    const std::string classKey = std::string("CLSID\\") + kClsid;
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, std::string(kProgId) + "\\CLSID", ""), kClsid);
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, classKey + "\\MiscStatus\\1", ""), "73728");  // 0x12000
    // The bitmap entry holds the module path followed by a resource index, so only its end is
    // compared.
    std::optional<std::string> bitmap = reg::getString(reg::Hive::ClassesRoot, classKey + "\\ToolboxBitmap32", "");
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->ends_with("libExportQordaCounterpartiesActiveX.so, 1")) << *bitmap;
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, classKey + "\\TypeLib", ""),
              "{813AFBF3-E5C1-4E36-AC8C-1D1CB95A2445}");
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "Interface\\{201E302A-F891-43DB-99D4-26E5B38D7774}", ""),
              "IExportQordaCounterparties");
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "Interface\\{5ACDA232-CABA-4862-B1F5-75F6985DBD96}", ""),
              "IExportQordaCounterpartiesEvents");
    // No Licensed subkey may be written for the class.
    EXPECT_FALSE(reg::keyExists(reg::Hive::ClassesRoot, classKey + "\\Licensed"));
}

}  // namespace

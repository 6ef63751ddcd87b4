// The configuration checker driven as a page drives it: page scripts run by qorda-page (a real
// process) against the registered module, with the registry of a private workstation.
#include <gtest/gtest.h>

#include <sys/utsname.h>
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

#include "platform/controls/guid.h"
#include "platform/controls/registration.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace pc = platform::controls;

// The ProgID each page script passes to ActiveXObject; it resolves only because the global
// environment registered the module before any test runs.
constexpr const char* kProgId = "QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1";
// This key and the next two are the registry locations the checker reads under LocalMachine; SetUp
// deletes all three so no value carries over from one test to the next.
constexpr const char* kSuite = "Software\\Orvalis";
constexpr const char* kBrowser = "Software\\Microsoft\\Internet Explorer";
constexpr const char* kAddIns = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

// These two add-in identifiers become subkeys of kAddIns and get classes under
// Software\Classes\ClsId; SetUp deletes both class keys as well, since they live outside kAddIns.
const std::string kFirstAddIn = "{AAAA0001-0000-0000-0000-000000000001}";
const std::string kSecondAddIn = "{AAAA0002-0000-0000-0000-000000000002}";

// QORDA_BIN_DIR must be defined when this file is compiled; every program and library the tests
// start is taken from that folder.
std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

// Reads every byte unchanged; a file that cannot be opened leaves the stream failed, the iterator
// range empty and the result "".
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode keeps CR, NUL and high bytes exactly as given; any previous content is replaced, and
// the temporary stream is flushed and closed at the end of the statement.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A JavaScript (and JSON) string literal of a text.
std::string quoted(const std::string& text) {
    // Only quote, backslash, LF and CR are escaped; every other byte, UTF-8 included, is copied as
    // is. For example a"b becomes "a\"b". Expected values built this way are compared as text with
    // what show prints through JSON.stringify.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// A private workstation for the whole program: hives, temporary and runtime folders; the module
// registered once, as an installer does.
class PrivateWorkstation : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/qorda-configchecker-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The four folders back the two registry hives, temporary files and runtime files. The
        // variables set next are inherited by every process std::system starts, so qorda-regsvr
        // and qorda-page use the same private registry as this process.
        for (const char* sub : {"machine", "user", "tmp", "run"}) fs::create_directories(root_ / sub);
        ::setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ::setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        // Pages run without a display here.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // Registration runs only after the variables are set, so it writes into the private hives.
        // Its output is discarded and a nonzero status stops the set-up.
        ASSERT_EQ(
            std::system((binary("qorda-regsvr") + " " + binary("libQordaConfigChecker.so") + " >/dev/null").c_str()),
            0);
        // The static copy is what fixtures and tests use; it is assigned only after registration
        // succeeded, so it stays empty if an earlier assertion ended SetUp.
        root = root_;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    static inline fs::path root;

private:
    fs::path root_;
};

// Registering the environment during static initialization makes it run before every test of this
// program; gtest takes ownership of the object.
const auto* const kWorkstation = ::testing::AddGlobalTestEnvironment(new PrivateWorkstation);

class ConfigCheckerPages : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts from a workstation without the suite's, browser's and add-ins' keys
        // (the add-ins' classes go with them; the control's own class stays registered).
        for (const std::string& key :
             {std::string(kSuite), std::string(kBrowser), std::string(kAddIns),
              "Software\\Classes\\ClsId\\" + kFirstAddIn, "Software\\Classes\\ClsId\\" + kSecondAddIn})
            reg::deleteKeyTree(reg::Hive::LocalMachine, key);
    }

    // Runs a page script; each line it prints is "name=<JSON value>".
    std::map<std::string, std::string> answers(const std::string& body) {
        // The script and output files have fixed names and are overwritten on each call, so calls
        // must not overlap.
        const fs::path script = PrivateWorkstation::root / "page.js";
        // The prefix creates the control and defines show, so a body only calls show(name, value);
        // print is a function qorda-page provides.
        writeText(script, "var checker = new ActiveXObject(\"" + std::string(kProgId) +
                              "\");\n"
                              "function show(name, value) { print(name + '=' + JSON.stringify(value)); }\n" +
                              body);
        const fs::path out = PrivateWorkstation::root / "page.out";
        const fs::path err = PrivateWorkstation::root / "page.err";
        // Standard output and standard error go to separate files; the error text becomes the
        // failure message.
        int status = std::system(
            (binary("qorda-page") + " " + script.string() + " >" + out.string() + " 2>" + err.string()).c_str());
        // EXPECT and not ASSERT: output is still parsed and compared, so a failing page also
        // reports which answers were wrong.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(err);
        std::map<std::string, std::string> values;
        std::istringstream lines(readText(out));
        std::string line;
        while (std::getline(lines, line)) {
            // The split is at the first '=' because a JSON value may itself contain '='. For
            // example v=["a=b",""] gives key v and value ["a=b",""]. Lines without '=' are ignored
            // and a repeated name keeps its last value.
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    static void setMachine(const std::string& key, const std::string& name, const std::string& value) {
        // A fatal assertion here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, key, name, value));
    }
};

// Every method, called by name, on a workstation where the suite, the browser and two add-ins are
// registered.
TEST_F(ConfigCheckerPages, AnswersEveryQuestionOfASetUpWorkstation) {
    const fs::path log = PrivateWorkstation::root / "setup.log";
    const char logText[] = "=== Logging started ===\r\nInstalled Qorda\r\n\0after the end";
    // sizeof logText - 1 drops only the implicit terminator, so the embedded NUL and the text
    // after it are written; the expected log ends at the NUL and has CR LF turned into LF.
    writeText(log, std::string(logText, sizeof logText - 1));
    // The suite's values as the set-up program registers them, and the rest as Windows has them.
    ASSERT_EQ(std::system((binary("qorda-setup") + " --environment Certification --setup-log " + log.string() +
                           " --suite-version 2.5.0.13")
                              .c_str()),
              0);
    // Both values are set so the expectations check that svcVersion is used in preference to
    // Version.
    setMachine(kBrowser, "svcVersion", "11.0.9600.19036 (winblue_ltsb.180423-1300)");
    setMachine(kBrowser, "Version", "9.11.9600.19036");
    const std::string first = kFirstAddIn;
    const std::string second = kSecondAddIn;
    ASSERT_TRUE(reg::createKey(reg::Hive::LocalMachine, std::string(kAddIns) + "\\" + first));
    ASSERT_TRUE(reg::createKey(reg::Hive::LocalMachine, std::string(kAddIns) + "\\" + second));
    setMachine("Software\\Classes\\ClsId\\" + first, "", "Signing Helper");
    setMachine("Software\\Classes\\ClsId\\" + first + "\\InprocServer32", "", "/opt/helper/libhelper.so");
    // With no InprocServer32 key, this add-in adds a name to GetBrowserPluginsNames but no path to
    // GetBrowserPlugins.
    setMachine("Software\\Classes\\ClsId\\" + second, "", "Toolbar");  // no module path

    // Each show prints one line. The five CheckEnvironment calls share one array line: the
    // registered "Certification" matches in either case, while other text, "" and null give 0.
    auto a = answers(
        "show('MSIPackageFileVersion', checker.MSIPackageFileVersion());\n"
        "show('GetOSVersion', checker.GetOSVersion());\n"
        "show('GetBrowserName', checker.GetBrowserName());\n"
        "show('GetSPVersion', checker.GetSPVersion());\n"
        "show('GetScrWidth', checker.GetScrWidth());\n"
        "show('GetScrHeight', checker.GetScrHeight());\n"
        "show('GetColorDepth', checker.GetColorDepth());\n"
        "show('GetPhysMem', checker.GetPhysMem());\n"
        "show('GetMSIVersion', checker.GetMSIVersion());\n"
        "show('GetLogContent', checker.GetLogContent());\n"
        "show('CheckEnvironment', [checker.CheckEnvironment('certification'), "
        "checker.CheckEnvironment('CERTIFICATION'),"
        " checker.CheckEnvironment('production'), checker.CheckEnvironment(''), checker.CheckEnvironment(null)]);\n"
        "show('GetBrowserVersion', checker.GetBrowserVersion());\n"
        "show('GetBrowserSP', checker.GetBrowserSP());\n"
        "show('IsBrowserHighEncrypt', checker.IsBrowserHighEncrypt());\n"
        "show('GetBrowserPlugins', checker.GetBrowserPlugins());\n"
        "show('GetBrowserPluginsNames', checker.GetBrowserPluginsNames());\n"
        "show('GetBrowserPluginVersion', checker.GetBrowserPluginVersion('/no/such/module.so'));\n");

    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    int major = 0, minor = 0;
    // The expected GetOSVersion is major * 100 + minor of the kernel release; for example release
    // 6.8.0 gives 608. sscanf must read both numbers.
    ASSERT_EQ(std::sscanf(system.release, "%d.%d", &major, &minor), 2);
    // Physical memory in MiB: the product is taken in unsigned 64-bit and shifted right by 20. For
    // example 4194304 pages of 4096 bytes give 16384.
    const long memory = static_cast<long>((static_cast<unsigned long long>(::sysconf(_SC_PHYS_PAGES)) *
                                           static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE))) >>
                                          20);
    // The expected IsBrowserHighEncrypt depends on libssl.so.3 being present in the multiarch
    // folder named by QORDA_LIBRARY_ARCHITECTURE.
    const bool tlsLibrary = fs::exists(std::string("/usr/lib/") + QORDA_LIBRARY_ARCHITECTURE + "/libssl.so.3");

    // Strings are expected as quoted JSON literals and numbers as bare text. Comparing the whole
    // map means a missing or extra show line also fails.
    const std::map<std::string, std::string> expected = {
        {"MSIPackageFileVersion", quoted("2.5.0.13")},
        {"GetOSVersion", std::to_string(major * 100 + minor)},
        {"GetBrowserName", quoted("qorda-page")},
        {"GetSPVersion", "0"},
        // No display: no screen.
        {"GetScrWidth", "0"},
        {"GetScrHeight", "0"},
        {"GetColorDepth", "0"},
        {"GetPhysMem", std::to_string(memory)},
        {"GetMSIVersion", quoted("2.5.0.13")},
        {"GetLogContent", quoted("=== Logging started ===\nInstalled Qorda\n")},
        {"CheckEnvironment", "[1,1,0,0,0]"},
        // svcVersion wins over Version; the blank before the parenthesis stays.
        {"GetBrowserVersion", quoted("11.0.9600.19036 ")},
        {"GetBrowserSP", quoted("(winblue_ltsb.180423-1300)")},
        {"IsBrowserHighEncrypt", tlsLibrary ? "1" : "0"},
        {"GetBrowserPlugins", quoted("/opt/helper/libhelper.so")},
        {"GetBrowserPluginsNames", quoted("Signing Helper|Toolbar")},
        {"GetBrowserPluginVersion", quoted("")},
    };
    EXPECT_EQ(a, expected);
}

// SetUp left none of the keys, so each string method answers "" and CheckEnvironment answers 0
// even for an empty argument.
TEST_F(ConfigCheckerPages, WorkstationWithoutTheSuiteOrBrowserKeys) {
    auto a = answers(
        "show('strings', [checker.MSIPackageFileVersion(), checker.GetMSIVersion(), checker.GetLogContent(),"
        " checker.GetBrowserVersion(), checker.GetBrowserSP(), checker.GetBrowserPlugins(), "
        "checker.GetBrowserPluginsNames()]);\n"
        // A missing "system" value is not taken for "prod".
        "show('environments', [checker.CheckEnvironment('prod'), checker.CheckEnvironment(''), "
        "checker.CheckEnvironment('x')]);\n");
    EXPECT_EQ(a["strings"], R"(["","","","","","",""])");
    EXPECT_EQ(a["environments"], "[0,0,0]");
}

TEST_F(ConfigCheckerPages, BrowserVersionTexts) {
    struct Case {
        std::optional<std::string> svcVersion;
        std::optional<std::string> version;
        std::string expected;  // [version, service pack]
    };
    // svcVersion, when present even as "", decides alone; Version is used only without it. The
    // text is split at its first "(": the part before it, blank included, is the version, and the
    // rest, with any inner parentheses, is the service pack. "(build tag only)" therefore gives an
    // empty version.
    const Case cases[] = {
        {std::nullopt, "9.0.8112.16421", R"x(["9.0.8112.16421",""])x"},
        {std::nullopt, "8.0.6001.18702 (longhorn_ie8_rtm(wmbla).090308-0339)",
         R"x(["8.0.6001.18702 ","(longhorn_ie8_rtm(wmbla).090308-0339)"])x"},
        {"(build tag only)", "9.0", R"x(["","(build tag only)"])x"},
        // An empty svcVersion is a value that was read.
        {"", "9.0", R"x(["",""])x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The key is deleted on each pass so a value written for one case cannot reach the next.
        reg::deleteKeyTree(reg::Hive::LocalMachine, kBrowser);
        if (c.svcVersion) setMachine(kBrowser, "svcVersion", *c.svcVersion);
        if (c.version) setMachine(kBrowser, "Version", *c.version);
        // Each case starts a new qorda-page process, which reads the registry as it is at that
        // moment.
        EXPECT_EQ(answers("show('v', [checker.GetBrowserVersion(), checker.GetBrowserSP()]);\n")["v"], c.expected);
    }
}

TEST_F(ConfigCheckerPages, EnvironmentAndInstallerLogEdgeCases) {
    // An empty "system" value matches nothing, not even an empty argument.
    setMachine(kSuite, "system", "");
    // Both calls answer 0, so an empty stored value matches neither an empty argument nor real
    // text.
    EXPECT_EQ(answers("show('e', [checker.CheckEnvironment(''), checker.CheckEnvironment('prod')]);\n")["e"], "[0,0]");

    // A log path that names no file, and a log that is a folder.
    for (const fs::path& log : {PrivateWorkstation::root / "missing.log", PrivateWorkstation::root}) {
        // A path to no file, then the root folder, which is a directory; GetLogContent answers ""
        // for both without failing the page, whose exit status answers checks.
        setMachine(kSuite, "VlmMSI Log", log.string());
        EXPECT_EQ(answers("show('log', checker.GetLogContent());\n")["log"], quoted("")) << log;
    }
}

TEST_F(ConfigCheckerPages, InstallerLogIsReadInTheAnsiCodePage) {
    // Only the ACP value under this key is set or removed; the struct comment names the code page
    // used without it.
    constexpr const char* kCodePageKey = "System\\CurrentControlSet\\Control\\Nls\\CodePage";
    struct Case {
        std::optional<std::string> acp;  // nothing: no "ACP" value (Windows-1252)
        std::string bytes;
        std::string text;  // UTF-8
    };
    // Each case writes the bytes unchanged and expects the UTF-8 text with CR LF turned into LF;
    // the 65001 case keeps its bytes and changes only the line ends.
    const Case cases[] = {
        {std::nullopt, "R\xE9sum\xE9\r\nfin \x80\r\n", "R\xC3\xA9sum\xC3\xA9\nfin \xE2\x82\xAC\n"},
        {"1250", "Za\xBF\xF3\xB3\xE6", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
        {"65001", "R\xC3\xA9sum\xC3\xA9\r\n", "R\xC3\xA9sum\xC3\xA9\n"},
    };
    const fs::path log = PrivateWorkstation::root / "setup.log";
    setMachine(kSuite, "VlmMSI Log", log.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acp.value_or("<none>"));
        // The key is removed first so a case without ACP really has no value.
        reg::deleteKeyTree(reg::Hive::LocalMachine, kCodePageKey);
        if (c.acp) setMachine(kCodePageKey, "ACP", *c.acp);
        writeText(log, c.bytes);
        EXPECT_EQ(answers("show('log', checker.GetLogContent());\n")["log"], quoted(c.text));
    }
    // SetUp does not delete this key, so it is removed here to keep the code page from reaching
    // later tests.
    reg::deleteKeyTree(reg::Hive::LocalMachine, kCodePageKey);
}

TEST_F(ConfigCheckerPages, ModuleVersionsComeFromTheLibraryFileName) {
    // A library installed as distributions install them: a versioned file and a link to it.
    const fs::path folder = PrivateWorkstation::root / "addins";
    fs::create_directories(folder);
    // The content is irrelevant: the expected versions come from file names alone.
    writeText(folder / "libsigner.so.2.4.1", "not really a library");
    // create_symlink fails if the name already exists, so an old link is removed first, for
    // example when tests are repeated in one program.
    fs::remove(folder / "libsigner.so");
    // A relative target, resolved from the link's own folder.
    fs::create_symlink("libsigner.so.2.4.1", folder / "libsigner.so");
    writeText(folder / "libplain.so", "no version in its name");
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    // The previous LD_LIBRARY_PATH, or its absence, is kept so it can be restored; qorda-page
    // inherits the value set next.
    const std::optional<std::string> savedLibraryPath = libraryPath ? std::optional<std::string>(libraryPath)
                                                                    : std::nullopt;
    ::setenv("LD_LIBRARY_PATH", folder.c_str(), 1);

    // Paths are passed through quoted so they are valid JavaScript string literals.
    auto a = answers("show('link', checker.GetBrowserPluginVersion(" + quoted((folder / "libsigner.so").string()) +
                     "));\n"
                     "show('file', checker.GetBrowserPluginVersion(" +
                     quoted((folder / "libsigner.so.2.4.1").string()) +
                     "));\n"
                     "show('plain', checker.GetBrowserPluginVersion(" +
                     quoted((folder / "libplain.so").string()) +
                     "));\n"
                     "show('folder', checker.GetBrowserPluginVersion(" +
                     quoted(folder.string()) +
                     "));\n"
                     "show('none', checker.GetBrowserPluginVersion(null));\n"
                     // A bare name is found as the system finds modules: next to the page host, then in the
                     // library path.
                     "show('host', checker.GetBrowserPluginVersion('libQordaConfigChecker.so'));\n"
                     "show('bare', checker.GetBrowserPluginVersion('libsigner.so'));\n"
                     "show('unknown', checker.GetBrowserPluginVersion('libnosuchmodule.so'));\n");
    // Restored right after the page has run, before the checks, so later tests see the original
    // library path.
    if (savedLibraryPath) ::setenv("LD_LIBRARY_PATH", savedLibraryPath->c_str(), 1);
    else ::unsetenv("LD_LIBRARY_PATH");
    // The link resolves to libsigner.so.2.4.1, so both names give 2.4.1; a name without a version,
    // a folder and null give "".
    EXPECT_EQ(a["link"], quoted("2.4.1"));
    EXPECT_EQ(a["file"], quoted("2.4.1"));
    EXPECT_EQ(a["plain"], quoted(""));
    EXPECT_EQ(a["folder"], quoted(""));
    EXPECT_EQ(a["none"], quoted(""));
    // The host library is found next to qorda-page, but its name has no version; the bare
    // libsigner.so is found through LD_LIBRARY_PATH.
    EXPECT_EQ(a["host"], quoted(""));
    EXPECT_EQ(a["bare"], quoted("2.4.1"));
    EXPECT_EQ(a["unknown"], quoted(""));
}

TEST_F(ConfigCheckerPages, RegisteredAsASafeControlWithItsDispatchIdentifiers) {
    const pc::Guid clsid = pc::guidLiteral("{5272BDA7-9DD8-4B90-8401-FE396E78CC98}");
    // The ProgID's CLSID default value must be exactly the formatted form of this identifier.
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, std::string(kProgId) + "\\CLSID", ""), pc::formatGuid(clsid));
    EXPECT_TRUE(pc::classImplementsCategory(clsid, pc::CATID_SafeForScripting));
    EXPECT_TRUE(pc::classImplementsCategory(clsid, pc::CATID_SafeForInitializing));
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "TypeLib\\{E51659AF-85C3-4C33-9128-9A4D2B26B516}\\1.0", ""),
              "QORDACONFIGCHECKERLib");
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "Interface\\{B55A2663-2961-4F2C-A9F4-B2CE5E80C833}", ""),
              "_DQordaConfigChecker");

    // Members by dispid, in the order of the interface (1 to 17), as a page calls them by number.
    auto a = answers(
        "show('byId', [checker.invoke(2) === checker.GetOSVersion(), checker.invoke(4), checker.invoke(11, 'x'),"
        " checker.invoke(3)]);\n"
        "var failed = '';\n"
        "try { checker.invoke(18); } catch (e) { failed = e.hresult; }\n"
        "show('beyond', failed);\n");
    // invoke(n, ...) calls by dispid, which follows the order of the first test's calls: 2 is
    // GetOSVersion, 4 GetSPVersion, 11 CheckEnvironment (0, as no suite key exists) and 3
    // GetBrowserName.
    EXPECT_EQ(a["byId"], R"([true,0,0,"qorda-page"])");
    // Dispid 18 is one past the 17 members; the caught error's hresult arrives as hexadecimal
    // text.
    EXPECT_EQ(a["beyond"], quoted("0x80020003"));
}

}  // namespace

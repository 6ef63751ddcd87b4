// The Debian packages of this tree, as an administrator meets them: their contents and
// permissions, lintian, and the suite unpacked into a private root with dpkg-deb -x, its
// maintainer scripts run there (DPKG_ROOT) and its programs started from there.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launchers/trust/win_verify_file.h"
#include "platform/registry/registry.h"
#include "support.h"

namespace packaging_tests {
namespace {

namespace reg = platform::registry;

// Every package path, file name and expected dependency below is built from the configured build
// folder and version, so the tests check the packages of the tree they were built with.
const fs::path kBuild = QORDA_BUILD_DIR;
const std::string kVersion = QORDA_VERSION;
// Multiarch library folder, used both for paths inside the library packages and, prefixed with
// root_, for loading the unpacked library.
const std::string kLibraryDir = std::string("/usr/lib/") + QORDA_LIBRARY_ARCHITECTURE;

// packages-manifest.txt: "key: item;item;..." lines written when the tree is configured.
std::map<std::string, std::vector<std::string>> manifest() {
    // Repeated keys append to the same list, and a key the file lacks reads as an empty list
    // wherever the tests use operator[], so its loops simply run zero times.
    std::map<std::string, std::vector<std::string>> entries;
    std::istringstream lines(readText(kBuild / "packages-manifest.txt"));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(": ");
        // Lines without ": " are ignored rather than failing the parse.
        if (colon == std::string::npos) continue;
        std::vector<std::string>& items = entries[line.substr(0, colon)];
        std::string rest = line.substr(colon + 2);
        // Semicolons become spaces so one whitespace split yields the items, which also drops
        // empty items: "controls: a.so;;b.so" gives {"a.so", "b.so"}.
        for (char& c : rest)
            if (c == ';') c = ' ';
        std::istringstream words(rest);
        for (std::string word; words >> word;) items.push_back(word);
    }
    return entries;
}

bool listed(const std::vector<std::string>& items, const std::string& name) {
    return std::find(items.begin(), items.end(), name) != items.end();
}

fs::path debOf(const std::string& package) {
    for (const auto& entry : fs::directory_iterator(kBuild / "packages"))
        if (entry.path().filename().string().rfind(package + "_" + kVersion + "_", 0) == 0) return entry.path();
    return {};
}

struct Entry {
    std::string mode;    // "-rw-r--r--"
    std::string owner;   // "root/root"
    std::string target;  // of a symbolic link
};

// dpkg-deb -c: path (without the leading ".") -> entry.
std::map<std::string, Entry> contentsOf(const fs::path& deb, const fs::path& scratch) {
    // A nonzero status is only recorded, so the parse still runs and later path assertions report
    // what is missing.
    RunResult r = run("dpkg-deb -c " + quoted(deb.string()), scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, Entry> entries;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Entry entry;
        std::string size, date, time, path, arrow;
        // Symbolic links list as "... ./usr/bin/x -> ../lib/qorda/x", so arrow takes "->" and
        // target the link target; for other entries both stay empty.
        fields >> entry.mode >> entry.owner >> size >> date >> time >> path >> arrow >> entry.target;
        // The root entry "./" becomes "." and then "" after substr, which is why the ownership
        // loop accepts an empty path; "./usr/" becomes "/usr".
        if (path.size() > 1 && path.back() == '/') path.pop_back();
        entries[path.substr(1)] = entry;
    }
    return entries;
}

std::string field(const fs::path& deb, const std::string& name, const fs::path& scratch) {
    RunResult r = run("dpkg-deb -f " + quoted(deb.string()) + " " + name, scratch);
    // Returns raw standard output, including its trailing newline; callers only search it with
    // find.
    return r.out;
}

class Packages : public Scratch {
protected:
    void SetUp() override {
        // An ASSERT failure here ends only this SetUp, so derived fixtures check HasFatalFailure
        // before using the packages.
        Scratch::SetUp();
        for (const char* package : {"qorda", "libzephost32-1", "libzephost32-dev"})
            ASSERT_FALSE(debOf(package).empty()) << "no package " << package << " in " << kBuild / "packages";
    }
    // Read once per test object when it is constructed, before SetUp runs.
    std::map<std::string, std::vector<std::string>> manifest_ = manifest();
};

TEST_F(Packages, SuiteHoldsTheDeliverablesWithTheirPermissionsAndNoTestPeers) {
    auto contents = contentsOf(debOf("qorda"), dir());
    std::map<std::string, std::string> expected;  // path -> mode
    for (const std::string& program : manifest_["on-path"]) {
        // Each program on PATH has three entries: the real executable, a /usr/bin link and a
        // compressed man page.
        expected["/usr/lib/qorda/" + program] = "-rwxr-xr-x";
        expected["/usr/bin/" + program] = "lrwxrwxrwx";
        expected["/usr/share/man/man1/" + program + ".1.gz"] = "-rw-r--r--";
        // The link target is relative, so it resolves the same inside the private root used by
        // InstalledSuite.
        EXPECT_EQ(contents["/usr/bin/" + program].target, "../lib/qorda/" + program);
    }
    for (const std::string& program : manifest_["signed"])
        if (listed(manifest_["packaged"], program)) expected["/usr/lib/qorda/" + program] = "-rwxr-xr-x";
    for (const std::string& control : manifest_["controls"]) expected["/usr/lib/qorda/" + control] = "-rw-r--r--";
    expected["/usr/lib/qorda/qorda-pac-eval"] = "-rwxr-xr-x";  // started by the proxy lookup, not on PATH
    // Language catalogs come from the source tree, so a new .lang file is expected in the package
    // without editing this test.
    for (const auto& catalog : fs::directory_iterator(fs::path(QORDA_SOURCE_DIR) / "lang"))
        if (catalog.path().extension() == ".lang")
            expected["/usr/share/qorda/lang/" + catalog.path().filename().string()] = "-rw-r--r--";
    for (const char* browser : {"chromium", "firefox"})
        for (const std::string& file : manifest_["bridge-extension"])
            expected[std::string("/usr/share/qorda/bridge-extension/") + browser + "/" + file] = "-rw-r--r--";
    const std::string recommends = field(debOf("qorda"), "Recommends", dir());
    EXPECT_NE(recommends.find("qt6-qpa-plugins"), std::string::npos) << recommends;
    EXPECT_NE(recommends.find("xdg-utils"), std::string::npos) << recommends;
    expected["/usr/share/doc/qorda/copyright"] = "-rw-r--r--";
    expected["/usr/share/doc/qorda/changelog.gz"] = "-rw-r--r--";
    // What every build has, whatever other folders add.
    for (const char* always : {"/usr/lib/qorda/qorda-page", "/usr/lib/qorda/qorda-setup",
                               "/usr/lib/qorda/libQordaConfigChecker.so", "/usr/share/qorda/lang/BulkupEN.lang"})
        EXPECT_TRUE(expected.count(always)) << always;

    for (const auto& [path, mode] : expected) {
        // ASSERT stops at the first missing path, since indexing contents would otherwise create
        // an empty Entry and report a misleading mode.
        ASSERT_TRUE(contents.count(path)) << path;
        EXPECT_EQ(contents[path].mode, mode) << path;
    }
    // Matched as substrings of each file name, so any name containing one of these words fails.
    const std::vector<std::string> neverShipped = {"bank-server",  "standin",     "epayment-builder",
                                                   "zdb-fixtures", "testhost",    "paramfile",
                                                   "dev-root-ca",  "signing-key", "zephost32"};
    for (const auto& [path, entry] : contents) {
        EXPECT_EQ(entry.owner, "root/root") << path;
        // Every entry must be /usr, below /usr, or the package root.
        EXPECT_TRUE(path.empty() || path.rfind("/usr/", 0) == 0 || path == "/usr") << path << " outside /usr";
        // Directories and regular files have their modes pinned; symbolic links and other types
        // are not checked here.
        if (entry.mode[0] == 'd') {
            EXPECT_EQ(entry.mode, "drwxr-xr-x") << path;
        } else if (entry.mode[0] == '-') {
            EXPECT_TRUE(entry.mode == "-rw-r--r--" || entry.mode == "-rwxr-xr-x") << path << " " << entry.mode;
        }
        const std::string name = fs::path(path).filename().string();
        EXPECT_NE(fs::path(path).extension(), ".a") << path;
        for (const std::string& peer : neverShipped)
            EXPECT_EQ(name.find(peer), std::string::npos) << path << " is not part of the product";
    }
}

TEST_F(Packages, LibraryAndDevelopmentPackagesSplitTheHostLibrary) {
    auto library = contentsOf(debOf("libzephost32-1"), dir());
    const std::string real = kLibraryDir + "/libzephost32.so." + kVersion;
    // The remaining checks index the map, which inserts empty entries for missing paths, so the
    // real file must exist first.
    ASSERT_TRUE(library.count(real));
    EXPECT_EQ(library[real].mode, "-rw-r--r--");
    // The link named by the soname is the one the runtime linker looks for, so it ships with the
    // runtime package.
    EXPECT_EQ(library[kLibraryDir + "/libzephost32.so.1"].target, "libzephost32.so." + kVersion);
    EXPECT_FALSE(library.count(kLibraryDir + "/libzephost32.so")) << "the development link belongs to -dev";
    EXPECT_NE(field(debOf("libzephost32-1"), "Depends", dir()).find("libc6"), std::string::npos);

    auto dev = contentsOf(debOf("libzephost32-dev"), dir());
    EXPECT_EQ(dev["/usr/include/zephost32.h"].mode, "-rw-r--r--");
    EXPECT_EQ(dev[kLibraryDir + "/libzephost32.so"].target, "libzephost32.so.1");
    EXPECT_EQ(dev["/usr/share/man/man3/zephost32.3.gz"].mode, "-rw-r--r--");
    // The development package must pin the runtime package to exactly this version.
    EXPECT_NE(field(debOf("libzephost32-dev"), "Depends", dir()).find("libzephost32-1 (= " + kVersion + ")"),
              std::string::npos);

    // Applications bind to the versioned name: the shlibs file says which package provides it.
    RunResult control = sh("dpkg-deb --ctrl-tarfile " + quoted(debOf("libzephost32-1").string()) +
                           " | tar -xO ./shlibs");
    // A shlibs line reads "library soversion package"; the control tarball member is written to
    // standard output by tar -xO.
    EXPECT_NE(control.out.find("libzephost32 1 libzephost32-1"), std::string::npos) << control.out << control.err;
}

TEST_F(Packages, LintianFindsNoError) {
    RunResult r = sh("lintian --no-cfg --tag-display-limit 0 " + quoted(debOf("qorda").string()) + " " +
                     quoted(debOf("libzephost32-1").string()) + " " + quoted(debOf("libzephost32-dev").string()));
    std::istringstream lines(r.out);
    // Only lines starting with "E: " fail; warnings and info lines pass.
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    EXPECT_EQ(r.err.find("E: "), std::string::npos) << r.err;
    // Warnings accepted for these packages are listed in their lintian overrides, with the reason.
    std::cout << r.out;
}

// The suite unpacked into <scratch>/root, as dpkg would install it there.
class InstalledSuite : public Packages {
protected:
    void SetUp() override {
        Packages::SetUp();
        // Stops when the base SetUp failed, because debOf would return empty paths.
        if (HasFatalFailure()) return;
        root_ = dir() / "root";
        // The -dev package is not unpacked: the installed programs need only the runtime library.
        for (const char* package : {"qorda", "libzephost32-1"}) {
            RunResult r = sh("dpkg-deb -x " + quoted(debOf(package).string()) + " " + quoted(root_.string()));
            ASSERT_EQ(r.status, 0) << r.err;
        }
        // Extracts the control members of qorda (maintainer scripts among them) into
        // dir()/control, where maintainer() runs them.
        RunResult r = sh("dpkg-deb -e " + quoted(debOf("qorda").string()) + " " + quoted((dir() / "control").string()));
        ASSERT_EQ(r.status, 0) << r.err;
        fs::create_directories(dir() / "user");
        fs::create_directories(dir() / "tmp");
        fs::create_directories(dir() / "run");
        // The hive is pointed at the private root so this process's registry reads and the started
        // programs use the same machine files; user, temporary and runtime folders are kept in the
        // scratch folder as well.
        setenv("QORDA_MACHINE_DIR", machine().c_str(), 1);
        setenv("QORDA_USER_DIR", (dir() / "user").c_str(), 1);
        setenv("TMPDIR", (dir() / "tmp").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir() / "run").c_str(), 1);
    }
    fs::path machine() const { return root_ / "etc" / "qorda"; }
    fs::path installRoot() const { return root_ / "usr" / "lib" / "qorda"; }

    // A maintainer script as dpkg runs it for a package installed under root_: the machine hive
    // is the one under root_ because the environment does not name another. Root's umask is a
    // strict one, as on a hardened workstation.
    RunResult maintainer(const std::string& script, const std::string& action) {
        // Removing QORDA_MACHINE_DIR makes the script find the hive through DPKG_ROOT alone; umask
        // 077 means any file other users can read must have its permissions set by the script
        // itself.
        return sh("umask 077; env -u QORDA_MACHINE_DIR DPKG_ROOT=" + quoted(root_.string()) + " sh " +
                  quoted((dir() / "control" / script).string()) + " " + action);
    }
    RunResult page(const std::string& script) {
        writeText(dir() / "page.js", script);
        // Starts the program through its /usr/bin link in the private root, passing the script
        // file as the only argument.
        return sh(quoted((root_ / "usr" / "bin" / "qorda-page").string()) + " " + quoted((dir() / "page.js").string()));
    }
    std::optional<std::string> suiteValue(const std::string& name) {
        // Which hive file this reads follows QORDA_MACHINE_DIR, which SetUp and the dpkg test set.
        return reg::getString(reg::Hive::LocalMachine, "Software\\Orvalis", name);
    }

    fs::path root_;
};

constexpr const char* kCheckerProgId = "QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1";
// The page creates both controls by their ProgIDs, so it succeeds only while both are registered,
// and prints the checker's version for comparison with kVersion.
const std::string kCheckerPage = std::string("var c = new ActiveXObject(\"") + kCheckerProgId +
                                 "\");\nprint('version ' + c.GetMSIVersion());\n"
                                 "var d = new ActiveXObject('QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1');\n"
                                 "print('download folder ' + d.IsDestinationDirectoryDefined());\n";

TEST_F(InstalledSuite, PostinstRegistersTheControlsThatAPageThenScripts) {
    RunResult post = maintainer("postinst", "configure");
    ASSERT_EQ(post.status, 0) << post.out << post.err;

    // The install root is recorded with the root_ prefix, matching where the files were unpacked.
    EXPECT_EQ(suiteValue("InstallRoot"), installRoot().string());
    EXPECT_EQ(suiteValue("FileVersion"), kVersion);
    for (const std::string& control : manifest_["controls"]) {
        // Every packaged control is registered with its installed path.
        RunResult grep = sh("grep -c " + quoted("=\"" + (installRoot() / control).string() + "\"") + " " +
                            quoted((machine() / "registry.reg").string()));
        // grep -c prints the match count, so "0\n" means the control's quoted installed path
        // appears nowhere in the hive file.
        EXPECT_NE(grep.out, "0\n") << control;
    }
    // Every user's programs read the machine hive.
    EXPECT_EQ(fs::status(machine() / "registry.reg").permissions() & fs::perms::others_read, fs::perms::others_read);
    EXPECT_EQ(fs::status(machine()).permissions() & fs::perms::others_exec, fs::perms::others_exec);

    RunResult r = page(kCheckerPage);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("version " + kVersion), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("download folder "), std::string::npos) << r.out;
}

// The browsers find the bridge for every user of the machine once the package is configured, and
// nothing of it once the package is removed.
TEST_F(InstalledSuite, PostinstInstallsTheBridgeForTheMachineAndPrermRemovesIt) {
    // Runs only when the build packages the bridge program.
    if (!listed(manifest_["packaged"], "qorda-bridge")) GTEST_SKIP() << "no bridge in this build";
    const fs::path hosts[] = {root_ / "etc/chromium/native-messaging-hosts/com.orvalis.qorda_bridge.json",
                              root_ / "usr/lib/mozilla/native-messaging-hosts/com.orvalis.qorda_bridge.json"};
    const fs::path link = root_ /
                          "usr/lib/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/qorda-bridge@orvalis";
    RunResult post = maintainer("postinst", "configure");
    ASSERT_EQ(post.status, 0) << post.out << post.err;
    for (const fs::path& host : hosts) {
        const std::string text = readText(host);
        // The program as the installed system names it, and that program is in the package.
        EXPECT_NE(text.find("\"path\": \"/usr/lib/qorda/qorda-bridge\""), std::string::npos) << host << text;
        EXPECT_EQ(fs::status(host).permissions() & fs::perms::others_read, fs::perms::others_read) << host;
    }
    EXPECT_NE(readText(hosts[0]).find("chrome-extension://dnmgjbmomeookhkhfpphomobgnpaahfm/"), std::string::npos);
    EXPECT_NE(readText(hosts[1]).find("\"qorda-bridge@orvalis\""), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(installRoot() / "qorda-bridge"));
    // Firefox's system extension folder links to the Firefox folder of the extension.
    ASSERT_TRUE(fs::is_symlink(link));
    // The link target is absolute and likewise without the root_ prefix.
    EXPECT_EQ(fs::read_symlink(link), "/usr/share/qorda/bridge-extension/firefox");
    EXPECT_NE(readText(root_ / "usr/share/qorda/bridge-extension/firefox/manifest.json").find("qorda-bridge@orvalis"),
              std::string::npos);
    EXPECT_NE(readText(root_ / "usr/share/qorda/bridge-extension/chromium/manifest.json").find("\"key\""),
              std::string::npos);

    RunResult prerm = maintainer("prerm", "remove");
    ASSERT_EQ(prerm.status, 0) << prerm.out << prerm.err;
    for (const fs::path& host : hosts) EXPECT_FALSE(fs::exists(host)) << host;
    // symlink_status makes a dangling link count as still present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(InstalledSuite, RemovalKeepsTheAdministratorsHiveAndPurgeKeepsTheCertificateStores) {
    // Registers everything first so the later steps start from a configured package.
    ASSERT_EQ(maintainer("postinst", "configure").status, 0);
    // The administrator's own settings.
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, "Software\\Orvalis", "system", "beta"));
    ASSERT_TRUE(
        reg::setString(reg::Hive::LocalMachine, "Software\\Orvalis\\Bridge", "AllowedOrigins", "https://bank.example"));
    ASSERT_TRUE(reg::setString(reg::Hive::ClassesRoot, "htmlfile\\shell\\open\\command", "", "/opt/browser/run"));
    writeText(machine() / "certstore" / "ROOT" / "ADMIN.cer", "certificate");

    // An upgrade: the old package's prerm, then the new postinst.
    ASSERT_EQ(maintainer("prerm", "upgrade " + kVersion).status, 0);
    ASSERT_EQ(maintainer("postinst", "configure " + kVersion).status, 0);
    EXPECT_EQ(suiteValue("system"), "beta");
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "htmlfile\\shell\\open\\command", ""), "/opt/browser/run");
    // A successful page run shows the controls are registered again after the upgrade's prerm.
    EXPECT_EQ(page(kCheckerPage).status, 0) << "registered again after the upgrade";

    RunResult prerm = maintainer("prerm", "remove");
    ASSERT_EQ(prerm.status, 0) << prerm.err;
    ASSERT_EQ(maintainer("postrm", "remove").status, 0);
    // Removal unregisters the suite's values but keeps the hive file and the administrator's
    // entries.
    ASSERT_TRUE(fs::exists(machine() / "registry.reg"));
    EXPECT_EQ(suiteValue("system"), "beta");
    EXPECT_EQ(reg::getString(reg::Hive::LocalMachine, "Software\\Orvalis\\Bridge", "AllowedOrigins"),
              "https://bank.example");
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, "htmlfile\\shell\\open\\command", ""), "/opt/browser/run");
    EXPECT_FALSE(suiteValue("InstallRoot"));
    EXPECT_FALSE(reg::keyExists(reg::Hive::ClassesRoot, kCheckerProgId));
    RunResult gone = page(kCheckerPage);
    EXPECT_NE(gone.status, 0) << "the control is no longer registered";

    // Purge deletes the hive file, but the certificate store folder survives.
    ASSERT_EQ(maintainer("postrm", "purge").status, 0);
    EXPECT_FALSE(fs::exists(machine() / "registry.reg"));
    EXPECT_EQ(readText(machine() / "certstore" / "ROOT" / "ADMIN.cer"), "certificate");
}

// dpkg itself, on a private root and database: its maintainer scripts run without chroot, with
// DPKG_ROOT naming the root, as for a bootstrap.
TEST_F(InstalledSuite, DpkgInstallReinstallRemoveAndPurge) {
    fs::path dpkgRoot = dir() / "dpkg-root";
    // A fresh dpkg database: its info and updates folders and an empty status file, so dpkg sees
    // no installed packages.
    fs::create_directories(dpkgRoot / "var/lib/dpkg/info");
    fs::create_directories(dpkgRoot / "var/lib/dpkg/updates");
    writeText(dpkgRoot / "var/lib/dpkg/status", "");
    const std::string dpkg = "env -u QORDA_MACHINE_DIR dpkg --root=" + quoted(dpkgRoot.string()) +
                             " --admindir=" + quoted((dpkgRoot / "var/lib/dpkg").string()) +
                             " --force-script-chrootless --force-depends --log=/dev/null ";
    const std::string install = dpkg + "-i " + quoted(debOf("qorda").string());
    // Points this process's registry reads at the hive under the dpkg root; the maintainer scripts
    // do not see it because of env -u.
    setenv("QORDA_MACHINE_DIR", (dpkgRoot / "etc/qorda").c_str(), 1);

    RunResult installed = sh(install);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    // The recorded install root includes the dpkg root, since the scripts run without chroot.
    EXPECT_EQ(suiteValue("InstallRoot"), (dpkgRoot / "usr/lib/qorda").string());
    EXPECT_TRUE(reg::keyExists(reg::Hive::ClassesRoot, kCheckerProgId));
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, "Software\\Orvalis", "system", "beta"));

    // Installing the same package again must keep the administrator's value and leave the control
    // registered.
    RunResult reinstalled = sh(install);
    ASSERT_EQ(reinstalled.status, 0) << reinstalled.out << reinstalled.err;
    EXPECT_EQ(suiteValue("system"), "beta");
    EXPECT_TRUE(reg::keyExists(reg::Hive::ClassesRoot, kCheckerProgId));

    const fs::path chromiumHost = dpkgRoot / "etc/chromium/native-messaging-hosts/com.orvalis.qorda_bridge.json";
    // The host file exists exactly when the bridge is packaged.
    EXPECT_EQ(fs::exists(chromiumHost), listed(manifest_["packaged"], "qorda-bridge"));

    RunResult removed = sh(dpkg + "-r qorda");
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists(dpkgRoot / "usr/lib/qorda/qorda-page"));
    EXPECT_FALSE(fs::exists(chromiumHost));
    EXPECT_EQ(suiteValue("system"), "beta");
    EXPECT_FALSE(suiteValue("InstallRoot"));
    EXPECT_FALSE(reg::keyExists(reg::Hive::ClassesRoot, kCheckerProgId));

    RunResult purged = sh(dpkg + "-P qorda");
    ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
    // Purge is what deletes the hive file; removal before it kept the administrator's value.
    EXPECT_FALSE(fs::exists(dpkgRoot / "etc/qorda/registry.reg"));
}

TEST_F(InstalledSuite, InstalledProgramsStartFromTheirPathLinks) {
    struct Case {
        const char* program;
        const char* arguments;
        int status;
        const char* says;  // in standard output or error
    };
    // A case lists the program, the raw shell text appended after it, the exit status, and text
    // expected in standard output or error.
    const Case cases[] = {
        {"Rootplant", "", 0, "Usage is: rootplant"},
        {"QordaCounterpartiesCollector", "--help", 0, "--from-dir DIR --output FILE"},
        {"qorda-page", "", 2, "usage: qorda-page"},
        {"qorda-transfer", "", 2, "qorda-transfer upload"},
        {"qorda-package", "", 2, "qorda-package pack"},
        {"qorda-proxy", "--help", 2, "Usage: qorda-proxy URL"},
        {"qorda-setup", "--help", 0, "--install-root DIR"},
        {"qorda-bridge", "</dev/null", 0, ""},
        {"qorda-regsvr", "", 2, "qorda-regsvr [-u] MODULE.so"},
        {"qorda-sign", "", 2, "qorda-sign key-digest"},
    };
    int started = 0;
    for (const Case& c : cases) {
        // Programs the build does not put on PATH are skipped; started counts the rest.
        if (!listed(manifest_["on-path"], c.program)) continue;
        ++started;
        RunResult r = sh("QT_QPA_PLATFORM=offscreen " + quoted((root_ / "usr" / "bin" / c.program).string()) + " " +
                         c.arguments);
        EXPECT_EQ(r.status, c.status) << c.program << "\n" << r.out << r.err;
        // An empty says always matches, since find("") returns 0.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.program << "\n" << r.out << r.err;
    }
    // At least five cases must have run, so a manifest with few programs on PATH fails instead of
    // passing with almost nothing checked.
    EXPECT_GE(started, 5);
    // Every tool on PATH starts: its shared libraries resolve.
    for (const std::string& program : manifest_["on-path"]) {
        RunResult r = sh("ldd " + quoted((installRoot() / program).string()));
        // ldd prints "not found" for each library it cannot resolve.
        EXPECT_EQ(r.out.find("not found"), std::string::npos) << program << "\n" << r.out;
    }

    // The host library loads by its versioned name and exports its interface.
    void* library = dlopen((root_.string() + kLibraryDir + "/libzephost32.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "ZepConnect"), nullptr);
    dlclose(library);
}

// A program the launchers start must pass their trust check as installed: the packages strip it
// and sign it again. The stand-in program is copied the same way as a check of the copy step,
// whether or not a signed program is in this build yet.
TEST_F(InstalledSuite, SignedProgramsPassTheLaunchersTrustCheckAsInstalled) {
    fs::path store = machine() / "certstore" / "ROOT";
    fs::create_directories(store);
    const fs::path devRoot = kBuild / "signing" / "dev-root-ca.pem";
    // The development root certificate goes into the private machine's ROOT store in DER form, so
    // the trust check accepts programs it signed.
    RunResult trusted = sh("openssl x509 -in " + quoted(devRoot.string()) + " -outform DER -out " +
                           quoted((store / "DEVROOT.cer").string()));
    ASSERT_EQ(trusted.status, 0) << trusted.err;

    // QORDA_SIGNED_COPY is always first, so the list is never empty and programs.front() below
    // always exists.
    std::vector<fs::path> programs = {QORDA_SIGNED_COPY};
    for (const std::string& program : manifest_["signed"])
        if (listed(manifest_["packaged"], program)) programs.push_back(installRoot() / program);
    for (const fs::path& program : programs) {
        ASSERT_TRUE(fs::exists(program)) << program;
        EXPECT_EQ(launchers::WinVerifyFile(program.c_str()), 0) << program;
        RunResult sections = sh("readelf -S " + quoted(program.string()));
        // Packaged programs are expected to have no symbol table and no debug information.
        EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program << " is not stripped";
        EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << program << " is not stripped";
    }
    // A byte changed after signing is caught: the check above looks at the signature for real.
    fs::path tampered = dir() / "tampered";
    // Works on a copy so the packaged program stays valid for the other checks.
    fs::copy_file(programs.front(), tampered);
    {
        std::fstream file(tampered, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(100);
        const char byte = static_cast<char>(file.get());
        file.seekp(100);
        // XOR with a nonzero constant always changes the byte at offset 100.
        file.put(static_cast<char>(byte ^ 0x5a));
    }
    // A nonzero result shows the check compares the file against its signature.
    EXPECT_NE(launchers::WinVerifyFile(tampered.c_str()), 0);
}

}  // namespace
}  // namespace packaging_tests

// The launcher controls driven as a page drives them: page scripts run by qorda-page as a process,
// against the registered modules and the signed stand-in program.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/controls/creation.h"
#include "platform/controls/dispatch.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/sync/named_mutex.h"
#include "test_support.h"
#include "transfer-common/parameter_file.h"

namespace launcher_tests {
namespace {

namespace reg = platform::registry;

// ProgIDs of the upload and download launchers; each page creates its control from one of them.
constexpr const char* kUpload = "QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1";
constexpr const char* kDownload = "QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1";
// HKLM key holding InstallRoot, the folder the launchers start programs from, and LogDir, where
// the upload launcher writes its log.
constexpr const char* kOrvalis = "Software\\Orvalis";

// Quotes text the way a JSON string does: only quotes and backslashes are escaped, so tokens and
// URLs with quotes reach the script unchanged.
std::string js(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The entries of one section of an INI file, in file order.
std::vector<std::pair<std::string, std::string>> section(const fs::path& ini, const std::string& name) {
    // Collects every key=value line of the named section, in order and keeping duplicates. Lines
    // before the first header and lines without '=' are skipped.
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream lines(readText(ini));
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        // Drops a trailing carriage return so files with CRLF endings compare the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Any header line ends the current section; only an exact, case-sensitive match,
            // brackets included, opens the wanted one.
            inside = line == "[" + name + "]";
            continue;
        }
        // The split is at the first '=', so a value may itself contain '='.
        size_t equals = line.find('=');
        if (inside && equals != std::string::npos)
            entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
}

// Returns the key's first value, or "<missing>" so that an absent key differs from an empty value.
std::string entry(const fs::path& ini, const std::string& sectionName, const std::string& key) {
    for (auto& [k, v] : section(ini, sectionName))
        if (k == key) return v;
    return "<missing>";
}

class LauncherPages : public ::testing::Test {
protected:
    // Runs once for the suite, after the global PrivateMachine environment is set up. It registers
    // both launcher modules and trusts the development root certificate for signature checks.
    static void SetUpTestSuite() {
        for (const char* module : {"libQordaBulkupActiveX.so", "libQordaBulkdownActiveX.so"}) {
            RunResult r = run(binary("qorda-regsvr") + " " + binary(module), PrivateMachine::root() / "regsvr");
            ASSERT_EQ(r.status, 0) << r.err;
        }
        trustRoot(signingFile("dev-root-ca.pem"), PrivateMachine::root() / "trust");
    }

    void SetUp() override {
        // The parameter file paths come from the transfer library. The assertion checks that they
        // lie in the private temporary folder, so the removals below touch nothing else.
        uploadIni = transfer::uploadParameterFile().path;
        downloadIni = transfer::downloadParameterFile().path;
        ASSERT_EQ(fs::path(uploadIni).parent_path(), PrivateMachine::temp());
        for (const std::string& ini : {uploadIni, downloadIni}) {
            // Removing the file and its ".new" sibling starts each test with no parameters. The
            // sibling may be the empty folder that a test creates to block writing.
            fs::remove(ini);
            fs::remove(ini + ".new");
        }
        install = PrivateMachine::root() / "install";
        logs = PrivateMachine::root() / "logs";
        // The install and log folders are emptied and recreated, so programs and log lines from
        // earlier tests never count.
        fs::remove_all(install);
        fs::remove_all(logs);
        fs::create_directories(install);
        fs::create_directories(logs);
        ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, "InstallRoot", install.string()));
        // LogDir is stored with a trailing slash.
        ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, "LogDir", logs.string() + "/"));
        for (const char* name : {"QORDA_STANDIN_RECORD", "QORDA_STANDIN_STATES", "QORDA_STANDIN_READY",
                                 "QORDA_STANDIN_LIFETIME_MS", "QORDA_STANDIN_STOP"})
            unsetenv(name);
    }

    void TearDown() override {
        // No stand-in outlives its test.
        writeText(PrivateMachine::root() / "stop", "stop");
        waitFor([] {
            return !platform::sync::namedMutexExists("BulkupMutexName") &&
                   !platform::sync::namedMutexExists("BulkdownMutexName");
        });
        fs::remove(PrivateMachine::root() / "stop");
    }

    RunResult page(const std::string& script) {
        fs::path file = PrivateMachine::root() / "page.js";
        writeText(file, script);
        return run(binary("qorda-page") + " " + file.string(), file);
    }

    // Runs the script and returns its one output line (the script prints a single value).
    std::string value(const std::string& script) {
        RunResult r = page(script);
        EXPECT_EQ(r.status, 0) << r.err;
        if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        return r.out;
    }

    fs::path installProgram(const std::string& name) {
        fs::path path = install / name;
        fs::copy_file(binary("qorda-standin"), path, fs::copy_options::overwrite_existing);
        return path;
    }

    std::string log() { return readText(logs / "BulkupActiveX.log"); }

    // The stand-in started by a page records its arguments here and holds its mutex until stop.
    void standInRuns(const std::string& states) {
        // The variables reach the started program through the page process, which inherits them.
        setenv("QORDA_STANDIN_RECORD", (PrivateMachine::root() / "record").c_str(), 1);
        setenv("QORDA_STANDIN_READY", (PrivateMachine::root() / "ready").c_str(), 1);
        setenv("QORDA_STANDIN_STOP", (PrivateMachine::root() / "stop").c_str(), 1);
        // A 60 s lifetime keeps the program, and its mutex, alive until the stop file is written.
        setenv("QORDA_STANDIN_LIFETIME_MS", "60000", 1);
        // A comma-separated list of status words, such as "Idle,Uploading"; in the tests below the
        // recorded status ends as the last word.
        setenv("QORDA_STANDIN_STATES", states.c_str(), 1);
        // Stale ready and record files are deleted so that waitReady and the record checks see
        // only this start.
        fs::remove(PrivateMachine::root() / "ready");
        fs::remove(PrivateMachine::root() / "record");
    }
    bool waitReady() {
        return waitFor([] { return fs::exists(PrivateMachine::root() / "ready"); });
    }
    void stopStandIn(const char* mutex) {
        // Writes the stop file, waits until the program's named mutex is gone, then removes the
        // stop file for later starts.
        writeText(PrivateMachine::root() / "stop", "stop");
        ASSERT_TRUE(waitFor([mutex] { return !platform::sync::namedMutexExists(mutex); }));
        fs::remove(PrivateMachine::root() / "stop");
    }

    std::string uploadIni, downloadIni;
    fs::path install, logs;
};

// First line of a page script: the control under test, as c.
std::string create(const char* progId) { return "var c = new ActiveXObject(" + js(progId) + ");\n"; }

TEST_F(LauncherPages, StartRefusedBeforeTheProgramRuns) {
    // No "InstallRoot": -50.
    ASSERT_TRUE(reg::deleteValue(reg::Hive::LocalMachine, kOrvalis, "InstallRoot"));
    EXPECT_EQ(value(create(kUpload) + "c.SetPostAction(2); print(c.StartUpload('https://bank/up', 't', 'EN'));"),
              "-50");
    // The post action is written even though the start is refused, but no Status is recorded.
    EXPECT_EQ(entry(uploadIni, "Parameters", "PostActionValue"), "2");
    EXPECT_EQ(entry(uploadIni, "State", "Status"), "<missing>");
    EXPECT_NE(log().find("StartUpload: Try to start Bulkup application\n"), std::string::npos);
    EXPECT_NE(log().find("StartUpload: Value returned: -50\n"), std::string::npos);
    EXPECT_EQ(value(create(kDownload) + "print(c.StartDownload('https://bank/down', 't', 'EN'));"), "-50");

    // "InstallRoot" names a folder without the program: -51.
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, "InstallRoot", install.string()));
    // With InstallRoot back but no program in it, the SSO starts are refused before their URLs are
    // written.
    EXPECT_EQ(value(create(kUpload) + "print(c.StartUploadSSO('a', 'b', 't', 'EN'));"), "-51");
    EXPECT_EQ(value(create(kDownload) + "print(c.StartDownloadSSO('a', 'b', 't', 'EN'));"), "-51");
    EXPECT_EQ(entry(uploadIni, "Parameters", "UrlAuthentication"), "<missing>");

    // A signed program that cannot be run: the parameters are written, the start fails with -1.
    for (const char* name : {"QordaBulkup", "QordaBulkdown"})
        fs::permissions(installProgram(name), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::remove);
    // The log is deleted so the checks below see only this start's lines.
    fs::remove(logs / "BulkupActiveX.log");
    EXPECT_EQ(value(create(kUpload) + "print(c.StartUpload('https://bank/up', 't', 'EN'));"), "-1");
    // Status is Invoked here, so the parameters were written before the process failed to start.
    EXPECT_EQ(entry(uploadIni, "State", "Status"), "Invoked");
    EXPECT_NE(log().find("StartUpload: Error while creating the process\n"), std::string::npos) << log();
    EXPECT_NE(log().find("StartUpload: Value returned: -1\n"), std::string::npos);
    EXPECT_EQ(log().find("Process created successfully"), std::string::npos);
    EXPECT_EQ(value(create(kDownload) + "print(c.StartDownload('https://bank/down', 't', 'EN'));"), "-1");
    EXPECT_EQ(entry(downloadIni, "State", "Status"), "Invoked");
}

TEST_F(LauncherPages, UntrustedProgramsAreNotStarted) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& program);
        const char* logged;
    };
    // Each case spoils the installed copy in one way and names the verification result the log
    // must show.
    const Case cases[] = {
        {"unsigned",
         [](const fs::path& p) { ASSERT_EQ(run(binary("qorda-sign") + " strip " + p.string(), p).status, 0); },
         "WinVerifyFile returned: -2146762496"},  // TRUST_E_NOSIGNATURE
        {"tampered",
         [](const fs::path& p) {
             std::string bytes = readText(p);
             // Flipping one bit a third of the way into the file keeps its size but changes its
             // content.
             bytes[bytes.size() / 3] ^= 0x20;
             writeText(p, bytes);
         },
         "WinVerifyFile returned: -2146869232"},  // TRUST_E_BAD_DIGEST
        {"signed by a key that chains to the root but is not pinned",
         [](const fs::path& p) {
             const fs::path dir = PrivateMachine::root() / "unpinned";
             ASSERT_EQ(run(binary("qorda-sign") + " sign --key " + (dir / "key.pem").string() + " --cert " +
                               (dir / "cert.pem").string() + " " + p.string(),
                           p)
                           .status,
                       0);
         },
         "WinVerifyFile returned: 1"},
    };
    {
        // A code-signing certificate issued by the development root, whose key nobody pinned.
        const fs::path dir = PrivateMachine::root() / "unpinned";
        fs::create_directories(dir);
        // The extension file makes the certificate a non-CA code-signing one, so its chain to the
        // trusted root is valid. The only failing trait is that its key is not pinned.
        writeText(dir / "ext.cnf", "[code]\nbasicConstraints=CA:FALSE\nextendedKeyUsage=codeSigning\n");
        // openssl makes a new key and request, then signs the request with the development root;
        // the serial file is kept in the private folder.
        RunResult r = run("openssl req -new -newkey rsa:2048 -nodes -subj /CN=unpinned -keyout " +
                              (dir / "key.pem").string() + " -out " + (dir / "req.csr").string() +
                              " && openssl x509 -req -days 30 -in " + (dir / "req.csr").string() + " -CA " +
                              signingFile("dev-root-ca.pem") + " -CAkey " + signingFile("dev-root-ca-key.pem") +
                              " -CAcreateserial -CAserial " + (dir / "ca.srl").string() + " -extfile " +
                              (dir / "ext.cnf").string() + " -extensions code -out " + (dir / "cert.pem").string(),
                          dir / "openssl");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The record file would appear if any spoiled program were started.
    setenv("QORDA_STANDIN_RECORD", (PrivateMachine::root() / "record").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(logs / "BulkupActiveX.log");
        fs::remove(PrivateMachine::root() / "record");
        // installProgram overwrites each copy, so every case spoils a fresh one.
        c.spoil(installProgram("QordaBulkup"));
        c.spoil(installProgram("QordaBulkdown"));
        EXPECT_EQ(value(create(kUpload) + "print(c.StartUpload('https://bank/up', 't', 'EN'));"), "-60");
        EXPECT_NE(log().find(std::string(c.logged) + "\n"), std::string::npos) << log();
        EXPECT_NE(log().find("StartUpload: Value returned: -60\n"), std::string::npos);
        EXPECT_EQ(log().find("All tests ok"), std::string::npos);
        EXPECT_EQ(value(create(kDownload) + "print(c.StartDownload('https://bank/down', 't', 'EN'));"), "-60");
        // Neither parameter file gets a Status, so a failed verification stops the start before
        // anything is invoked.
        EXPECT_EQ(entry(uploadIni, "State", "Status"), "<missing>");
        EXPECT_EQ(entry(downloadIni, "State", "Status"), "<missing>");
        EXPECT_FALSE(fs::exists(PrivateMachine::root() / "record"));
    }
}

TEST_F(LauncherPages, SignedUploadProgramStartsWithTheParametersInOrder) {
    installProgram("QordaBulkup");
    standInRuns("");
    // The URL and token hold printf-style directives, quotes and blanks, which must reach the file
    // and the program as given.
    const std::string url = "https://bank.example/upload?x=%s%n&y=%d";
    const std::string token = "tok en \"quoted\" 'single' %s";
    EXPECT_EQ(
        value(create(kUpload) + "c.SetPostAction(1);\nprint(c.StartUpload(" + js(url) + ", " + js(token) + ", 'FR'));"),
        "0");
    ASSERT_TRUE(waitReady());
    // The program gets "1" and then the token wrapped in double quotes, one argument per line of
    // the record.
    EXPECT_EQ(readText(PrivateMachine::root() / "record"), "1\n\"" + token + "\"\n");

    // Plain starts write the one URL as both authentication and authorization, and the order of
    // the keys is part of the check.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"PostActionValue", "1"},
        {"UrlAuthentication", url},
        {"UrlAuthorization", url},
        {"Language", "FR"},
        {"ResumeMode", "NO"},
        {"SilentMode", "NO"},
        {"Signature", transfer::computeSignature(url, url).value()},
    };
    EXPECT_EQ(section(uploadIni, "Parameters"), expected);
    EXPECT_EQ(entry(uploadIni, "State", "Status"), "Invoked");
    EXPECT_EQ(readText(uploadIni).find("tok en"), std::string::npos) << "the token never goes into the file";
    // The signature written must be the one the transfer library accepts for those two URLs.
    EXPECT_EQ(transfer::checkSignature(transfer::uploadParameterFile(), url, url), transfer::SignatureCheck::Accepted);

    const std::string logText = log();
    for (const char* line :
         {"GetStatus: value found 0\n", "GetStatus: application Bulkup is idle; value returned 0\n",
          "StartUpload: Try to start Bulkup application\n", "StartUpload: All tests ok: prepare the process\n",
          "StartUpload: Process created successfully\n", "StartUpload: Value returned: 0\n"})
        EXPECT_NE(logText.find(line), std::string::npos) << line;
    EXPECT_NE(logText.find("StartUpload UrlAuthentication:" + url + " ,UrlAuthorization:" + url + "\n"),
              std::string::npos)
        << logText;
    // Every line carries the stamp "DDMMYY-hh:mm:ss ".
    std::istringstream lines(logText);
    // The stamp "DDMMYY-hh:mm:ss " puts '-' at index 6, ':' at 9 and a blank at 15, so a line must
    // be longer than 16 characters to carry any text.
    for (std::string line; std::getline(lines, line);) {
        ASSERT_GT(line.size(), 16u);
        EXPECT_EQ(line[6], '-');
        EXPECT_EQ(line[9], ':');
        EXPECT_EQ(line[15], ' ');
    }
}

TEST_F(LauncherPages, EachStartMethodWritesItsUrlsAndModes) {
    struct Case {
        const char* call;
        const char* authentication;
        const char* authorization;
        const char* resume;
        const char* silent;
    };
    // Resume methods write ResumeMode YES and Silent ones write SilentMode YES. SSO methods take
    // separate authentication and authorization URLs.
    const Case cases[] = {
        {"c.StartUpload('u1', 't', 'DE')", "u1", "u1", "NO", "NO"},
        {"c.ResumeUpload('u1', 't', 'DE')", "u1", "u1", "YES", "NO"},
        {"c.StartUploadSSO('a2', 'z2', 't', 'DE')", "a2", "z2", "NO", "NO"},
        {"c.ResumeUploadSSO('a2', 'z2', 't', 'DE')", "a2", "z2", "YES", "NO"},
        {"c.StartUploadSSOSilent('a3', 'z3', 't', 'DE')", "a3", "z3", "NO", "YES"},
        {"c.ResumeUploadSSOSilent('a3', 'z3', 't', null)", "a3", "z3", "YES", "YES"},
    };
    installProgram("QordaBulkup");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(value(create(kUpload) + "print(" + c.call + ");"), "0");
        EXPECT_EQ(entry(uploadIni, "Parameters", "UrlAuthentication"), c.authentication);
        EXPECT_EQ(entry(uploadIni, "Parameters", "UrlAuthorization"), c.authorization);
        EXPECT_EQ(entry(uploadIni, "Parameters", "ResumeMode"), c.resume);
        EXPECT_EQ(entry(uploadIni, "Parameters", "SilentMode"), c.silent);
        // Each page creates a new control, so the post action is back to 0.
        EXPECT_EQ(entry(uploadIni, "Parameters", "PostActionValue"), "0");
        EXPECT_EQ(entry(uploadIni, "Parameters", "Signature"),
                  transfer::computeSignature(c.authentication, c.authorization).value());
        // Waits until the started program has released its mutex, because a start while it runs
        // returns the status instead of 0.
        ASSERT_TRUE(waitFor([] { return !platform::sync::namedMutexExists("BulkupMutexName"); }));
    }
    // The last case passed null as the language, which is written as an empty value.
    EXPECT_EQ(entry(uploadIni, "Parameters", "Language"), "");
}

TEST_F(LauncherPages, StatusCombinesTheRecordedStateWithTheMutex) {
    struct Case {
        const char* word;  // nullptr: no entry
        int whenRunning;
        int whenNotRunning;
    };
    // Upload table: while the program runs, Invoked, Idle, uploading, Finished and Closed read 1
    // to 5, matching words without regard to case. Once it has ended, Idle, Uploading and Finished
    // read -2 while Invoked and Closed read 0. A missing word or the other direction's word gives
    // 0.
    const Case upload[] = {{nullptr, 0, 0},     {"Invoked", 1, 0}, {"Idle", 2, -2},      {"uploading", 3, -2},
                           {"Finished", 4, -2}, {"Closed", 5, 0},  {"Downloading", 0, 0}};
    // Download uses the same numbers with Downloading in place of Uploading; FINISHED checks that
    // case is ignored.
    const Case download[] = {{"Idle", 2, -2}, {"Downloading", 3, -2}, {"FINISHED", 4, -2}, {"Uploading", 0, 0}};
    auto check = [&](const Case* cases, size_t count, const char* progId, const std::string& ini, const char* mutex) {
        for (size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            platform::profile::WritePrivateProfileString("State", "Status", c.word, ini.c_str());
            for (bool running : {false, true}) {
                SCOPED_TRACE(std::string(progId) + " " + (c.word ? c.word : "(none)") +
                             (running ? " running" : " ended"));
                // Holding the launcher's named mutex in the test process stands for a running
                // program; the optional releases it at the end of each pass.
                std::optional<platform::sync::NamedMutex> held;
                if (running) held.emplace(mutex);
                EXPECT_EQ(value(create(progId) + "print(c.GetStatus());"),
                          std::to_string(running ? c.whenRunning : c.whenNotRunning));
            }
        }
    };
    check(upload, std::size(upload), kUpload, uploadIni, "BulkupMutexName");
    check(download, std::size(download), kDownload, downloadIni, "BulkdownMutexName");
    // The upload launcher logs which way GetStatus decided.
    EXPECT_NE(log().find("GetStatus: application Bulkup is running\n"), std::string::npos);
    EXPECT_NE(log().find("GetStatus: application Bulkup is idle; value returned -2\n"), std::string::npos);
}

TEST_F(LauncherPages, RunningProgramRefusesAStartAndVanishedProgramReadsMinusTwo) {
    installProgram("QordaBulkup");
    standInRuns("Idle,Uploading");
    ASSERT_EQ(value(create(kUpload) + "print(c.StartUpload('https://bank/up', 'token', 'EN'));"), "0");
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(value(create(kUpload) + "print(c.GetStatus());"), "3");

    const std::string before = readText(uploadIni);
    fs::remove(logs / "BulkupActiveX.log");
    // A start while the program runs returns its status, 3, and leaves the file as it was apart
    // from the post action.
    EXPECT_EQ(value(create(kUpload) +
                    "c.SetPostAction(2); print(c.StartUploadSSO('https://other/a', 'https://other/b', 'x', 'DE'));"),
              "3");
    auto params = section(uploadIni, "Parameters");
    EXPECT_EQ(entry(uploadIni, "Parameters", "PostActionValue"), "2");
    EXPECT_EQ(entry(uploadIni, "Parameters", "UrlAuthentication"), "https://bank/up");
    EXPECT_EQ(entry(uploadIni, "State", "Status"), "Uploading");
    std::string after = readText(uploadIni);
    // 17 is the length of "PostActionValue=2"; putting 0 back must give exactly the file from
    // before.
    after.replace(after.find("PostActionValue=2"), 17, "PostActionValue=0");
    EXPECT_EQ(after, before) << "only PostActionValue changes";
    EXPECT_EQ(log().find("Try to start"), std::string::npos) << "nothing of the refused start is logged";

    stopStandIn("BulkupMutexName");
    // Once the program is gone, the recorded Uploading reads -2.
    EXPECT_EQ(value(create(kUpload) + "print(c.GetStatus());"), "-2");
}

TEST_F(LauncherPages, SetFileKeepsOnlyTheLastFile) {
    EXPECT_EQ(
        page(create(kUpload) + "c.SetFile('/srv/u/My Files/a=b.txt'); c.SetFile('/data/second file.txt');").status, 0);
    // Only the last file stays, with its blank written as &#32;, stored as a key with an empty
    // value.
    const std::vector<std::pair<std::string, std::string>> expected = {{"/data/second&#32;file.txt", ""}};
    EXPECT_EQ(section(uploadIni, "FileList"), expected);
    // A null file name empties the list.
    EXPECT_EQ(page(create(kUpload) + "c.SetFile(null);").status, 0);
    EXPECT_TRUE(section(uploadIni, "FileList").empty());
}

TEST_F(LauncherPages, SetMetaDataRecordsOneTemporaryFilePerDataFile) {
    const std::string first = "/srv/u/My Files/a=b.txt";
    const std::string second = "/data/\xC3\xA9t\xC3\xA9.csv";  // UTF-8, as strings cross the dispatch boundary
    // Results in order: three stored entries, then -1 for a null data file and -1 for null
    // metadata. The third call replaces the first file's metadata.
    EXPECT_EQ(value(create(kUpload) + "print(c.SetMetaData(" + js(first) + ", 'one'), c.SetMetaData(" + js(second) +
                    ", 'two\\nlines'), c.SetMetaData(" + js(first) +
                    ", 'replaced'), c.SetMetaData(null, 'x'), c.SetMetaData('/f', null));"),
              "0 0 0 -1 -1");
    // Two entries, keyed by the escaped data path, each naming a temporary file whose name starts
    // with "vlm".
    auto entries = section(uploadIni, "MetaFileList");
    ASSERT_EQ(entries.size(), 2u);
    std::map<std::string, std::string> byKey(entries.begin(), entries.end());
    ASSERT_TRUE(byKey.count(transfer::escapePath(first)));
    ASSERT_TRUE(byKey.count(transfer::escapePath(second)));
    auto metadata = [](const std::string& stored) {
        fs::path path = transfer::unescapePath(stored);
        EXPECT_EQ(path.parent_path(), PrivateMachine::temp());
        EXPECT_EQ(path.filename().string().substr(0, 3), "vlm");
        return readText(path);
    };
    EXPECT_EQ(metadata(byKey[transfer::escapePath(first)]), "replaced");
    EXPECT_EQ(metadata(byKey[transfer::escapePath(second)]), "two\nlines");
    // readMetadataPath finds the stored file from the unescaped data path.
    EXPECT_EQ(transfer::readMetadataPath(transfer::uploadParameterFile(), second).value_or(""),
              transfer::unescapePath(byKey[transfer::escapePath(second)]));
}

TEST_F(LauncherPages, WithoutLogDirNothingIsLogged) {
    ASSERT_TRUE(reg::deleteValue(reg::Hive::LocalMachine, kOrvalis, "LogDir"));
    installProgram("QordaBulkup");
    // Without LogDir the calls still work and the start is invoked, but no log file appears.
    EXPECT_EQ(value(create(kUpload) + "print(c.GetStatus(), c.StartUpload('u', 't', 'EN'));"), "0 0");
    EXPECT_EQ(entry(uploadIni, "State", "Status"), "Invoked");
    EXPECT_TRUE(fs::is_empty(logs));
}

TEST_F(LauncherPages, DownloadLauncherEndToEnd) {
    installProgram("QordaBulkdown");
    // A second control on the page empties the request list written by the first.
    EXPECT_EQ(page(create(kDownload) + "c.SetRequestedFileName('a b=c.txt'); c.SetRequestedFileName('second');\n"
                                       "var d = new ActiveXObject('clsid:{911BD5C8-C605-4F66-AD3D-F1665A694A74}');")
                  .status,
              0);
    EXPECT_TRUE(section(downloadIni, "FileList").empty());
    // SetRequestedFileName(null) leaves the list as it was, and the blank in this name is not
    // escaped.
    EXPECT_EQ(page(create(kDownload) + "c.SetRequestedFileName('a b.txt'); c.SetRequestedFileName(null);").status, 0);
    const std::vector<std::pair<std::string, std::string>> requested = {{"a b.txt", ""}};
    EXPECT_EQ(section(downloadIni, "FileList"), requested);

    // The download program records Idle and then Downloading, and stays up until stopped.
    standInRuns("Idle,Downloading");
    const std::string token = "dl \"token\" with blanks";
    EXPECT_EQ(value(create(kDownload) +
                    "c.SetDestinationDirectory('/srv/in'); print(c.StartDownloadSSOSilent('https://a', 'https://z', " +
                    js(token) + ", 'DE'));"),
              "0");
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(readText(PrivateMachine::root() / "record"), "1\n\"" + token + "\"\n");
    // The destination written by SetDestinationDirectory comes first in Parameters, ahead of the
    // URLs.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DestinationDir", "/srv/in"},
        {"UrlAuthentication", "https://a"},
        {"UrlAuthorization", "https://z"},
        {"Language", "DE"},
        {"ResumeMode", "NO"},
        {"SilentMode", "YES"},
        {"Signature", transfer::computeSignature("https://a", "https://z").value()},
    };
    EXPECT_EQ(section(downloadIni, "Parameters"), expected);
    // While the program runs, GetStatus reads 3, and a start returns 3 without replacing the URLs.
    EXPECT_EQ(value(create(kDownload) + "print(c.GetStatus(), c.StartDownload('https://x', 't', 'EN'));"), "3 3");
    EXPECT_EQ(entry(downloadIni, "Parameters", "UrlAuthentication"), "https://a");
    // A silent run that ended leaves "Downloading": -2.
    stopStandIn("BulkdownMutexName");
    EXPECT_EQ(value(create(kDownload) + "print(c.GetStatus());"), "-2");

    // After the stop, a plain start succeeds again and writes one URL to both keys, with both
    // modes NO.
    EXPECT_EQ(value(create(kDownload) + "print(c.StartDownload('https://one', 't', 'EN'));"), "0");
    EXPECT_EQ(entry(downloadIni, "Parameters", "UrlAuthentication"), "https://one");
    EXPECT_EQ(entry(downloadIni, "Parameters", "UrlAuthorization"), "https://one");
    EXPECT_EQ(entry(downloadIni, "Parameters", "ResumeMode"), "NO");
    EXPECT_EQ(entry(downloadIni, "Parameters", "SilentMode"), "NO");
    EXPECT_FALSE(fs::exists(logs / "BulkupActiveX.log")) << "the download launcher keeps no log";
}

TEST_F(LauncherPages, ParametersThatDidNotStickFailTheStart) {
    installProgram("QordaBulkup");
    installProgram("QordaBulkdown");
    standInRuns("Idle");
    // A destination left by someone else; the page's own cannot be written over it.
    writeText(downloadIni, "[Parameters]\nDestinationDir=/srv/foreign\n");
    // A folder where the ".new" file would go blocks rewriting the parameter file.
    fs::create_directory(downloadIni + ".new");
    // The start fails with -1 and the foreign destination stays.
    EXPECT_EQ(value(create(kDownload) +
                    "c.SetDestinationDirectory('/srv/mine'); print(c.StartDownload('https://x', 't', 'EN'));"),
              "-1");
    EXPECT_EQ(entry(downloadIni, "Parameters", "DestinationDir"), "/srv/foreign");

    // The same block on the upload file gives -1 and a logged write error, and no program is
    // started.
    fs::create_directory(uploadIni + ".new");
    EXPECT_EQ(value(create(kUpload) + "print(c.StartUpload('https://x', 't', 'EN'));"), "-1");
    EXPECT_NE(log().find("StartUpload: Error while writing the parameter file"), std::string::npos) << log();
    EXPECT_NE(log().find("StartUpload: Value returned: -1"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(PrivateMachine::root() / "record")) << "no program was started";
}

TEST_F(LauncherPages, DestinationFolderIsDefinedWhenItBeginsWithASingleSlash) {
    // Only a path that starts with exactly one slash counts as defined, and "/" counts. A double
    // slash, a relative name, an empty path and a drive-letter path do not.
    const std::pair<const char*, int> cases[] = {
        {"/srv/incoming", 1}, {"/", 1}, {"//server/share", 0}, {"relative/dir", 0}, {"d", 0}, {"", 0},
        {"C:\\\\data", 0},
    };
    for (auto [folder, defined] : cases) {
        SCOPED_TRACE(folder);
        // The folder goes into a single-quoted JS literal; the C++ text "C:\\\\data" reaches the
        // script as C:\\data, which JS reads with one backslash.
        EXPECT_EQ(value(create(kDownload) + "c.SetDestinationDirectory('" + folder +
                        "'); print(c.IsDestinationDirectoryDefined());"),
                  std::to_string(defined));
    }
    // A null folder is not defined and is written as an empty DestinationDir.
    EXPECT_EQ(value(create(kDownload) + "c.SetDestinationDirectory(null); print(c.IsDestinationDirectoryDefined());"),
              "0");
    EXPECT_EQ(entry(downloadIni, "Parameters", "DestinationDir"), "");
}

TEST_F(LauncherPages, PostActionIsReachableByNameAndByDispid) {
    // SetPostAction (dispid 10) is not described by the type library; names are case-insensitive.
    EXPECT_EQ(value(create(kUpload) + "c.invoke(10, 7); print(c.StartUpload('u', 't', 'EN'));"), "-51");
    EXPECT_EQ(entry(uploadIni, "Parameters", "PostActionValue"), "7");
    // invoke(2, ...) reaches StartUpload by its dispid.
    EXPECT_EQ(value(create(kUpload) + "c.setpostaction(-3); print(c.invoke(2, 'u', 't', 'EN'));"), "-51");
    EXPECT_EQ(entry(uploadIni, "Parameters", "PostActionValue"), "-3");
    EXPECT_EQ(value(create(kUpload) + "print(c.StartUpload('u', 't', 'EN'));"), "-51");
    EXPECT_EQ(entry(uploadIni, "Parameters", "PostActionValue"), "0") << "a new control starts with 0";
}

// The identities and interfaces a page relies on: what self-registration wrote for each launcher,
// and each member of its dispatch table with its dispid, argument and result types.
TEST_F(LauncherPages, IdentifiersAndDispatchTablesOfBothLaunchers) {
    namespace pc = platform::controls;
    using T = pc::VarType;
    // One expected dispatch entry: dispid, name, argument types, result type, and whether the type
    // library describes it.
    struct Member {
        int id;
        const char* name;
        std::vector<T> parameters;
        T result;
        bool described = true;
    };
    struct Launcher {
        const char* progId;
        const char* clsid;
        const char* className;
        const char* typeLib;
        const char* typeLibName;
        const char* dispatchIid;
        const char* dispatchName;
        const char* eventsIid;
        const char* eventsName;
        std::vector<Member> members;
    };
    // Argument lists of one to four strings, shared by the members below.
    const std::vector<T> s1{T::String}, s2{T::String, T::String}, s3{T::String, T::String, T::String},
        s4{T::String, T::String, T::String, T::String};
    const Launcher launchers[] = {
        {kUpload,
         "{841736FB-0A9B-42AA-A93B-2F2815B0C7D0}",
         "QordaBulkupActiveX",
         "{C10B532C-F992-4422-A21D-5D04D389AD8F}",
         "QORDABULKUPACTIVEXLib",
         "{D858A7C0-F016-4FFF-A6D1-91C55CA3ED94}",
         "_DQordaBulkupActiveX",
         "{38BAC3AA-B68E-463E-929C-1F90E51801F3}",
         "_DQordaBulkupActiveXEvents",
         {{1, "GetStatus", {}, T::Short},
          {2, "StartUpload", s3, T::Short},
          {3, "ResumeUpload", s3, T::Short},
          {4, "SetMetaData", s2, T::Short},
          {5, "StartUploadSSO", s4, T::Short},
          {6, "ResumeUploadSSO", s4, T::Short},
          {7, "StartUploadSSOSilent", s4, T::Short},
          {8, "ResumeUploadSSOSilent", s4, T::Short},
          {9, "SetFile", s1, T::Empty},
          {10, "SetPostAction", {T::Long}, T::Empty, false}}},
        {kDownload,
         "{911BD5C8-C605-4F66-AD3D-F1665A694A74}",
         "QordaBulkdownActiveX",
         "{47A5C70B-B42B-49CD-9042-B8B3C728906C}",
         "QORDABULKDOWNACTIVEXLib",
         "{2CDAF567-BE4A-4901-842A-D3DD7B62920E}",
         "_DQordaBulkdownActiveX",
         "{F7518D93-7A3F-4F4B-B9C0-B775C0D9EABD}",
         "_DQordaBulkdownActiveXEvents",
         {{1, "SetRequestedFileName", s1, T::Empty},
          {2, "GetStatus", {}, T::Short},
          {3, "StartDownload", s3, T::Short},
          {4, "SetDestinationDirectory", s1, T::Empty},
          {5, "IsDestinationDirectoryDefined", {}, T::Short},
          {6, "StartDownloadSSO", s4, T::Short},
          {7, "StartDownloadSSOSilent", s4, T::Short}}},
    };
    // Reads a value under the classes root: the default empty name reads the key's default value,
    // and an absent value gives "<missing>".
    const auto classesRoot = [](const std::string& key, const char* name = "") {
        return reg::getString(reg::Hive::ClassesRoot, key, name).value_or("<missing>");
    };
    for (const Launcher& l : launchers) {
        SCOPED_TRACE(l.progId);
        const std::string classKey = std::string("CLSID\\") + l.clsid;
        EXPECT_EQ(classesRoot(std::string(l.progId) + "\\CLSID"), l.clsid);
        // The class key's default value is the class name followed by " Control".
        EXPECT_EQ(classesRoot(classKey), std::string(l.className) + " Control");
        EXPECT_EQ(classesRoot(classKey + "\\ProgID"), l.progId);
        EXPECT_EQ(classesRoot(classKey + "\\TypeLib"), l.typeLib);
        EXPECT_EQ(classesRoot(classKey + "\\Version"), "1.0");
        EXPECT_EQ(classesRoot(std::string("TypeLib\\") + l.typeLib + "\\1.0"), l.typeLibName);
        EXPECT_EQ(classesRoot(std::string("Interface\\") + l.dispatchIid), l.dispatchName);
        EXPECT_EQ(classesRoot(std::string("Interface\\") + l.eventsIid), l.eventsName);
        EXPECT_EQ(classesRoot(std::string("Interface\\") + l.dispatchIid + "\\ProxyStubClsid32"),
                  "{00020420-0000-0000-C000-000000000046}");  // the dispinterface marshaller
        for (const char* category :
             {"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "{7DD95802-9882-11CF-9FA9-00AA006C42C4}"})
            EXPECT_TRUE(reg::keyExists(reg::Hive::ClassesRoot, classKey + "\\Implemented Categories\\" + category))
                << category;

        // The control is created in this test process from its ProgID. Its dispatch table must
        // list the members in the same order, with the same ids and types.
        pc::ControlRef control;
        ASSERT_EQ(pc::createControl(l.progId, control), pc::S_OK);
        const pc::DispatchTable& table = control->dispatchTable();
        ASSERT_EQ(table.size(), l.members.size());
        for (size_t i = 0; i < table.size(); ++i) {
            const Member& m = l.members[i];
            SCOPED_TRACE(m.name);
            EXPECT_EQ(table[i].id, m.id);
            EXPECT_EQ(table[i].name, m.name);
            // Every member is a method; none is a property.
            EXPECT_EQ(table[i].kind, pc::MemberKind::Method);
            EXPECT_EQ(table[i].parameters, m.parameters);
            EXPECT_EQ(table[i].result, m.result);
            EXPECT_EQ(table[i].typeLibrary == pc::TypeLibrary::Described, m.described);
        }
    }
    // Each control went out of scope at the end of its loop pass, so the modules loaded for them
    // can now be unloaded.
    pc::unloadUnusedModules();
}

}  // namespace
}  // namespace launcher_tests

// PrivateMachine is added as a global environment, which gtest owns and sets up before any suite,
// so SetUpTestSuite and SetUp can use its folders.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new launcher_tests::PrivateMachine);
    return RUN_ALL_TESTS();
}

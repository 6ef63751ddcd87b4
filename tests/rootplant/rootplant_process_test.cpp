// Rootplant run as a process, as an installer or the control panel runs it: real certificate
// stores and registry hives in a temporary folder, test certificates made by the openssl tool,
// answers on standard input, message boxes in the UI journal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"
#include "tests/support/run_program.h"
#include "transfer-common/session/ca_certificates.h"

namespace {

namespace fs = std::filesystem;
namespace certstore = platform::certstore;
namespace reg = platform::registry;
using certstore::Location;

// The built program; run() starts it unless a test passes another path.
const std::string kProgram = std::string(QORDA_BIN_DIR) + "/Rootplant";
// Three test certificates carry this subject: the accepted root, an older root with another key,
// and one issued by another CA.
constexpr const char* kVelmarSubject = "/C=LU/L=Varedirizu/O=Velmar/CN=Velmar Certification Authority";
// Tests compare the program's usage text against this byte for byte.
constexpr const char* kUsage =
    "Usage is: rootplant /FILE:<certfile>\n"
    "                    [/BATCH] [/CONTROLPANEL [/LANGUAGEOFFSET] [/REGSCHANNEL]]\n"
    "                    [/LOGFILE:<logfile>]\n";
// The key under the machine hive whose SecurityProviders value /REGSCHANNEL edits.
constexpr const char* kProvidersKey = "System\\CurrentControlSet\\Control\\SecurityProviders";

// A file that cannot be opened reads as an empty string, so missing logs and journals compare as
// "".
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates or creates the file; an open failure goes unreported.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The certificate store functions take raw bytes, so the file's text is copied into a byte vector.
certstore::Bytes readBytes(const fs::path& path) {
    std::string text = readText(path);
    return certstore::Bytes(text.begin(), text.end());
}

using test_support::ProgramRun;

// Test certificates, made once for the whole program.
class Certificates : public ::testing::Environment {
public:
    // Runs once before the first test: it makes a folder under /tmp and builds every test
    // certificate there with openssl, as a PEM and a DER copy.
    void SetUp() override {
        char pattern[] = "/tmp/qorda-rootplant-certs-XXXXXX";
        // mkdtemp replaces the X's in place, which is why the pattern is a writable array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The static file() and der() reach the folder through this pointer, so they work only
        // after this assignment.
        instance_ = this;
        // The platform's root, under the serial that the program prints.
        selfSigned("velmar", kVelmarSubject, "0x0A1B2C3D4E5F6071");
        // An older root of the same name with another key.
        selfSigned("velmar-old", kVelmarSubject, "0x01");
        // A root of another issuer, which the clean-up must leave alone.
        selfSigned("other-root", "/O=Other Bank/CN=Other Root CA", "0x02");
        // A root that is valid in form but whose subject the program rejects.
        selfSigned("wrong-subject", "/O=Velmar/CN=Velmar Test Root", "0x03");
        // The right subject, but issued by another CA.
        shell("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + file("issued.key") +
              " -out " + file("issued.csr") + " -subj '" + kVelmarSubject + "'");
        // Signing with other-root's key gives issued.pem the expected subject but another issuer,
        // with serial 4.
        shell("openssl x509 -req -in " + file("issued.csr") + " -CA " + file("other-root.pem") + " -CAkey " +
              file("other-root.key") + " -set_serial 4 -days 30 -out " + file("issued.pem"));
        // Tests pass the DER copies (.cer) to the program; the PEM copies are used as input it
        // cannot parse.
        shell("openssl x509 -in " + file("issued.pem") + " -outform DER -out " + file("issued.cer"));
    }
    // Removes every certificate after the last test; errors are ignored.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Paths of files in the shared folder, valid only after SetUp has set instance_.
    static std::string file(const std::string& name) { return (instance_->folder_ / name).string(); }
    // Loads the DER copy of the named certificate, as the store functions need it.
    static certstore::Bytes der(const std::string& name) { return readBytes(file(name + ".cer")); }

private:
    // Output is silenced; a nonzero exit fails the assertion and shows the command, and the ASSERT
    // returns from shell only, so SetUp goes on to the next command.
    void shell(const std::string& command) {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    // Makes an EC P-256 self-signed certificate, valid for 30 days, with the given serial, then a
    // DER copy of it.
    void selfSigned(const std::string& name, const std::string& subject, const std::string& serial) {
        shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + file(name + ".key") +
              " -out " + file(name + ".pem") + " -days 30 -set_serial " + serial + " -subj '" + subject + "'");
        shell("openssl x509 -in " + file(name + ".pem") + " -outform DER -out " + file(name + ".cer"));
    }

    fs::path folder_;
    static inline Certificates* instance_ = nullptr;
};

// Registering during static initialisation makes gtest run Certificates::SetUp before any test and
// TearDown after all of them; gtest owns the object.
const auto* const kCertificates = ::testing::AddGlobalTestEnvironment(new Certificates);

// A private workstation per test: both hives and their certificate stores, temporary folder,
// runtime folder and UI journal under one temporary folder.
class RootplantTest : public ::testing::Test {
protected:
    // Every variable listed is saved and cleared, so the caller's locale or UI script cannot
    // change the program's language or answers, and then the scratch ones are pointed into the new
    // folder.
    void SetUp() override {
        char pattern[] = "/tmp/qorda-rootplant-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The five subfolders must exist before the program runs, since the variables below point
        // at them.
        for (const char* sub : {"machine", "user", "tmp", "run", "lang"}) fs::create_directories(root_ / sub);
        for (const char* name : {"QORDA_MACHINE_DIR", "QORDA_USER_DIR", "TMPDIR", "XDG_RUNTIME_DIR", "QORDA_UI_JOURNAL",
                                 "QORDA_UI_SCRIPT", "QORDA_LANG_DIR", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            // A nullopt records that the variable was absent, so TearDown unsets it instead of
            // setting it to an empty value.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
        ::setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ::setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ::setenv("QORDA_UI_JOURNAL", journal().c_str(), 1);
        ::setenv("QORDA_LANG_DIR", (root_ / "lang").c_str(), 1);
    }
    // Restores every saved variable, also any a test changed such as LANG, then deletes the whole
    // scratch tree.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path path(const std::string& name) const { return root_ / name; }
    fs::path journal() const { return root_ / "ui-journal.txt"; }

    // Runs the program with these arguments (each one its own argv entry) and answers on its input.
    ProgramRun run(const std::vector<std::string>& arguments, const std::string& answers = "",
                   const std::string& program = kProgram) {
        // The program path is argv[0]; each argument stays a separate entry, with no shell
        // splitting.
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The answers are written to the program's standard input, so each line answers one
        // question in order.
        ProgramRun result = test_support::runProgram(argv, {.input = answers});
        // The sanitizer build's reports would otherwise pass for the program's own exit code 1.
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        // Both checks run on every call, so each test also fails on sanitizer or
        // undefined-behaviour reports.
        EXPECT_EQ(result.err.find("runtime error:"), std::string::npos) << result.err;
        return result;
    }

    // A certificate counts as stored when its store folder holds a file named by its thumbprint
    // plus ".cer".
    static bool inStore(Location location, const char* store, const std::string& certificate) {
        return fs::exists(certstore::storeFolder(location, store) +
                          certstore::thumbprint(Certificates::der(certificate)) + ".cer");
    }
    // Adds the certificate through the store functions, so it lands where the program looks for
    // it.
    static void put(Location location, const char* store, const std::string& certificate) {
        ASSERT_TRUE(certstore::addCertificate(location, store, Certificates::der(certificate)));
    }

    // Values of the environment variables before SetUp, nullopt where one was unset.
    std::map<std::string, std::optional<std::string>> saved_;
    fs::path root_;
};

// The start message's second line carries the time; it is checked and replaced by "<now>".
std::string withoutTime(std::string out) {
    // The program ends this line with "\r\n"; the replacement gives "<now>\n" so outputs can be
    // compared with kStart.
    static const std::regex stamp(R"(Current date \(MM/DD/YY\) and time: \d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\r\n)");
    return std::regex_replace(out, stamp, "<now>\n");
}

// The banner a run prints first, with its time line already replaced.
const std::string kStart = std::string("Program ROOTPLANT version ") + QORDA_VERSION + " started.\n<now>\n";

// A run without arguments and one with only a blank argument both print the usage alone, without
// the banner, and exit with 0.
TEST_F(RootplantTest, WithoutAnyOptionPrintsTheUsageOnly) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"  "}}) {
        ProgramRun r = run(arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kUsage);
    }
}

// The answers are read in order: "Yes" starts with y and deletes ROOT's older root, "n" keeps
// CA's, the empty line takes the default no for MY, and the last "y" confirms the install.
TEST_F(RootplantTest, AsksBeforeEachDeletionAndInstallsIntoTheMachineRoot) {
    // The older root in every user store; the new one itself in MY; a root of another issuer;
    // and the older root in the machine's store, which is not the user's to clean.
    put(Location::CurrentUser, "ROOT", "velmar-old");
    put(Location::CurrentUser, "ROOT", "other-root");
    put(Location::CurrentUser, "CA", "velmar-old");
    put(Location::CurrentUser, "MY", "velmar");
    // The machine store is not searched during clean-up, so this copy stays beside the new root.
    put(Location::LocalMachine, "ROOT", "velmar-old");

    const std::string file = Certificates::file("velmar.cer");
    ProgramRun r = run({"/FILE:" + file}, "Yes\nn\n\ny\n");

    // The expected output shows only the first twelve hex digits of the serial 0x0A1B2C3D4E5F6071.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(withoutTime(r.out),
              kStart + "Certificate context created from contents of file " + file +
                  ".\n"
                  "The subject is C=LU, L=Varedirizu, O=Velmar, CN=Velmar Certification Authority.\n"
                  "The serial number is 0A1B2C3D4E5F.\n"
                  "A certificate with the same Issuer exists in ROOT of HKLU.\n"
                  "OK to delete it?  y | n (default) > Certificate deleted.\n"
                  "A certificate with the same Issuer exists in CA of HKLU.\n"
                  "OK to delete it?  y | n (default) > Continuing without certificate deletion.\n"
                  "A certificate with the same Issuer exists in MY of HKLU.\n"
                  "OK to delete it?  y | n (default) > Continuing without certificate deletion.\n"
                  "The specified CA auto-certif is going to be stored/replaced.\n"
                  "OK to go on?  y | n (default) > The ROOT HKLM store has been opened.\n"
                  "Certificate successfully installed in the Trusted Root Certificate Authorities store.\n");
    // Only the copy in the user's ROOT was deleted; the other issuer's root and the refused ones
    // remain.
    EXPECT_FALSE(inStore(Location::CurrentUser, "ROOT", "velmar-old"));
    EXPECT_TRUE(inStore(Location::CurrentUser, "ROOT", "other-root"));
    EXPECT_TRUE(inStore(Location::CurrentUser, "CA", "velmar-old"));
    EXPECT_TRUE(inStore(Location::CurrentUser, "MY", "velmar"));
    EXPECT_TRUE(inStore(Location::LocalMachine, "ROOT", "velmar-old"));
    EXPECT_TRUE(inStore(Location::LocalMachine, "ROOT", "velmar"));
}

// /BATCH installs with no questions; the export called with 2 must then write the installed root's
// PEM text twice.
TEST_F(RootplantTest, InstalledRootIsTheOneTheTransferProgramsExport) {
    ASSERT_EQ(run({"/BATCH", "/FILE:" + Certificates::file("velmar.cer")}).status, 0);

    const std::string exported = path("ca.pem").string();
    ASSERT_EQ(transfer::session::exportCaCertificates(2, exported.c_str()), 0);
    EXPECT_EQ(readText(exported),
              readText(Certificates::file("velmar.pem")) + readText(Certificates::file("velmar.pem")));
}

// With no older roots, the single "n" answers the go-on question; the run ends with status 1 and
// the machine store stays empty.
TEST_F(RootplantTest, NoToGoingOnInstallsNothing) {
    ProgramRun r = run({"/FILE:" + Certificates::file("velmar.cer")}, "n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("OK to go on?  y | n (default) > The installation has not succeeded.\n")) << r.out;
    EXPECT_FALSE(inStore(Location::LocalMachine, "ROOT", "velmar"));
}

// "/RegSchannelNow" is not a batch option, so that run asks both questions and prints, while the
// batch and control-panel runs print nothing.
TEST_F(RootplantTest, OptionsAreCaseInsensitivePrefixes) {
    struct Case {
        const char* option;
        bool quiet;
    };
    const Case cases[] = {{"/batch", true}, {"/BATCHMODE", true}, {"/ControlPanel", true}, {"/RegSchannelNow", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Put again on each pass, because the previous run deleted it.
        put(Location::CurrentUser, "ROOT", "velmar-old");
        // Without batch mode the program asks twice: delete (yes), go on (yes).
        ProgramRun r = run({c.option, "/file:" + Certificates::file("velmar.cer")}, "y\ny\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.empty(), c.quiet) << r.out;
        EXPECT_EQ(r.out.find("Invalid argument"), std::string::npos);
        EXPECT_FALSE(inStore(Location::CurrentUser, "ROOT", "velmar-old"));
        EXPECT_TRUE(inStore(Location::LocalMachine, "ROOT", "velmar"));
        // Removing the machine store lets the next case's install be seen as new.
        fs::remove_all(path("machine/certstore"));
    }
}

// The providers value is set first to show that even /REGSCHANNEL, given before the invalid
// argument, changes nothing; "FILE:x.cer" is invalid for lacking the slash, and the status is
// still 0.
TEST_F(RootplantTest, InvalidArgumentStopsBeforeAnything) {
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kProvidersKey, "SecurityProviders", "digest.dll"));
    for (const char* invalid : {"/bogus", "/LANGUAGEOFFSET", "FILE:x.cer"}) {
        SCOPED_TRACE(invalid);
        ProgramRun r = run({"/REGSCHANNEL", invalid, "/FILE:" + Certificates::file("velmar.cer")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(withoutTime(r.out), kStart + "Invalid argument (" + invalid + ").\n" + kUsage);
        EXPECT_FALSE(inStore(Location::LocalMachine, "ROOT", "velmar"));
        EXPECT_EQ(reg::getString(reg::Hive::LocalMachine, kProvidersKey, "SecurityProviders"), "digest.dll");
    }
}

// A single argument holds the whole line, two blanks included, so the program splits it itself and
// must keep the quoted path with blanks whole.
TEST_F(RootplantTest, CommandLineArrivingWholeIsSplitByTheProgram) {
    // As the platform's process start hands it over: everything after the program in one argument,
    // a path with blanks in double quotes, repeated blanks.
    fs::create_directories(path("my certs"));
    fs::copy_file(Certificates::file("velmar.cer"), path("my certs/root ca.cer"));
    ProgramRun r = run({"\"/FILE:" + path("my certs/root ca.cer").string() + "\"  /BATCH"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(inStore(Location::LocalMachine, "ROOT", "velmar"));
}

// Each case ends in status 1, with its message just before the final line; a PEM file fails to
// parse as a certificate, and an empty file or empty path fails like a missing one.
TEST_F(RootplantTest, CertificatesThatAreNotThePlatformRootFail) {
    writeText(path("empty.cer"), "");
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {Certificates::file("velmar.pem"), "Error 0x8009310B from CertCreateCertificateContext.\n"},
        {Certificates::file("issued.cer"), "Error: the specified certificate is not a CA auto-certificate.\n"},
        {Certificates::file("wrong-subject.cer"),
         "The subject is O=Velmar, CN=Velmar Test Root.\nThe specified CA is not Velmar Certification Authority.\n"},
        {path("missing.cer").string(), "Opening of certificate file " + path("missing.cer").string() + " failed.\n"},
        {path("empty.cer").string(), "Opening of certificate file " + path("empty.cer").string() + " failed.\n"},
        {path("").string(), "Opening of certificate file " + path("").string() + " failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        put(Location::CurrentUser, "ROOT", "velmar-old");
        ProgramRun r = run({"/FILE:" + c.file}, "y\ny\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(c.message + "The installation has not succeeded.\n")) << r.out;
        // Nothing is cleaned up or installed.
        EXPECT_EQ(r.out.find("HKLU"), std::string::npos);
        EXPECT_TRUE(inStore(Location::CurrentUser, "ROOT", "velmar-old"));
        EXPECT_FALSE(fs::exists(path("machine/certstore")));
    }
}

// A file named CA where that store's folder belongs makes opening CA fail; the error is logged and
// the clean-up goes on with MY.
TEST_F(RootplantTest, StoreFailuresAreReported) {
    // A user store that cannot be opened does not stop the clean-up of the next one.
    fs::create_directories(path("user/certstore"));
    writeText(path("user/certstore/CA"), "not a folder");
    put(Location::CurrentUser, "MY", "velmar-old");
    // In batch mode nothing goes to standard output, so the messages are checked in the log file.
    ProgramRun r = run({"/BATCH", "/LOGFILE:" + path("log").string(), "/FILE:" + Certificates::file("velmar.cer")});
    EXPECT_EQ(r.status, 0);
    std::string log = readText(path("log"));
    EXPECT_NE(log.find("Error 0x80070005 from CertOpenStore(CA).\n"
                       "A certificate with the same Issuer exists in MY of HKLU.\n"
                       "Certificate deleted.\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(inStore(Location::LocalMachine, "ROOT", "velmar"));

    // The machine's root store cannot take the certificate.
    fs::create_directories(path("machine/certstore"));
    // The first run created machine/certstore/ROOT; a plain file replaces it, so the install
    // cannot open the store and the status is 1.
    fs::remove_all(path("machine/certstore/ROOT"));
    writeText(path("machine/certstore/ROOT"), "not a folder");
    r = run({"/BATCH", "/LOGFILE:" + path("log2").string(), "/FILE:" + Certificates::file("velmar.cer")});
    EXPECT_EQ(r.status, 1);
    // The log ends with the failure line and one empty line.
    EXPECT_TRUE(readText(path("log2"))
                    .ends_with("The specified CA auto-certif is going to be stored/replaced.\n"
                               "Error 0x80070005 from CertOpenStore(ROOT).\n"
                               "The installation has not succeeded.\n\n"));
}

// "nope" does not start with y, so the older root is kept; "y" confirms the install.
TEST_F(RootplantTest, LogFileGetsEveryMessageAndAnswerAndIsAppendedTo) {
    put(Location::CurrentUser, "ROOT", "velmar-old");
    const std::string log = path("rootplant.log").string();
    writeText(log, "earlier run\n");
    ProgramRun r = run({"/LOGFILE:" + log, "/FILE:" + Certificates::file("velmar.cer")}, "nope\ny\n");
    EXPECT_EQ(r.status, 0);
    // The answers (with their line breaks) and a closing empty line come on top of the output.
    std::string expected = r.out;
    auto insertAfter = [&](const std::string& question, const std::string& answer) {
        std::size_t at = expected.find(question);
        ASSERT_NE(at, std::string::npos);
        expected.insert(at + question.size(), answer + "\n");
    };
    insertAfter("OK to delete it?  y | n (default) > ", "nope");
    insertAfter("OK to go on?  y | n (default) > ", "y");
    EXPECT_EQ(readText(log), "earlier run\n" + expected + "\n");
}

// A bad /LOGFILE prints its message and the usage first, then the run goes on, and the "y" answers
// the go-on question, so the install still succeeds with status 0.
TEST_F(RootplantTest, LogFileProblemsPrintTheUsageAndGoOn) {
    struct Case {
        std::string option;
        std::string message;
    };
    const Case cases[] = {
        {"/LOGFILE:", "Empty /LOGFILE argument.\n"},
        {"/LOGFILE:" + path("no/such/folder/x.log").string(), "The specified log file can not be opened.\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run({c.option, "/FILE:" + Certificates::file("velmar.cer")}, "y\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with(c.message + kUsage + "Program ROOTPLANT")) << r.out;
        EXPECT_NE(r.out.find("Certificate successfully installed"), std::string::npos);
    }
}

// The key is rebuilt for every case; already-present is matched without case, an empty value gets
// ", schannel.dll", and a missing value is reported and stays missing.
TEST_F(RootplantTest, SecurityProvidersGetSchannelOnce) {
    struct Case {
        std::optional<std::string> value;  // nothing: no value (the key exists)
        std::string message;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"msapsspc.dll, schannel.dll", "The SecurityProviders reg entry already includes schannel.dll.\n",
         "msapsspc.dll, schannel.dll"},
        {"credssp.dll,SCHANNEL.DLL", "The SecurityProviders reg entry already includes schannel.dll.\n",
         "credssp.dll,SCHANNEL.DLL"},
        {"schannel.dll", "String schannel.dll appended to the SecurityProviders reg entry.\n",
         "schannel.dll, schannel.dll"},
        {"msapsspc.dll, digest.dll", "String schannel.dll appended to the SecurityProviders reg entry.\n",
         "msapsspc.dll, digest.dll, schannel.dll"},
        {"", "String schannel.dll appended to the SecurityProviders reg entry.\n", ", schannel.dll"},
        {std::nullopt,
         "Registry value System\\CurrentControlSet\\Control\\SecurityProviders\\SecurityProviders not found.\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<none>"));
        // Deleting the whole key first means the value is absent in the nullopt case.
        reg::deleteKeyTree(reg::Hive::LocalMachine, kProvidersKey);
        ASSERT_TRUE(reg::createKey(reg::Hive::LocalMachine, kProvidersKey));
        if (c.value) {
            ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kProvidersKey, "SecurityProviders", *c.value));
        }
        // Without "/FILE:" the providers are still updated; then the usage.
        ProgramRun r = run({"/regschannel"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(withoutTime(r.out), kStart + c.message + "Missing /FILE argument.\n" + kUsage);
        EXPECT_EQ(reg::getString(reg::Hive::LocalMachine, kProvidersKey, "SecurityProviders"), c.after);
    }
}

// This test never creates the key, so the program reports it as not found and must not create it.
TEST_F(RootplantTest, SecurityProvidersKeyMissing) {
    ProgramRun r = run({"/REGSCHANNEL"});
    EXPECT_EQ(r.status, 0);
    // The message has no line end of its own.
    EXPECT_EQ(withoutTime(r.out),
              kStart + "Registry key " + kProvidersKey + " not found" + "Missing /FILE argument.\n" + kUsage);
    EXPECT_FALSE(reg::keyExists(reg::Hive::LocalMachine, kProvidersKey));
}

// Control-panel mode: no console output, the outcome in a message box.
TEST_F(RootplantTest, ControlPanelReportsTheOutcomeInAMessageBox) {
    struct Case {
        const char* language;
        const char* offset;
        std::string certificate;
        std::string journal;
    };
    const Case cases[] = {
        {"en_GB.UTF-8", "/LANGUAGEOFFSET:1000", "velmar.cer",
         "messagebox\tInstall Velmar Certification Authority\tThe Velmar Certification Authority certificate has been "
         "installed in the trusted root certification authorities of this workstation.\t0x0\tOK\n"},
        {"fr_BE.UTF-8", "/LANGUAGEOFFSET:1000", "velmar.pem",
         "messagebox\tInstallation de l'autorité de certification Velmar\tLe certificat de l'autorité de "
         "certification Velmar n'a pas pu être installé. Veuillez contacter le support de votre banque.\t0x30\tOK\n"},
        {"de_DE.UTF-8", "/LANGUAGEOFFSET:1000", "velmar.cer",
         "messagebox\tVelmar-Zertifizierungsstelle installieren\tDas Zertifikat der Velmar-Zertifizierungsstelle wurde "
         "bei den vertrauenswürdigen Stammzertifizierungsstellen dieses Arbeitsplatzes installiert.\t0x0\tOK\n"},
        // A language without texts of its own falls back to English.
        {"nl_BE.UTF-8", "/LANGUAGEOFFSET:1000", "velmar.pem",
         "messagebox\tInstall Velmar Certification Authority\tThe Velmar Certification Authority certificate could "
         "not be installed. Please contact your bank's support.\t0x30\tOK\n"},
        // No offset, or one without texts: the default caption and no text.
        {"fr_BE.UTF-8", "/LANGUAGEOFFSET:0", "velmar.cer",
         "messagebox\tInstall Velmar Certification Authority\t\t0x0\tOK\n"},
        {"fr_BE.UTF-8", "/LANGUAGEOFFSET:7", "velmar.pem",
         "messagebox\tInstall Velmar Certification Authority\t\t0x30\tOK\n"},
    };
    // Each case sets LANG and clears the journal and machine store; only the DER file installs,
    // the PEM one fails, and the result goes only to the journal as a tab-separated line.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.offset + " " + c.certificate);
        ::setenv("LANG", c.language, 1);
        fs::remove(journal());
        fs::remove_all(path("machine/certstore"));
        ProgramRun r = run({"/CONTROLPANEL", c.offset, "/FILE:" + Certificates::file(c.certificate)});
        // Success gives 0 with flags 0x0 in the journal, failure gives 1 with 0x30.
        EXPECT_EQ(r.status, c.certificate == "velmar.cer" ? 0 : 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readText(journal()), c.journal);
    }
}

// Without a screen the box is still drawn when pictures of the windows are wanted; it answers as
// before.
TEST_F(RootplantTest, ControlPanelBoxIsPicturedWhenSnapshotsAreWanted) {
    const fs::path snapshots = path("snapshots");
    // Owner-only permissions as a session's runtime folder has them.
    fs::permissions(path("run"), fs::perms::owner_all);  // as a session's runtime folder is
    // runProgram is called directly to set the environment: a snapshot folder and no DISPLAY or
    // WAYLAND_DISPLAY.
    ProgramRun r = test_support::runProgram(
        {kProgram, "/CONTROLPANEL", "/LANGUAGEOFFSET:1000", "/FILE:" + Certificates::file("velmar.cer")},
        {.environment = {{"QORDA_UI_SNAPSHOTS", snapshots.string()},
                         {"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"LANG", "en_GB.UTF-8"}}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text =
        "The Velmar Certification Authority certificate has been installed in the trusted root "
        "certification authorities of this workstation.";
    EXPECT_EQ(readText(journal()), "messagebox\tInstall Velmar Certification Authority\t" + text + "\t0x0\tOK\n");
    // Without a screen, the box's caption, text and answer go to standard error, besides the
    // journal line.
    EXPECT_EQ(r.err, "[message box] Install Velmar Certification Authority: " + text + " -> OK\n");
    // Two pictures must exist and each be larger than 100 bytes; a missing file counts as size 0.
    for (const char* name : {"messagebox-1.png", "messagebox-2.png"}) {
        EXPECT_GT(fs::exists(snapshots / name) ? fs::file_size(snapshots / name) : 0u, 100u) << name;
    }
}

TEST_F(RootplantTest, ControlPanelWithoutItsLanguageModule) {
    // A copy of the program in a folder without catalogs, and no installed ones.
    fs::create_directories(path("alone"));
    // The copy sits in a folder with no catalogs, and QORDA_LANG_DIR points at the empty lang
    // folder, so no texts can be loaded.
    fs::copy_file(kProgram, path("alone/Rootplant"));
    ProgramRun r = run({"/CONTROLPANEL", "/LANGUAGEOFFSET:1000", "/LOGFILE:" + path("log").string(),
                        "/FILE:" + Certificates::file("velmar.cer")},
                       "", path("alone/Rootplant").string());
    EXPECT_EQ(r.status, 0);
    // The load failure goes only to the log; the status stays 0.
    EXPECT_NE(readText(path("log")).find("Failed to load Panorlang (error 0x0000007E).\n"), std::string::npos);
    // The box still appears with the default caption and an empty text.
    EXPECT_EQ(readText(journal()), "messagebox\tInstall Velmar Certification Authority\t\t0x0\tOK\n");
}

}  // namespace

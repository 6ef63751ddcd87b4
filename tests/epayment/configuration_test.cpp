/*
 * Checks the configuration readers against the test registry: the environment name in the vendor
 * key's "system" value, per-environment strings found through a key template, control-key settings
 * read at each call, and the two text helpers for URL templates and folders. The fixture supplies
 * the registry and the log folder. logged and logLines read back what the readers wrote, so each
 * step is checked by both its result and its log line.
 */
#include <gtest/gtest.h>

#include "epayment/configuration.h"
#include "platform/registry/registry.h"
#include "test_environment.h"

namespace epayment {
namespace {

using platform::registry::Hive;

class Configuration : public test::EPaymentTest {
protected:
    // Writes the "system" value that readEnvironment and the per-environment lookups read. The
    // ASSERT stops the calling test if the write fails.
    void setSystem(const std::string& name) {
        ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kOrvalisKey, "system", name));
    }
};

TEST_F(Configuration, StrictEnvironmentLogsWhatIsMissing) {
    // The fixture created "Software\Orvalis\TolvActiveX"; remove the whole Orvalis key first.
    ASSERT_TRUE(platform::registry::deleteKeyTree(Hive::LocalMachine, kOrvalisKey));
    EXPECT_FALSE(readEnvironment().has_value());
    EXPECT_TRUE(logged(" E Registry key Software\\Orvalis not found."));

    ASSERT_TRUE(platform::registry::createKey(Hive::LocalMachine, kOrvalisKey));
    EXPECT_FALSE(readEnvironment().has_value());
    EXPECT_TRUE(logged(" E Registry value Software\\Orvalis\\system not found)."));

    // An empty value counts as missing. The read fails and adds a third log line, whose text is
    // not checked here.
    setSystem("");
    EXPECT_FALSE(readEnvironment().has_value());
    EXPECT_EQ(logLines().size(), 3u);

    setSystem("CERT");
    EXPECT_EQ(readEnvironment(), "CERT");
    // Value names do not depend on case: "System" is the same value.
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kOrvalisKey, "System", "PROD"));
    EXPECT_EQ(readEnvironment(), "PROD");
    setSystem(std::string(200, 'E'));
    // A 200-character value comes back cut to its first 128 characters.
    EXPECT_EQ(readEnvironment(), std::string(128, 'E'));
}

TEST_F(Configuration, EnvironmentWithDefaultNeverLogs) {
    // With no "system" value, the default comes back as given and nothing is logged.
    EXPECT_EQ(readEnvironmentOr("Prod"), "Prod");
    setSystem("");
    // An empty value also yields the default, which keeps its own lower case.
    EXPECT_EQ(readEnvironmentOr("prod"), "prod");
    setSystem("ACC");
    EXPECT_EQ(readEnvironmentOr("Prod"), "ACC");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Configuration, GCGetRegStringReadsThePerEnvironmentKey) {
    std::string value = "untouched";
    // Returns 1 on failure and 0 on success. The key template is filled with the environment name,
    // so with no environment the lookup fails at that first step.
    EXPECT_EQ(GCGetRegString(kCaKeyTemplate, "DN", value, 2048), 1);  // no environment
    EXPECT_TRUE(logged(" E Registry value Software\\Orvalis\\system not found)."));

    setSystem("TEST");
    EXPECT_EQ(GCGetRegString(kCaKeyTemplate, "DN", value, 2048), 1);
    EXPECT_TRUE(logged(" E Registry key Software\\Orvalis\\Kalp\\CA\\TEST not found."));

    ASSERT_TRUE(platform::registry::createKey(Hive::LocalMachine, "Software\\Orvalis\\Kalp\\CA\\TEST"));
    EXPECT_EQ(GCGetRegString(kCaKeyTemplate, "DN", value, 2048), 1);
    EXPECT_TRUE(logged(" E Registry value Software\\Orvalis\\Kalp\\CA\\TEST\\DN not found."));
    // None of the failures above touched the output string.
    EXPECT_EQ(value, "untouched");

    const std::string dn = "C=BE, L=TESTVILLE, O=CA, CN=Test Certification Authority";
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, "Software\\Orvalis\\Kalp\\CA\\TEST", "DN", dn));
    EXPECT_EQ(GCGetRegString(kCaKeyTemplate, "DN", value, 2048), 0);
    EXPECT_EQ(value, dn);
    // The last argument caps the copied length: with 10 the value comes back as its first 10
    // characters.
    EXPECT_EQ(GCGetRegString(kCaKeyTemplate, "DN", value, 10), 0);
    EXPECT_EQ(value, dn.substr(0, 10));
}

// Each getter reads the control key when it is called, so a registry change shows up at once with
// no reload.
TEST_F(Configuration, ValuesReadAtEachUse) {
    EXPECT_EQ(readErrorUrl(), "%s");
    EXPECT_EQ(sharedKeyAlgorithm(), "AES 128");
    EXPECT_FALSE(externalSessionKeys());
    EXPECT_FALSE(ocspEnabled());
    EXPECT_EQ(readLogFolderNow(), logFolder_.string() + "/");

    setControlString("ErrUrl", "https://bank.example/err/%s.html");
    setControlString("SharedKeyAlg", "AES 256");
    setControlNumber("ExtSessKeyGen", 1);
    setControlNumber("DontUseOcsp", 0x100);  // lowest byte 0: OCSP is asked
    setControlString("LogDir", "\\");
    EXPECT_EQ(readErrorUrl(), "https://bank.example/err/%s.html");
    EXPECT_EQ(sharedKeyAlgorithm(), "AES 256");
    EXPECT_TRUE(externalSessionKeys());
    EXPECT_TRUE(ocspEnabled());
    // A lone backslash turns into a single forward slash.
    EXPECT_EQ(readLogFolderNow(), "/");

    setControlString("SharedKeyAlg", "");
    setControlNumber("ExtSessKeyGen", 0);
    setControlNumber("DontUseOcsp", 1);
    // An empty "SharedKeyAlg" falls back to "AES 128", and "DontUseOcsp" 1 has lowest byte 1, so
    // OCSP is off again.
    EXPECT_EQ(sharedKeyAlgorithm(), "AES 128");
    EXPECT_FALSE(externalSessionKeys());
    EXPECT_FALSE(ocspEnabled());
}

TEST(ConfigurationTemplates, OnlyTheFirstPercentSIsFilled) {
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%s", "WrongCA"},
        {"https://bank.example/%s.html", "https://bank.example/WrongCA.html"},
        {"https://bank.example/a%20b/%s", "https://bank.example/a%20b/WrongCA"},
        {"%s/%s", "WrongCA/%s"},
        {"100%%/%s%n%d", "100%/WrongCA%n%d"},
        {"no placeholder", "no placeholder"},
        {"trailing %", "trailing %"},
    };
    // The pattern is not run through printf-style formatting. "%%" becomes "%" and only the first
    // "%s" is replaced, while "%n", "%d", "%20" and a trailing "%" pass through as text.
    for (const auto& c : cases) EXPECT_EQ(fillTemplate(c.pattern, "WrongCA"), c.expected) << c.pattern;
}

TEST(ConfigurationTemplates, FoldersEndInOneSeparator) {
    // An empty folder and a lone backslash both become "/". A trailing backslash is replaced,
    // never doubled.
    EXPECT_EQ(withTrailingSeparator(""), "/");
    EXPECT_EQ(withTrailingSeparator("\\"), "/");
    EXPECT_EQ(withTrailingSeparator("/var/log/qorda"), "/var/log/qorda/");
    EXPECT_EQ(withTrailingSeparator("/var/log/qorda/"), "/var/log/qorda/");
    EXPECT_EQ(withTrailingSeparator("/var/log/qorda\\"), "/var/log/qorda/");
}

}  // namespace
}  // namespace epayment

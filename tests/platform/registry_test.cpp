/*
 * Exercises the registry emulation, which keeps each hive as a text file in .reg format. The
 * machine hive, which also holds the classes root, and the user hive live in folders chosen by
 * environment variables that the fixture points into the test folder. Tests either hand-write a
 * hive file and read it through the registry functions, or write through those functions and
 * inspect the file's text. They check case-insensitive lookup, that the first spelling and the
 * order of values are kept, and the limits on key depth, name length and line length. Some tests
 * call RegFile::parse directly to see the problems it reports, each naming its line.
 */
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "platform_test_env.h"

#include <sys/resource.h>

namespace {

using platform_test::PlatformTest;
using platform_test::readFile;
using platform_test::writeFile;
namespace reg = platform::registry;
using reg::Hive;

using RegistryTest = PlatformTest;

// Wraps raw bytes as a Binary value so that the round-trip table can mix it with text and dword
// values.
reg::Value binary(std::vector<uint8_t> bytes) {
    reg::Value value;
    value.type = reg::ValueType::Binary;
    value.bytes = std::move(bytes);
    return value;
}

// A hive the registry reads as the machine hive.
void writeMachineHive(const std::string& folder, const std::string& body) {
    // With folder set to path("machine") this is the file that hiveFilePath returns for the
    // machine hive, as the environment test below expects.
    writeFile(folder + "/registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + body);
}

TEST_F(RegistryTest, KeyLinesBeyondTheLimitsAreRefusedNamingTheLine) {
    // Each "\\k" adds one level and 2 bytes, so 40,000 levels give a line of about 80 KB, far past
    // the 512-level limit.
    std::string deep = "HKEY_LOCAL_MACHINE";
    for (int level = 0; level < 40000; ++level) deep += "\\k";  // an 80 KB line
    struct Case {
        const char* what;
        std::string keyLine;
        const char* problem;
    };
    const std::vector<Case> cases{
        {"40,000 levels", "[" + deep + "]", "line 3: a key deeper than 512 levels"},
        {"a removal 40,000 levels deep", "[-" + deep + "]", "line 3: a key deeper than 512 levels"},
        {"a key name of 256 bytes", "[HKEY_LOCAL_MACHINE\\Software\\" + std::string(256, 'n') + "]",
         "line 3: a key name longer than 255 bytes"},
        {"a line of more than 1 MiB", "[HKEY_LOCAL_MACHINE\\Software\\x]" + std::string(1 << 20, ' '),
         "line 3: longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> problems;
        // parse does not fail the whole text; it collects one message per refused line in problems
        // and keeps reading the lines that follow.
        const auto file = reg::detail::RegFile::parse(
            "Windows Registry Editor Version 5.00\n\n" + c.keyLine +
                "\n\"Planted\"=\"1\"\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Orvalis]\n\"InstallRoot\"=\"/opt/qorda\"\n",
            &problems);
        EXPECT_EQ(problems, std::vector<std::string>{c.problem});
        // Even the first level of the deep key must not exist, so a refused line creates none of
        // its ancestors.
        EXPECT_FALSE(file.exists("HKEY_LOCAL_MACHINE\\k"));
        EXPECT_EQ(file.children("HKEY_LOCAL_MACHINE\\Software"), std::vector<std::string>{"Orvalis"})
            << "the refused key's values go nowhere; the next key is read";
    }

    // Deepest allowed: 512 levels below the root.
    std::string allowed = "HKEY_LOCAL_MACHINE";
    // 512 levels below HKEY_LOCAL_MACHINE is the deepest key allowed, so this line is accepted
    // with no problem reported.
    for (int level = 0; level < 512; ++level) allowed += "\\k";
    std::vector<std::string> problems;
    EXPECT_TRUE(reg::detail::RegFile::parse("[" + allowed + "]\n", &problems).exists(allowed));
    EXPECT_TRUE(problems.empty());
}

// The read runs in a child process limited to 256 MiB of address space, so a reader that built
// every ancestor of the 40,000-level key would fail there, while a bounded one returns the later
// value.
TEST_F(RegistryTest, AHugeKeyLineIsReadInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit cannot be set under the address sanitizer";
#else
    std::string deep = "HKEY_LOCAL_MACHINE\\Software";
    for (int level = 0; level < 40000; ++level) deep += "\\k";
    // The second key uses the short root name HKLM, and the child succeeds only if that key is
    // read as the machine root.
    writeMachineHive(path("machine"),
                     "[" + deep + "]\r\n\"x\"=\"y\"\r\n[HKLM\\Software\\Orvalis]\r\n\"LogDir\"=\"/var/log\"\r\n");
    // 256 MiB of address space is far below what every ancestor of such a key would take.
    const pid_t child = platform_test::forkChild([] {
        const rlimit limit{256u << 20, 256u << 20};
        // Exit code 2 marks a limit that could not be set and 1 a wrong read, while 0 is the only
        // code the parent accepts.
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        auto value = reg::getString(Hive::LocalMachine, "Software\\Orvalis", "LogDir");
        const bool planted = reg::keyExists(Hive::LocalMachine, "Software\\k");
        return value == "/var/log" && !planted ? 0 : 1;
    });
    EXPECT_EQ(platform_test::waitChild(child), 0);
#endif
}

TEST_F(RegistryTest, ManyValuesInOneKeyAreFoundByTheirFoldedName) {
    // The key gets 40,000 values Value0 to Value39999 with the dword i % 10, then a replacement of
    // Value7 spelled in capitals, a deletion of Value8 and deletions of value10000 to value29999.
    std::string body = "[HKEY_LOCAL_MACHINE\\Software\\Many]\r\n";
    constexpr int kValues = 40000;
    for (int i = 0; i < kValues; ++i)
        body += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\r\n";
    // Later lines replace earlier ones ignoring case, and a deletion removes one value.
    body += "\"VALUE7\"=\"seven\"\r\n\"value8\"=-\r\n";
    for (int i = 10000; i < 30000; ++i) body += "\"value" + std::to_string(i) + "\"=-\r\n";
    writeMachineHive(path("machine"), body);

    const auto names = reg::valueNames(Hive::LocalMachine, "Software\\Many");
    // 40,000 values minus Value8 and the 20,000 deleted ones leave 19,999; Value7 is replaced in
    // place, so index 8 now holds Value9.
    ASSERT_EQ(names.size(), size_t{kValues - 1 - 20000});
    EXPECT_EQ(names[7], "Value7") << "the first spelling stays, in its place";
    EXPECT_EQ(names[8], "Value9");
    EXPECT_EQ(names.back(), "Value39999");
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Many", "value7"), "seven");
    EXPECT_FALSE(reg::getValue(Hive::LocalMachine, "Software\\Many", "Value8"));
    EXPECT_FALSE(reg::getValue(Hive::LocalMachine, "Software\\Many", "Value20000"));
    // Value39999 holds 39999 % 10 = 9, found through a name spelled in capitals.
    EXPECT_EQ(reg::getDword(Hive::LocalMachine, "Software\\Many", "VALUE39999"), 9u);

    // A rewrite keeps every value and its order.
    ASSERT_TRUE(reg::setDword(Hive::LocalMachine, "Software\\Many", "value0", 42));
    ASSERT_TRUE(reg::deleteValue(Hive::LocalMachine, "Software\\Many", "Value1"));
    const auto after = reg::valueNames(Hive::LocalMachine, "Software\\Many");
    ASSERT_EQ(after.size(), names.size() - 1);
    EXPECT_EQ(after[0], "Value0");
    EXPECT_EQ(after[1], "Value2");
    EXPECT_EQ(reg::getDword(Hive::LocalMachine, "Software\\Many", "value0"), 42u);
}

TEST_F(RegistryTest, HiveFilesFollowTheEnvironment) {
    // The fixture's folders put the machine and classes-root hives in one file under
    // path("machine") and the user hive under path("user").
    EXPECT_EQ(reg::hiveFilePath(Hive::LocalMachine), path("machine") + "/registry.reg");
    EXPECT_EQ(reg::hiveFilePath(Hive::ClassesRoot), path("machine") + "/registry.reg");
    EXPECT_EQ(reg::hiveFilePath(Hive::CurrentUser), path("user") + "/registry.reg");
    // Without the user-folder variable the user folder falls back to a subfolder of
    // XDG_CONFIG_HOME, and without the machine-folder variable the machine folder is a fixed path
    // under /etc.
    unsetEnv("QORDA_USER_DIR");
    setEnv("XDG_CONFIG_HOME", path("config"));
    EXPECT_EQ(reg::userDir(), path("config") + "/qorda");
    unsetEnv("QORDA_MACHINE_DIR");
    EXPECT_EQ(reg::machineDir(), "/etc/qorda");
}

TEST_F(RegistryTest, TypedValuesRoundTrip) {
    struct Case {
        const char* name;
        reg::Value value;
    };
    std::vector<uint8_t> longBlob;
    for (int i = 0; i < 100; ++i) longBlob.push_back(static_cast<uint8_t>(i * 7));
    // Only text is set here; the round trip compares all four fields, so the other fields'
    // defaults must survive the file too.
    auto text = [](std::string s) {
        reg::Value v;
        v.text = std::move(s);
        return v;
    };
    reg::Value dword;
    dword.type = reg::ValueType::Dword;
    dword.dword = 0xFEDCBA98;
    // The empty name is the key's default value, written as @; Lines puts line ends and a key
    // header inside a value, which must stay in the value and create no key; Bytes holds arbitrary
    // bytes and a line feed.
    const std::vector<Case> cases = {
        {"Plain", text("hello world")},
        {"", text("the default value")},
        {"Escapes", text(R"(C:\dir\"quoted"\ end\\)")},
        {"Lines", text("first\nsecond\r\n[HKEY_LOCAL_MACHINE\\Injected]")},
        {"Bytes", text(std::string("caf\xE9 \x80 \xC3\xA9 \n", 11))},
        {"Empty", text("")},
        {"Number", dword},
        {"Blob", binary(longBlob)},
        {"EmptyBlob", binary({})},
        {"Name \"with\" \\ quotes", text("v")},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(reg::setValue(Hive::LocalMachine, "Software\\Test", c.name, c.value)) << c.name;
    for (const auto& c : cases) {
        // Reading through "software\\TEST" shows that key paths match without regard to case.
        auto got = reg::getValue(Hive::LocalMachine, "software\\TEST", c.name);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->type, c.value.type) << c.name;
        EXPECT_EQ(got->text, c.value.text) << c.name;
        EXPECT_EQ(got->dword, c.value.dword) << c.name;
        EXPECT_EQ(got->bytes, c.value.bytes) << c.name;
    }
    EXPECT_FALSE(reg::keyExists(Hive::LocalMachine, "Injected"));

    std::string file = readFile(reg::hiveFilePath(Hive::LocalMachine));
    // rfind from position 0 checks that the file starts with the header; the written file uses LF
    // line ends.
    EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(file.find("\n[HKEY_LOCAL_MACHINE\\Software\\Test]\n"), std::string::npos);
    EXPECT_NE(file.find("\n\"Plain\"=\"hello world\"\n"), std::string::npos);
    EXPECT_NE(file.find("\n@=\"the default value\"\n"), std::string::npos);
    // Each backslash and quote in the value is written with a backslash before it.
    EXPECT_NE(file.find(R"("Escapes"="C:\\dir\\\"quoted\"\\ end\\\\")"), std::string::npos);
    // Dwords are written as eight lower-case hex digits.
    EXPECT_NE(file.find("\n\"Number\"=dword:fedcba98\n"), std::string::npos);
}

TEST_F(RegistryTest, TypedGettersRefuseOtherTypes) {
    // Typed getters give nothing for a value of another type or a missing value, and writes to the
    // user hive neither show in the machine hive nor create its file.
    ASSERT_TRUE(reg::setDword(Hive::CurrentUser, "Software\\Orvalis\\Bulkup", "CloseAutomatically", 1));
    ASSERT_TRUE(reg::setString(Hive::CurrentUser, "Software\\Orvalis\\Bulkup", "Name", "x"));
    EXPECT_EQ(reg::getDword(Hive::CurrentUser, "Software\\Orvalis\\Bulkup", "closeautomatically"), 1u);
    EXPECT_FALSE(reg::getString(Hive::CurrentUser, "Software\\Orvalis\\Bulkup", "CloseAutomatically"));
    EXPECT_FALSE(reg::getDword(Hive::CurrentUser, "Software\\Orvalis\\Bulkup", "Name"));
    EXPECT_FALSE(reg::getString(Hive::CurrentUser, "Software\\Orvalis\\Bulkup", "Missing"));
    EXPECT_FALSE(reg::getString(Hive::LocalMachine, "Software\\Orvalis\\Bulkup", "Name"))
        << "the user hive must not leak into the machine hive";
    EXPECT_FALSE(std::filesystem::exists(reg::hiveFilePath(Hive::LocalMachine)));
}

TEST_F(RegistryTest, HandEditedFileIsReadAsAnAdministratorWroteIt) {
    // The file has a leading byte order mark, CR LF ends, a comment, blanks around a value line, a
    // broken line, a hex value continued by a trailing backslash, a hex(2) value, a second
    // lower-case section for the same key, a deletion with =-, and a key under another root.
    std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; settings of the environment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvalis]\r\n"
        "\"System\"=\"production\"\r\n"
        "  \"LogDir\" = \"C:\\\\Logs\\\\Qorda\"  \r\n"
        "\"DebugMode\"=dword:00000001\r\n"
        "\"Drop\"=\"soon gone\"\r\n"
        "\"Broken line\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Velmar\\Kalp]\r\n"
        "\"Blob\"=hex:01,02,03,\\\r\n"
        "  04,05\r\n"
        "\"Wide\"=hex(2):41,00,42,00,00,00\r\n"
        "\r\n"
        "[hkey_local_machine\\software\\orvalis]\r\n"
        "\"DebugMode\"=dword:0000000a\r\n"
        "\"Drop\"=-\r\n"
        "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
        "[HKEY_CURRENT_USER\\Software\\Foreign]\r\n"
        "\"Kept\"=\"yes\"\r\n";
    writeFile(reg::hiveFilePath(Hive::LocalMachine), text);

    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Orvalis", "system"), "production");
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Orvalis", "LogDir"), "C:\\Logs\\Qorda");
    // The later lower-case section for the same key replaces DebugMode with 0x0a = 10 and deletes
    // Drop.
    EXPECT_EQ(reg::getDword(Hive::LocalMachine, "Software\\Orvalis", "DebugMode"), 10u);
    EXPECT_FALSE(reg::getValue(Hive::LocalMachine, "Software\\Orvalis", "Drop"));
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Orvalis", "Quote"), "say \"hi\"");
    auto blob = reg::getValue(Hive::LocalMachine, "Software\\Velmar\\Kalp", "Blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // The hex(2) bytes are returned as text by getString.
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Velmar\\Kalp", "Wide"), "AB");
    // Values keep the order in which they first appear: Drop is gone, and Quote, first seen in the
    // later section, comes last.
    EXPECT_EQ(reg::valueNames(Hive::LocalMachine, "software\\orvalis"),
              (std::vector<std::string>{"System", "LogDir", "DebugMode", "Quote"}));
    EXPECT_EQ(reg::subkeyNames(Hive::LocalMachine, "Software"), (std::vector<std::string>{"Orvalis", "Velmar"}));
    // A key under HKEY_CURRENT_USER in the machine file is kept but is not part of the machine
    // hive.
    EXPECT_FALSE(reg::keyExists(Hive::LocalMachine, "Software\\Foreign"));

    // A write keeps everything that was read, including the section of the other hive.
    ASSERT_TRUE(reg::setString(Hive::LocalMachine, "Software\\Orvalis", "LOGDIR", "/var/log/qorda"));
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Orvalis", "LogDir"), "/var/log/qorda");
    EXPECT_EQ(reg::getDword(Hive::LocalMachine, "Software\\Orvalis", "DebugMode"), 10u);
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Velmar\\Kalp", "Wide"), "AB");
    std::string written = readFile(reg::hiveFilePath(Hive::LocalMachine));
    EXPECT_NE(written.find("\"LogDir\"=\"/var/log/qorda\""), std::string::npos) << "first spelling kept";
    EXPECT_NE(written.find("[HKEY_CURRENT_USER\\Software\\Foreign]\n\"Kept\"=\"yes\""), std::string::npos);
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesDescendantsOnly) {
    // BX shares B's prefix, so deleting B must compare whole name parts and leave BX in place.
    for (const char* key : {"Software\\A\\B\\C", "Software\\A\\B\\D", "Software\\A\\BX"})
        ASSERT_TRUE(reg::setString(Hive::LocalMachine, key, "v", key));
    // b\\E matches B without regard to case, so it becomes a third subkey of B.
    ASSERT_TRUE(reg::createKey(Hive::LocalMachine, "Software\\A\\b\\E"));
    EXPECT_EQ(reg::subkeyNames(Hive::LocalMachine, "Software\\A\\B"), (std::vector<std::string>{"C", "D", "E"}));

    ASSERT_TRUE(reg::deleteKeyTree(Hive::LocalMachine, "software\\a\\b"));
    EXPECT_FALSE(reg::keyExists(Hive::LocalMachine, "Software\\A\\B"));
    EXPECT_FALSE(reg::keyExists(Hive::LocalMachine, "Software\\A\\B\\C"));
    EXPECT_TRUE(reg::keyExists(Hive::LocalMachine, "Software\\A"));
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\A\\BX", "v"), "Software\\A\\BX");
    EXPECT_EQ(reg::subkeyNames(Hive::LocalMachine, "Software\\A"), (std::vector<std::string>{"BX"}));

    // Deleting what is not there changes nothing and is no failure.
    EXPECT_TRUE(reg::deleteKeyTree(Hive::LocalMachine, "Software\\A\\B"));
    EXPECT_TRUE(reg::deleteValue(Hive::LocalMachine, "Software\\A\\BX", "missing"));
    ASSERT_TRUE(reg::deleteValue(Hive::LocalMachine, "Software\\A\\BX", "V"));
    EXPECT_TRUE(reg::valueNames(Hive::LocalMachine, "Software\\A\\BX").empty());
    // Removing a key's last value leaves the key itself in place.
    EXPECT_TRUE(reg::keyExists(Hive::LocalMachine, "Software\\A\\BX"));
}

TEST_F(RegistryTest, ClassesRootIsMachineSoftwareClasses) {
    // The classes root maps to Software\\Classes in the machine hive: the write lands in the
    // machine file under that path, and no user file is created.
    ASSERT_TRUE(reg::setString(Hive::ClassesRoot, "Qorda.Bulkup\\CLSID", "", "{0A1B}"));
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Classes\\qorda.bulkup\\clsid", ""), "{0A1B}");
    EXPECT_EQ(reg::subkeyNames(Hive::ClassesRoot, ""), (std::vector<std::string>{"Qorda.Bulkup"}));
    std::string file = readFile(reg::hiveFilePath(Hive::LocalMachine));
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\Qorda.Bulkup\\CLSID]\n@=\"{0A1B}\""),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(reg::hiveFilePath(Hive::CurrentUser)));

    // A hand-written HKEY_CLASSES_ROOT section is the same key.
    writeFile(reg::hiveFilePath(Hive::LocalMachine),
              "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID\\{0A1B}]\n@=\"Upload\"\n");
    EXPECT_EQ(reg::getString(Hive::LocalMachine, "Software\\Classes\\CLSID\\{0A1B}", ""), "Upload");
    EXPECT_TRUE(reg::deleteKeyTree(Hive::ClassesRoot, "CLSID"));
    EXPECT_FALSE(reg::keyExists(Hive::LocalMachine, "Software\\Classes\\CLSID"));
}

TEST_F(RegistryTest, WritesThatCannotHappenReportFailure) {
    // A key with a line feed and a value name with a carriage return are both refused.
    EXPECT_FALSE(reg::setString(Hive::LocalMachine, "Software\\Bad\nKey", "v", "x"));
    EXPECT_FALSE(reg::setString(Hive::LocalMachine, "Software\\Ok", "bad\rname", "x"));
    // Placing the machine folder below a plain file makes the folder impossible to create, so the
    // write fails and the read finds nothing.
    writeFile(path("blocker"), "not a folder");
    setEnv("QORDA_MACHINE_DIR", path("blocker/sub"));
    EXPECT_FALSE(reg::setDword(Hive::LocalMachine, "Software\\Ok", "v", 1));
    EXPECT_FALSE(reg::getDword(Hive::LocalMachine, "Software\\Ok", "v"));
}

}  // namespace

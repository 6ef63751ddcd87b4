/*
 * Tests conversion from the workstation's ANSI code page to UTF-8, and lower casing of UTF-8. The
 * code page name comes from the ACP value under the code page key of the machine hive. The fixture
 * points QORDA_MACHINE_DIR at a fresh folder and restores it afterwards. A missing, empty or
 * unknown ACP gives CP1252. AnsiToUtf8 converts with a named code page, falls back to Windows-1252
 * for an unknown name, and puts a replacement sequence in place of bytes it can't map.
 */
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using platform::registry::Hive;
namespace text = platform::text;

// The key path inside the machine hive whose ACP value names the code page.
constexpr const char* kCodePageKey = "System\\CurrentControlSet\\Control\\Nls\\CodePage";

// Points the machine hive into a temporary folder for each test.
class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = (std::filesystem::temp_directory_path() / "qorda-text-XXXXXX").string();
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        root_ = base;
        const char* old = std::getenv("QORDA_MACHINE_DIR");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("QORDA_MACHINE_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("QORDA_MACHINE_DIR", saved_->c_str(), 1);
        else ::unsetenv("QORDA_MACHINE_DIR");
        std::filesystem::remove_all(root_);
    }
    void SetAcp(const std::string& value) {
        ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kCodePageKey, "ACP", value));
    }

    std::string root_;
    std::optional<std::string> saved_;
};

TEST_F(CodePageTest, TheRegistryNamesTheAnsiCodePage) {
    EXPECT_EQ(text::ansiCodePageName(), "CP1252");  // no value: Windows-1252
    struct Case {
        const char* acp;
        const char* name;
    } cases[] = {
        {"1250", "CP1250"}, {"1251", "CP1251"}, {" 1253 ", "CP1253"}, {"932", "CP932"},
        {"65001", "UTF-8"}, {"", "CP1252"},     {"99999", "CP1252"},  // unknown to iconv: the default
    };
    for (const Case& c : cases) {
        SetAcp(c.acp);
        EXPECT_EQ(text::ansiCodePageName(), c.name) << "ACP \"" << c.acp << "\"";
        EXPECT_EQ(text::AnsiToUtf8().codePageName(), c.name) << "ACP \"" << c.acp << "\"";
    }
    // A DWORD value works as well as a string.
    ASSERT_TRUE(platform::registry::setDword(Hive::LocalMachine, kCodePageKey, "ACP", 1257));
    EXPECT_EQ(text::ansiCodePageName(), "CP1257");
}

TEST_F(CodePageTest, ConvertsTheWorkstationCodePageToUtf8) {
    // Windows-1252 by default, then what the registry says.
    EXPECT_EQ(text::ansiToUtf8("Caf\xE9 \x80 \x9C"), "Caf\xC3\xA9 \xE2\x82\xAC \xC5\x93");
    SetAcp("1251");
    EXPECT_EQ(text::ansiToUtf8("\xCC\xEE\xF1\xEA\xE2\xE0"), "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0");
}

TEST(AnsiToUtf8, MarksUndefinedAndCutSequencesAndKeepsTheRest) {
    struct Case {
        const char* codePage;
        std::string ansi;
        std::string utf8;
    } cases[] = {
        {"CP1252", "plain ASCII <&>", "plain ASCII <&>"},
        {"CP1252", "", ""},
        {"CP1252", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"CP1252", "\x81x\x8D\x8F\x90\x9D", "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"CP1252", std::string(3000, '\xE9'),
         [] {
             std::string s;
             for (int i = 0; i < 3000; ++i) s += "\xC3\xA9";
             return s;
         }()},
        {"CP1250", "\x8A\xE8", "\xC5\xA0\xC4\x8D"},
        {"CP932", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // two double-byte characters
        {"CP932", "ab\x93", "ab\xEF\xBF\xBD"},                      // cut after a lead byte
        {"UTF-8", "\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},
        {"NO-SUCH-CODE-PAGE", "\xE9", "\xC3\xA9"},  // falls back to Windows-1252
    };
    for (const Case& c : cases) {
        text::AnsiToUtf8 converter(c.codePage);
        EXPECT_EQ(converter.convert(c.ansi), c.utf8) << c.codePage << " " << c.ansi.substr(0, 20);
    }
    // appendTo adds to what out already holds, and successive calls keep appending.
    text::AnsiToUtf8 converter("CP1252");
    std::string out = "kept ";
    converter.appendTo("\xE0", out);
    converter.appendTo("!", out);
    EXPECT_EQ(out, "kept \xC3\xA0!");
}

// Letters are lowered one code point at a time, so the byte length can differ per letter. Invalid
// bytes, cut sequences and overlong forms pass through unchanged, and an embedded NUL is kept.
TEST(LowerCaseUtf8, LowersLettersOfEveryScriptAndKeepsTheRest) {
    struct Case {
        std::string utf8;
        std::string lowered;
    } cases[] = {
        {"ABC xyz 012 <&>", "abc xyz 012 <&>"},
        {"", ""},
        {"CR\xC3\x89"
         "DIT",
         "cr\xC3\xA9"
         "dit"},                                     // É
        {"\xC5\xA0\xC5\xB8", "\xC5\xA1\xC3\xBF"},    // Š Ÿ
        {"\xD0\x9C\xD0\xBE", "\xD0\xBC\xD0\xBE"},    // Cyrillic М о
        {"\xC3\x9F \xC3\x97", "\xC3\x9F \xC3\x97"},  // ß and × have no lower case of their own
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},    // four-byte letter (Deseret)
        {"A\xFF"
         "B\xC3",
         "a\xFF"
         "b\xC3"},                   // invalid bytes kept
        {"\xC0\x81Z", "\xC0\x81z"},  // an overlong form is no letter
        {std::string("N\0M", 3), std::string("n\0m", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(text::lowerCaseUtf8(c.utf8), c.lowered) << c.utf8;
}

}  // namespace

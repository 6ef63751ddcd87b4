/*
 * Checks the language catalogs: which catalog LanguageModule::load picks for a language code, how
 * loadFile reads catalog lines, and whether the shipped catalogs in the source tree hold every
 * text id each program uses. The fixture points QORDA_LANG_DIR at an empty scratch lang folder
 * before each test. As a result, load sees only the catalogs a test writes there with catalog().
 * The last test reads the real catalogs and compares each text's printf directives with the
 * arguments the programs pass.
 */
#include "transfer-common/language_module.h"

#include "transfer-common/diagnostic_log.h"
#include "scratch_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace transfer {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class LanguageModuleTest : public testing::ScratchEnvironment {
protected:
    void SetUp() override {
        ScratchEnvironment::SetUp();
        std::filesystem::create_directory(path("lang"));
        // The third argument 1 overwrites any value already in the environment, so a folder set by
        // the shell or an earlier test cannot leak in.
        setenv("QORDA_LANG_DIR", path("lang").c_str(), 1);
    }
    // Tests name catalogs as module name, then code, then .lang, as in TestEN.lang; load is
    // expected to find them by that pattern.
    void catalog(const std::string& name, const std::string& text) { writeWhole(path("lang/" + name), text); }
};

TEST_F(LanguageModuleTest, ModuleOfTheCodeThenEnglishThenNone) {
    catalog("TestEN.lang", "10000=Transfer\n10001=Start\n");
    catalog("TestFR.lang", "10000=Transfert\n");
    struct Case {
        const char* code;
        const char* caption;
    };
    // Trace: "fr" still finds TestFR.lang, so codes match in any case. "IT" and "" fall back to
    // English. "../TestFR" must not reach the French file through the path, so it falls back to
    // English too.
    const Case cases[] = {{"FR", "Transfert"}, {"fr", "Transfert"},       {"IT", "Transfer"},
                          {"", "Transfer"},    {"../TestFR", "Transfer"}, {"EN", "Transfer"}};
    for (const Case& c : cases) {
        const LanguageModule module = LanguageModule::load("Test", c.code);
        // loaded() stays true on a fallback, because the English module was found.
        EXPECT_TRUE(module.loaded()) << c.code;
        EXPECT_EQ(module.text(10000), c.caption) << c.code;
    }
    // The French module is complete in itself: no text is taken from English.
    EXPECT_EQ(LanguageModule::load("Test", "FR").text(10001), std::nullopt);
}

TEST_F(LanguageModuleTest, WithoutAnyModuleTheProgramRunsWithoutTextsAndSaysSoInTheLog) {
    std::filesystem::create_directory(path("logs"));
    // The log goes to the scratch folder only around the load and is reset right after, so later
    // tests write no log file here.
    diag::setLogFolder(path("logs").string(), "Download.log");
    diag::setDebugMode(true);
    const LanguageModule module = LanguageModule::load("Missing", "DE");
    diag::setLogFolder("", "Download.log");
    diag::setDebugMode(false);

    EXPECT_FALSE(module.loaded());
    EXPECT_EQ(module.text(10000), std::nullopt);
    EXPECT_EQ(module.textOr(10001, "Start"), "Start");
    // The expected line includes its leading blank and CRLF ending, so the check pins the exact
    // log format.
    EXPECT_THAT(readWhole(path("logs/Download.log")), HasSubstr(" !Multilanguage file NOT found !\r\n"));
}

TEST_F(LanguageModuleTest, CatalogLines) {
    std::string text =
        "# comment=not a text\r\n"
        "10000=Caption with = inside\r\n"
        "\r\n"
        "10001=Two\\nlines and a \\\\n backslash\n"
        "10002=\n"
        "abc=not a number\n"
        "10003 = blanks around\n"
        "10004=Caf\xC3\xA9 %s\n"
        "10005=";
    // The expected result keeps only the 498 x, so no half of a two-byte UTF-8 character is kept
    // at the cut.
    text += std::string(498, 'x') + "\xC3\xA9\xC3\xA9";  // the room ends inside a character
    catalog("LinesEN.lang", text);
    const auto module = LanguageModule::loadFile(path("lang/LinesEN.lang").string());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->text(10000), "Caption with = inside");
    EXPECT_EQ(module->text(10001), "Two\nlines and a \\n backslash");
    EXPECT_EQ(module->text(10002), std::nullopt) << "an empty text does not load";
    EXPECT_EQ(module->textOr(10002, "Stop"), "Stop");
    // Blanks around the = keep the line from loading at all, rather than loading with a trimmed
    // key.
    EXPECT_EQ(module->text(10003), std::nullopt);
    EXPECT_EQ(module->text(10004), "Caf\xC3\xA9 %s");
    EXPECT_EQ(module->text(10005), std::string(498, 'x'));
    EXPECT_EQ(module->text(99999), std::nullopt);

    EXPECT_FALSE(LanguageModule::loadFile(path("lang/NoneEN.lang").string()));
}

// --- The shipped catalogs ----------------------------------------------------------------------

struct ProgramTexts {
    const char* module;
    std::set<int> ids;
    // Texts used as formats, with their directives in order.
    std::map<int, std::vector<std::string>> formats;
};

// Returns the conversion letter of each printf-style directive in order, dropping flags, width and
// precision. It skips %%, which prints a literal percent. Example: "%-5.2f of %s%%" gives {f, s}.
std::vector<std::string> directives(const std::string& text) {
    static const std::regex directive("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), directive); it != std::sregex_iterator(); ++it) {
        std::string d = it->str();
        if (d != "%%") found.push_back(d.substr(d.size() - 1));
    }
    return found;
}

TEST(ShippedCatalogs, HoldEveryTextTheProgramsUseWithTheirFormats) {
    // Refusal texts are needed by both programs, so the loop below merges them into each program's
    // id set.
    const std::set<int> refusals = {10199, 10200, 10201, 10202, 10203, 10204, 10205};
    ProgramTexts upload{"Bulkup",
                        // 10186: a missing file (status -6) in the window is told with text 10180 - s.
                        {10000, 10001, 10002, 10003, 10004, 10007, 10012, 10013, 10022, 10023, 10024, 10025, 10026,
                         10027, 10028, 10029, 10186},
                        {}};
    ProgramTexts download{
        "Bulkdown",
        {10000, 10001, 10002, 10004, 10006, 10010, 10011, 10012, 10013, 10014, 10024, 10025, 10026, 10027},
        {{10011, {"f"}}, {10025, {"s", "s"}}}};
    // Pointers let the insert below change the two originals rather than copies.
    for (ProgramTexts* program : {&upload, &download}) {
        program->ids.insert(refusals.begin(), refusals.end());
        for (const char* code : {"EN", "FR", "DE"}) {
            const std::string name = std::string(program->module) + code;
            const auto module = LanguageModule::loadFile(QORDA_SOURCE_DIR "/lang/" + name + ".lang");
            ASSERT_TRUE(module) << name;
            for (int id : program->ids) {
                const std::optional<std::string> text = module->text(id);
                ASSERT_TRUE(text) << name << " lacks " << id;
                const auto wanted = program->formats.find(id);
                // An id with no entry in formats must hold no directive at all, so a translated
                // text cannot ask for an argument the program never passes.
                EXPECT_EQ(directives(*text),
                          wanted == program->formats.end() ? std::vector<std::string>{} : wanted->second)
                    << name << " " << id << ": " << *text;
            }
            // Every catalog line is well formed: nothing is silently skipped.
            std::ifstream in(QORDA_SOURCE_DIR "/lang/" + name + ".lang");
            std::string line;
            while (std::getline(in, line)) {
                // Blank and # lines are skipped. Every other line must be digits, =, and a
                // non-empty text, because CatalogLines shows loadFile drops malformed lines
                // without a word.
                if (line.empty() || line[0] == '#') continue;
                EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+=.+"))) << name << ": " << line;
            }
        }
    }
}

}  // namespace
}  // namespace transfer

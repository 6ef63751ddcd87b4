// The installer's own command-line splitting and option matching.
#include <gtest/gtest.h>

#include "rootplant/command_line.h"

namespace rootplant {
namespace {

using Tokens = std::vector<std::string>;

// A single blank separates tokens, so two blanks give an empty token between them; double quotes
// keep blanks and are dropped, an unterminated quote runs to the end, and an empty line gives no
// tokens.
TEST(RootplantCommandLine, SplitsAtSingleBlanksAndKeepsQuotedBlanks) {
    struct Case {
        const char* line;
        Tokens tokens;
    };
    const Case cases[] = {
        {"/FILE:a.cer /BATCH", {"/FILE:a.cer", "/BATCH"}},
        {"/FILE:a.cer  /BATCH", {"/FILE:a.cer", "", "/BATCH"}},
        {"\"/FILE:my certs/a.cer\" /BATCH", {"/FILE:my certs/a.cer", "/BATCH"}},
        {"/BATCH \"/LOGFILE:a b.log\"", {"/BATCH", "/LOGFILE:a b.log"}},
        {"\"/FILE:unterminated quote", {"/FILE:unterminated quote"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.tokens) << c.line;
}

// An option matches when the argument starts with its name, in any case, so "/batchmode" sets
// batch and "/RegSchannelX" sets registerSchannel; the empty argument is skipped.
TEST(RootplantCommandLine, MatchesOptionsAsCaseInsensitivePrefixes) {
    Options o = parseOptions(
        {"/file:ca.cer", "/batchmode", "", "/LogFile:x.log", "/languageoffset:1000", "/RegSchannelX"});
    EXPECT_TRUE(o.any);
    EXPECT_EQ(o.certificateFile, "ca.cer");
    EXPECT_EQ(o.logFile, "x.log");
    EXPECT_TRUE(o.batch);
    EXPECT_FALSE(o.controlPanel);
    EXPECT_EQ(o.languageOffset, 1000);
    EXPECT_TRUE(o.registerSchannel);
    EXPECT_FALSE(o.invalidArgument);

    // /CONTROLPANEL on its own turns batch on as well.
    Options panel = parseOptions({"/CONTROLPANEL"});
    EXPECT_TRUE(panel.batch);
    EXPECT_TRUE(panel.controlPanel);
}

TEST(RootplantCommandLine, RemembersTheLastInvalidArgumentAndIgnoresEmptyOnes) {
    // "/bogus", "/LANGUAGEOFFSET" without a value and "/FIL:b" are all invalid, and only the last
    // one is kept.
    Options o = parseOptions({"/FILE:a", "/bogus", "/LANGUAGEOFFSET", "/FIL:b"});
    EXPECT_EQ(o.invalidArgument, "/FIL:b");

    // Only empty arguments set nothing, so any stays false.
    Options empty = parseOptions({"", ""});
    EXPECT_FALSE(empty.any);
    EXPECT_FALSE(empty.invalidArgument);
}

}  // namespace
}  // namespace rootplant

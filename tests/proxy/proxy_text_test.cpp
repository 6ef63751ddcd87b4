// The texts of proxy discovery: script answers and the proxy lists built from them.
#include "transfer-common/proxy/proxy_list.h"
#include "transfer-common/proxy/script_answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace transfer::proxy;
using ::testing::ElementsAreArray;

struct AnswerCase {
    const char* answer;
    std::vector<std::string> entries;
    std::vector<std::string> listed;  // what readers of the list see
};

TEST(ScriptAnswer, ParsesAnswersAsTheProgramsReadThem) {
    const AnswerCase cases[] = {
        {"PROXY a:1; PROXY b:2", {"a:1", "b:2"}, {"a:1", "b:2"}},
        {"PROXY p1:8080; PROXY p2:8080; DIRECT", {"p1:8080", "p2:8080", ""}, {"p1:8080", "p2:8080"}},
        {"DIRECT", {}, {}},
        {"DIRECT; PROXY a:1", {}, {}},
        // A DIRECT in the middle ends the list for its readers.
        {"PROXY a:1; DIRECT; PROXY b:2", {"a:1", "", "b:2"}, {"a:1"}},
        {" PROXY  p1 :\t8080 ;;PROXY b:2;", {"p1:8080", "b:2"}, {"p1:8080", "b:2"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto entries = parseScriptAnswer(c.answer);
        EXPECT_THAT(entries, ElementsAreArray(c.entries));
        ProxyList list = listFromEntries(entries);
        EXPECT_THAT(list.entries(), ElementsAreArray(c.listed));
        EXPECT_EQ(list.count, static_cast<int>(c.listed.size()));
    }
}

struct AutomaticCase {
    const char* text;
    std::vector<std::string> entries;
    std::size_t size;
};

TEST(ProxyList, SplitsAutomaticAnswersFromTheThirdCharacterOn) {
    const AutomaticCase cases[] = {
        {"a:1;b:2", {"a:1", "b:2"}, 9}, {"a:1", {"a:1"}, 5},
        {"a:1;;b:2", {"a:1"}, 10},  // counting stops at the empty entry
        {"a;b:2", {"a;b:2"}, 7},    // a ";" among the first two characters stays
        {"ab;c", {"ab", "c"}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ProxyList list = listFromAutomaticText(c.text);
        EXPECT_THAT(list.entries(), ElementsAreArray(c.entries));
        EXPECT_EQ(list.size(), c.size);
        EXPECT_STREQ(list.first(), c.entries.front().c_str());
        EXPECT_EQ(list.bytes.back(), '\0');
    }
}

TEST(ProxyList, EmptyListHasNoFirstEntry) {
    ProxyList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_TRUE(singleEntryList("").empty());
}

}  // namespace

// The upload program in window mode (on the offscreen platform), started by a page through the
// upload launcher, against the bank test server. The user is the ui script: its lines press the
// window's buttons and answer the message boxes in order.
#include "tests/upload-program/upload_machine.h"

#include "platform/registry/registry.h"

#include <gmock/gmock.h>

#include <sstream>

namespace upload_tests {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

class WindowUpload : public UploadMachine {
protected:
    void SetUp() override {
        UploadMachine::SetUp();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        snapshots = env->root / "snapshots";
        fs::create_directories(snapshots);
        ::setenv("QORDA_UI_SNAPSHOTS", snapshots.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QORDA_UI_SNAPSHOTS");
        UploadMachine::TearDown();
    }
    void closeAutomatically(uint32_t value) {
        ASSERT_TRUE(platform::registry::setDword(platform::registry::Hive::CurrentUser, "Software\\Orvalis\\Bulkup",
                                                 "CloseAutomatically", value));
    }
    std::optional<uint32_t> storedCloseAutomatically() {
        return platform::registry::getDword(platform::registry::Hive::CurrentUser, "Software\\Orvalis\\Bulkup",
                                            "CloseAutomatically");
    }
    // The journal's button presses of the progress window.
    std::vector<std::string> presses() const {
        std::vector<std::string> found;
        std::istringstream lines(qtest::readText(env->journal));
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("press\t", 0) == 0) found.push_back(line);
        return found;
    }
    // A package of several chunks whose answers come slowly, so that the window can act meanwhile.
    fs::path slowUpload() {
        std::string noise;
        unsigned value = 99;
        for (int i = 0; i < 300000; ++i) noise += static_cast<char>((value = value * 1103515245 + 12345) >> 16);
        fs::path file = dataFile("large.bin", noise);
        selectFiles({file});
        bank({"faults=chunk:slow:*:inf", "delay_ms=400"});
        return file;
    }

    fs::path snapshots;
};

TEST_F(WindowUpload, CheckedBoxClosesTheWindowAfterTheUpload) {
    closeAutomatically(1);
    fs::path first = dataFile("a.txt", "alpha");
    fs::path second = dataFile("b.txt", "beta");
    selectFiles({first, second});
    RunResult page = uploadPage("window", 2, {{second, "meta of b"}});
    ASSERT_EQ(page.status, 0) << page.err;
    std::vector<int> seen = statuses(page.out);
    ASSERT_GE(seen.size(), 2u);
    // Ended after "Closed": the launcher reads 0.
    EXPECT_EQ(seen.back(), 0);
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]) << "states out of order";
    EXPECT_EQ(state(), "Closed");
    EXPECT_EQ(bank().records("complete").size(), 1u);
    auto members = receivedPackage();
    EXPECT_THAT(members, Contains(Pair("a.txt", "alpha")));
    EXPECT_THAT(members, Contains(Pair("b.txt", "beta")));
    // Renamed (post action 2), metadata and CA files gone, no box, no press.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_THAT(workFiles(), IsEmpty());
    EXPECT_THAT(messageBoxes(), IsEmpty());
    EXPECT_THAT(presses(), IsEmpty());
    EXPECT_EQ(storedCloseAutomatically(), 1u);
    EXPECT_THAT(uploadLog(), HasSubstr("!On continue !\r\n"));
    EXPECT_THAT(uploadLog(), HasSubstr("!Fin de l'initialisation\r\n"));
}

TEST_F(WindowUpload, ClearedBoxLeavesTheWindowOpenUntilClose) {
    closeAutomatically(0);
    fs::path file = dataFile("a.txt", "alpha");
    selectFiles({file});
    // The script's "close" waits for the Close button, which shows only once the upload has ended.
    uiScript({"close"});
    RunResult page = uploadPage("window", 1);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(state(), "Closed");
    std::vector<int> seen = statuses(page.out);
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]) << "states out of order";
    EXPECT_THAT(presses(), ElementsAre(HasSubstr("\tclose\t")));
    // The window's picture when it ended: at 100 %, before the press closed it.
    EXPECT_TRUE(fs::exists(snapshots / "BulkupProgress-2.png"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(storedCloseAutomatically(), 0u);
}

TEST_F(WindowUpload, FailedUploadClosesAfterTheErrorBox) {
    closeAutomatically(0);
    fs::path file = dataFile("a.txt", std::string(50000, 'a'));
    selectFiles({file});
    bank({"complete_answer=RESULT=NOK"});
    RunResult page = uploadPage("window", 1);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(messageBoxes(), ElementsAre(Pair("The upload failed. Please try again later.", "0x10")));
    EXPECT_EQ(state(), "Closed");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_THAT(workFiles(), IsEmpty());
}

TEST_F(WindowUpload, AbortFromTheWindow) {
    closeAutomatically(1);
    fs::path file = slowUpload();
    uiScript({"abort", "Yes"});
    RunResult page = uploadPage("window", 1);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(messageBoxes(), ElementsAre(Pair("An upload is in progress. Do you want to abort it?", "0x4")));
    EXPECT_EQ(bank().records("abort").size(), 1u);
    EXPECT_TRUE(bank().records("complete").empty());
    EXPECT_EQ(state(), "Closed");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_THAT(uploadLog(), Not(HasSubstr("Deleting")));
    EXPECT_THAT(workFiles(), IsEmpty());
}

TEST_F(WindowUpload, RefusedTokenShowsItsTextAndTheWindowCloses) {
    fs::path file = dataFile("a.txt", "alpha");
    selectFiles({file});
    bank({"auth_answer=NOK:2"});
    RunResult page = uploadPage("window", 1);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(messageBoxes(), ElementsAre(Pair("Your session is not valid. Please sign in again.", "0x0")));
    EXPECT_EQ(state(), "Closed");
    EXPECT_TRUE(bank().records("init").empty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_THAT(workFiles(), IsEmpty());
}

}  // namespace
}  // namespace upload_tests

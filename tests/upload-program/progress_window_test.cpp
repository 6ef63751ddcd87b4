// The progress window's rules, without Qt: a program double records what the window asks of it,
// message boxes go through the scripted ui service and its journal, the box's setting through the
// registry.
#include "bulkup/program/progress_window.h"

#include "tests/upload-program/recording_program.h"

#include "platform/registry/registry.h"
#include "tests/transfer-session/support/test_peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bulkup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests the presenter behind the progress window with a RecordingProgram double, a NullWindow as
// the worker, a language catalog written to a file, a message-box journal and a registry setting.
// Each test drives the window through initialise, progress blocks, the buttons and the minimised
// state, then compares the ProgressWindowState, the ordered list of calls the program received,
// the boxes shown and the stored setting. The catalog's numbered texts are what the expected
// titles, button labels and box texts come from. Tests that need answers to a question write a
// script that the ui service reads.
constexpr const char* kCatalog =
    "10000=Upload caption\n10001=Begin\n10002=Halt\n10003=Again\n10004=Done\n10007=Cancel upload\n"
    "10012=Upload failed\n10013=Not completed\n10025=Abort the upload?\n10026=Importing\n10027=Close when done\n"
    "10028=Disk full\n10199=No answer\n10200=Refused\n10201=Session expired\n";

class ProgressWindowTest : public ::testing::Test {
protected:
    // Every test starts with the full catalog; a test that needs a text to be absent loads a
    // smaller one over it.
    void SetUp() override { useCatalog(kCatalog); }
    // Clears the answer script so scripted answers do not reach a later test.
    void TearDown() override { ::unsetenv("QORDA_UI_SCRIPT"); }

    void useCatalog(const std::string& text) {
        fs::path file = env.root / "BulkupEN.lang";
        qtest::writeText(file, text);
        // Replaces the program's language module, so the window reads these texts the next time it
        // looks them up, which for most of them is in initialise.
        program.language = *transfer::LanguageModule::loadFile(file.string());
    }
    void answers(const std::string& lines) {
        fs::path script = env.root / "answers.txt";
        qtest::writeText(script, lines);
        ::setenv("QORDA_UI_SCRIPT", script.c_str(), 1);
    }
    // The window reads this value to decide whether to close after an upload ends, and writes it
    // back when it closes.
    void closeAutomatically(uint32_t value) {
        ASSERT_TRUE(platform::registry::setDword(platform::registry::Hive::CurrentUser, "Software\\Orvalis\\Bulkup",
                                                 "CloseAutomatically", value));
    }
    std::optional<uint32_t> storedCloseAutomatically() {
        return platform::registry::getDword(platform::registry::Hive::CurrentUser, "Software\\Orvalis\\Bulkup",
                                            "CloseAutomatically");
    }
    void send(int status, int next, int total) {
        auto block = encodeProgress(status, next, total);
        window.progress(block.data(), block.size());
    }
    // Message boxes of the journal as "text|style|answer".
    std::vector<std::string> boxes() {
        std::vector<std::string> found;
        // Entries shorter than five fields, or of another kind, are skipped; fields 2, 3 and 4 are
        // the text, the style and the answer.
        for (const auto& entry : env.journalEntries())
            if (entry.size() >= 5 && entry[0] == "messagebox")
                found.push_back(entry[2] + "|" + entry[3] + "|" + entry[4]);
        return found;
    }
    // Starts an upload as a good start-up does and clears the record of calls.
    void running(int next = 0, int total = 5) {
        window.initialise();
        program.record.nextChunk = next;
        program.record.totalChunks = total;
        // Clearing the record means the test's expectations cover only the calls made after the
        // upload is running.
        program.calls.clear();
    }

    qtest::ScratchEnvironment env;
    RecordingProgram program;
    NullWindow worker;
    // Declared after program and worker, so both exist when the window's constructor stores
    // references to them.
    ProgressWindow window{program, &worker};
};

TEST_F(ProgressWindowTest, GoodStartUpStartsTheUploadAtOnce) {
    closeAutomatically(0);
    window.initialise();
    // A start-up that succeeds loads the file list and starts the worker, without any click, in
    // this order.
    EXPECT_THAT(program.calls, ElementsAre("startUp", "loadFileList", "startWorker"));
    EXPECT_EQ(program.startedWith, &worker);
    const ProgressWindowState& state = window.state();
    EXPECT_EQ(state.title, "Upload caption");
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.closeText, "Cancel upload");
    // Close stays disabled until the worker calls enableClose.
    EXPECT_FALSE(state.closeEnabled);
    EXPECT_EQ(state.startText, "Halt");
    EXPECT_EQ(state.infoText, "Importing");
    EXPECT_EQ(state.checkText, "Close when done");
    EXPECT_FALSE(state.checked);
    EXPECT_EQ(state.barMaximum, 100);
    EXPECT_EQ(state.barPosition, 0);
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(ProgressWindowTest, FallbackTextsWithoutALanguageModule) {
    program.language = transfer::LanguageModule();
    program.captionText = "";
    window.initialise();
    const ProgressWindowState& state = window.state();
    EXPECT_EQ(state.infoText,
              "The files are being imported. Minimize this window to perform other tasks or actions in the mean time.");
    EXPECT_EQ(state.checkText, "Fermeture automatique");
    EXPECT_EQ(state.closeText, "Abort");
    EXPECT_EQ(state.startText, "Stop");
    // The box's setting defaults to checked.
    EXPECT_TRUE(state.checked);
}

// A refused start-up deletes the metadata and writes the Closed state, without loading the list or
// starting a worker. Closing this way leaves the stored setting at 1.
TEST_F(ProgressWindowTest, RefusedStartUpClosesTheWindowAndKeepsTheUsersBoxSetting) {
    closeAutomatically(1);
    program.startUpAnswer = false;
    window.initialise();
    EXPECT_THAT(program.calls, ElementsAre("startUp", "deleteMetadataFiles", "state Closed"));
    EXPECT_TRUE(window.state().ended);
    EXPECT_EQ(window.state().closeText, "Done");
    EXPECT_EQ(window.state().startText, "Begin");
    EXPECT_EQ(storedCloseAutomatically(), 1u);
}

// Each message with status 1 sets the bar's maximum to the total and its position to the next
// chunk. The label shows next/total as a rounded percentage, so 1 of 3 gives "33 %" and 2 of 3
// gives "67 %". A status of 0 leaves the bar at its initial maximum of 100 and the label at its
// initial text, and no message calls the program.
TEST_F(ProgressWindowTest, ProgressMovesTheBarAndThePercentage) {
    running();
    const struct {
        int status, next, total;
        int barMaximum, barPosition;
        const char* percent;
    } cases[] = {
        {0, 0, 0, 100, 0, "Static"},
        {1, 0, 3, 3, 0, "0 %"},
        {1, 1, 3, 3, 1, "33 %"},
        {1, 2, 3, 3, 2, "67 %"},
        {1, 1, 200, 200, 1, "0 %"},
        {1, 199, 200, 200, 199, "100 %"},
        // A package of more than 1 GiB: the bar keeps the whole count.
        {1, 20000, 40000, 40000, 20000, "50 %"},
    };
    for (const auto& c : cases) {
        send(c.status, c.next, c.total);
        EXPECT_EQ(window.state().barMaximum, c.barMaximum);
        EXPECT_EQ(window.state().barPosition, c.barPosition);
        EXPECT_EQ(window.state().percentText, c.percent) << c.next << "/" << c.total;
        EXPECT_TRUE(window.state().running);
    }
    EXPECT_THAT(program.calls, IsEmpty());
}

TEST_F(ProgressWindowTest, SuccessWithTheBoxCheckedAppliesThePostActionAndCloses) {
    closeAutomatically(1);
    running();
    send(1, 1, 2);
    // Status -2 ends with success. With the box checked, the window writes Finished, reloads the
    // list, applies the post action, deletes the metadata, writes Closed and ends, in this order.
    send(-2, 2, 2);
    EXPECT_THAT(program.calls, ElementsAre("state Finished", "loadFileList", "postUploadAction", "deleteMetadataFiles",
                                           "state Closed"));
    EXPECT_TRUE(window.state().ended);
    EXPECT_TRUE(window.state().success);
    EXPECT_EQ(window.state().percentText, "100 %");
    EXPECT_FALSE(program.resume);
    EXPECT_EQ(storedCloseAutomatically(), 1u);
    EXPECT_THAT(boxes(), IsEmpty());
}

// With the box cleared, success stops after the post action, leaves the window open with Close
// enabled and Begin disabled, and waits for the user.
TEST_F(ProgressWindowTest, SuccessWithTheBoxClearedStaysOpenAtOneHundredPercent) {
    closeAutomatically(0);
    running();
    send(-2, 3, 3);
    EXPECT_THAT(program.calls, ElementsAre("state Finished", "loadFileList", "postUploadAction"));
    const ProgressWindowState& state = window.state();
    EXPECT_FALSE(state.ended);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.percentText, "100 %");
    EXPECT_EQ(state.barPosition, 3);
    EXPECT_EQ(state.closeText, "Done");
    EXPECT_TRUE(state.closeEnabled);
    EXPECT_FALSE(state.startEnabled);
    EXPECT_EQ(state.startText, "Begin");

    // Close, with the box checked by the user meanwhile: the setting is stored.
    window.setChecked(true);
    window.ok();
    EXPECT_TRUE(window.state().ended);
    EXPECT_EQ(storedCloseAutomatically(), 1u);
    EXPECT_EQ(program.calls.back(), "state Closed");
}

// One row per final status. Each row builds a fresh window, so only the program's call record,
// resume flag and the journal have to be reset between rows.
TEST_F(ProgressWindowTest, FinalStatusShowsItsMessageAndDecidesAboutClosing) {
    struct Case {
        const char* name;
        int status;
        uint32_t checked;
        const char* box;  // text|style|answer, or nullptr
        const char* title;
        bool ends;
    } cases[] = {
        {"failure closes even with the box cleared", -1, 0, "Upload failed|0x10|OK", "Upload caption", true},
        {"abort closes with the box checked", -3, 1, nullptr, "Upload caption", true},
        {"abort stays with the box cleared", -3, 0, nullptr, "Upload caption", false},
        {"no authentication answer", -80, 1, "No answer|0x0|OK", "Not completed", false},
        {"worded refusal", -21, 1, "Session expired|0x0|OK", "Not completed", false},
        {"refusal without its own text", -29, 1, "Refused|0x0|OK", "Not completed", false},
        {"package not prepared", -5, 1, "Disk full|0x10|OK", "Upload caption", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(env.journal);
        closeAutomatically(c.checked);
        program.resume = false;
        ProgressWindow fresh(program, &worker);
        fresh.initialise();
        program.calls.clear();
        auto block = encodeProgress(c.status, 1, 4);
        fresh.progress(block.data(), block.size());
        if (c.box) EXPECT_THAT(boxes(), ElementsAre(c.box));
        else EXPECT_THAT(boxes(), IsEmpty());
        EXPECT_EQ(fresh.state().title, c.title);
        EXPECT_EQ(fresh.state().ended, c.ends);
        // After any failure the next attempt would be a resumed one, from the effective list.
        EXPECT_TRUE(program.resume);
        EXPECT_TRUE(fresh.state().startEnabled);
        EXPECT_EQ(fresh.state().startText, "Again");
        EXPECT_EQ(program.calls[0], "state Finished");
        EXPECT_EQ(program.calls[1], "loadFileList resumed");
        EXPECT_THAT(program.calls, ::testing::Not(::testing::Contains("postUploadAction")));
    }
}

// Close during a running upload asks the catalog's question 10025. The script answers No, then
// Yes. Only Yes requests the abort and disables Close, and the window still waits for the worker's
// final message. The metadata is deleted on both clicks, whatever the answer.
TEST_F(ProgressWindowTest, CloseWhileRunningAsksTheAbortQuestion) {
    running(1, 5);
    window.enableClose(true);
    answers("No\nYes\n");
    window.ok();
    EXPECT_FALSE(program.record.abortRequested);
    EXPECT_TRUE(window.state().closeEnabled);
    window.ok();
    EXPECT_TRUE(program.record.abortRequested);
    EXPECT_FALSE(window.state().closeEnabled);
    EXPECT_FALSE(window.state().ended);
    EXPECT_THAT(boxes(), ElementsAre("Abort the upload?|0x4|No", "Abort the upload?|0x4|Yes"));
    EXPECT_THAT(program.calls, ElementsAre("deleteMetadataFiles", "deleteMetadataFiles"));
    // The worker's final message then closes the window when the box is checked.
    closeAutomatically(1);
    send(-3, 1, 5);
    EXPECT_TRUE(window.state().ended);
}

// With the next chunk equal to the total, nothing is left to abort, so Close asks nothing and only
// deletes the metadata.
TEST_F(ProgressWindowTest, CloseAfterTheLastChunkOnlyDeletesTheMetadata) {
    running(5, 5);
    window.ok();
    EXPECT_THAT(program.calls, ElementsAre("deleteMetadataFiles"));
    EXPECT_FALSE(program.record.abortRequested);
    EXPECT_FALSE(window.state().ended);
    EXPECT_THAT(boxes(), IsEmpty());
}

// Without text 10025 in the catalog there is no question to ask, so Close ends the window and
// writes Closed at once, while the worker gets no abort request.
TEST_F(ProgressWindowTest, CloseWithoutTheAbortQuestionClosesAlthoughTheUploadRuns) {
    useCatalog("10000=Upload caption\n");
    running(1, 5);
    window.ok();
    EXPECT_THAT(program.calls, ElementsAre("deleteMetadataFiles", "state Closed"));
    EXPECT_TRUE(window.state().ended);
    EXPECT_FALSE(program.record.abortRequested);
}

// While running, the start button acts as Halt: it only sets the worker's abort request and makes
// no program call.
TEST_F(ProgressWindowTest, StartButtonWhileRunningAsksTheWorkerToAbort) {
    running(1, 5);
    window.clickStart();
    EXPECT_TRUE(program.record.abortRequested);
    EXPECT_THAT(program.calls, IsEmpty());
}

TEST_F(ProgressWindowTest, ResumeAfterAFailureStartsAResumedWorker) {
    closeAutomatically(0);
    running(1, 5);
    // Status -80 with the box cleared leaves the window open and sets the resume flag, so the next
    // start begins a resumed worker.
    send(-80, 0, 0);
    window.clickStart();
    EXPECT_EQ(program.calls.back(), "startWorker resumed");
    EXPECT_TRUE(window.state().running);
}

TEST_F(ProgressWindowTest, MinimisedWindowIsRestoredByTheFinalMessage) {
    closeAutomatically(0);
    running(0, 2);
    window.setMinimised(true);
    send(1, 1, 2);
    // A progress message that is not final does not restore the window; only the final message
    // asks for it, and the request is dropped once the window is no longer minimised.
    EXPECT_FALSE(window.state().restoreRequested);
    send(-2, 2, 2);
    EXPECT_TRUE(window.state().restoreRequested);
    window.setMinimised(false);
    EXPECT_FALSE(window.state().restoreRequested);
}

// The window's close box ends it without writing a state, deleting metadata or requesting an
// abort.
TEST_F(ProgressWindowTest, CloseBoxEndsWithoutStateOrClean) {
    running(1, 5);
    window.cancel();
    EXPECT_TRUE(window.state().ended);
    EXPECT_THAT(program.calls, IsEmpty());
    EXPECT_FALSE(program.record.abortRequested);
}

TEST_F(ProgressWindowTest, WorkerEnablesCloseAndTheFinalMessageAlways) {
    running(0, 5);
    EXPECT_FALSE(window.state().closeEnabled);
    window.enableClose(true);
    EXPECT_TRUE(window.state().closeEnabled);
    window.enableClose(false);
    EXPECT_FALSE(window.state().closeEnabled);
    closeAutomatically(0);
    // A final message enables Close even after the worker has disabled it, so the user can always
    // leave.
    send(-1, 4, 5);
    EXPECT_TRUE(window.state().closeEnabled);
}

TEST_F(ProgressWindowTest, MalformedMessagesAreIgnored) {
    running(0, 5);
    // Eight bytes are fewer than the 12 the decoder needs, so the block is dropped and the upload
    // keeps running.
    unsigned char shortBlock[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    window.progress(shortBlock, sizeof shortBlock);
    EXPECT_TRUE(window.state().running);
    EXPECT_THAT(program.calls, IsEmpty());
}

}  // namespace
}  // namespace bulkup

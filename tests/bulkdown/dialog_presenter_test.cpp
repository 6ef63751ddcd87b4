// The download dialog's rules without a window: opening, Start/Stop and OK, and every kind of
// notification of the run; the 12-byte notification block and the progress caption's format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "bulkdown/dialog/bulkdown_dialog_presenter.h"
#include "bulkdown/dialog/notification.h"
#include "bulkdown/dialog/number_format.h"

namespace bulkdown {
namespace {

namespace fs = std::filesystem;
using transfer::TransferState;

// A language module made from "id=text" lines.
transfer::LanguageModule catalog(const std::string& lines) {
    // The process id in the name keeps test processes running in parallel from sharing one file;
    // the file is removed once loaded, and value() is taken without a check, so a catalogue that
    // fails to load stops the test there.
    const fs::path file = fs::temp_directory_path() / ("bulkdown-dialog-" + std::to_string(::getpid()) + ".lang");
    std::ofstream(file) << lines;
    auto module = transfer::LanguageModule::loadFile(file.string());
    fs::remove(file);
    return module.value();
}

// Texts 10205 and 10184 are left out on purpose, so that the failure cases below fall back to text
// 10200; 10011 carries the one %.2f conversion for the percentage, and %% becomes a literal
// percent sign.
const char* kTexts =
    "10000=Bulk Download\n10001=Begin\n10002=Halt\n10004=Close\n10006=Folder:\n10010=Starting\n"
    "10011=Downloading %.2f %%\n10012=Failed\n10013=Stopped\n10014=Complete\n10026=Incomplete files\n"
    "10027=Saved here.\n10199=No verdict\n10200=Refused\n10201=Session expired\n";

// Records everything the dialog does outside itself.
struct Outside {
    // Each writeState call, in the order the presenter makes it.
    std::vector<TransferState> states;
    int runsStarted = 0;
    int stopsRequested = 0;
    std::vector<std::string> messages;
    std::vector<std::string> unpacked;
    int restores = 0;
    bool closed = false;

    // Every action captures this, so an Outside must outlive the presenter it is given to.
    DialogActions actions() {
        DialogActions a;
        a.writeState = [this](TransferState s) { states.push_back(s); };
        a.startRun = [this] { ++runsStarted; };
        a.requestStop = [this] { ++stopsRequested; };
        a.showMessage = [this](const std::string& text) { messages.push_back(text); };
        // Returns the list as it is at call time, so tests fill unpacked before sending the
        // success notification.
        a.unpackedNames = [this] { return unpacked; };
        a.restoreIfMinimised = [this] { ++restores; };
        a.close = [this] { closed = true; };
        return a;
    }
};

class DialogPresenter : public ::testing::Test {
protected:
    transfer::LanguageModule texts = catalog(kTexts);
    Outside outside;
    // Declared after texts and outside, so both exist when the presenter is built and are
    // destroyed after it.
    BulkdownDialogPresenter dialog{texts, outside.actions()};
    const BulkdownDialogState& state() { return dialog.state(); }
    // ASSERT_TRUE inside this helper returns only from the helper, not from the test that calls
    // it.
    void start() {
        ASSERT_TRUE(dialog.open(true, "/tmp/in", false));
        dialog.pressStartStop();
    }
};

TEST_F(DialogPresenter, ASuccessfulStartUpStartsTheDownloadAtOnce) {
    EXPECT_TRUE(dialog.open(true, "/home/ann/Downloads", false));
    EXPECT_EQ(state().startStopText, "Begin");
    EXPECT_TRUE(state().okEnabled);
    EXPECT_EQ(outside.runsStarted, 0);
    // Opening alone starts nothing: the run starts on the first Start/Stop press, and Transferring
    // is written at that moment.
    dialog.pressStartStop();
    EXPECT_EQ(state().caption, "Bulk Download");
    EXPECT_EQ(state().label, "Folder:");
    EXPECT_EQ(state().destination, "/home/ann/Downloads");
    EXPECT_EQ(state().okText, "Close");
    EXPECT_FALSE(state().okEnabled);
    EXPECT_TRUE(state().startStopVisible);
    EXPECT_EQ(state().startStopText, "Halt");
    EXPECT_TRUE(state().downloading);
    EXPECT_EQ(outside.runsStarted, 1);
    EXPECT_EQ(outside.states, std::vector<TransferState>{TransferState::Transferring});

    // Start/Stop while the run goes on only asks it to stop; a second run never starts.
    dialog.pressStartStop();
    // Each press while downloading counts as one more stop request.
    dialog.pressStartStop();
    EXPECT_EQ(outside.stopsRequested, 2);
    EXPECT_EQ(outside.runsStarted, 1);
}

TEST_F(DialogPresenter, AFailedStartUpLeavesOnlyOk) {
    EXPECT_FALSE(dialog.open(false, "/tmp/in", false));
    EXPECT_FALSE(state().startStopVisible);
    EXPECT_TRUE(state().okEnabled);
    EXPECT_FALSE(state().downloading);
    EXPECT_EQ(outside.runsStarted, 0);
    EXPECT_TRUE(outside.states.empty());

    dialog.pressOk();
    EXPECT_EQ(outside.states, std::vector<TransferState>{TransferState::Closed});
    EXPECT_TRUE(outside.closed);
}

TEST_F(DialogPresenter, ResumeModeHidesTheButtonButStillStarts) {
    EXPECT_TRUE(dialog.open(true, "/tmp/in", true));
    dialog.pressStartStop();
    EXPECT_FALSE(state().startStopVisible);
    EXPECT_EQ(outside.runsStarted, 1);
}

TEST_F(DialogPresenter, ProgressCaptionFollowsTheChunks) {
    start();
    // A notification is {code, received, total}; code 0 means starting and code 1 means progress.
    dialog.notify({0, 0, 0});
    EXPECT_EQ(state().caption, "Starting");
    // The expected values match received*100/total plus 1/total: 4 of 4 gives 100 + 0.25 = 100.25,
    // and 1 of 3 gives 33.33 + 0.33 = 33.67 at two decimals.
    dialog.notify({1, 4, 4});
    EXPECT_EQ(state().caption, "Downloading 100.25 %");
    dialog.notify({1, 1, 3});
    EXPECT_EQ(state().caption, "Downloading 33.67 %");
    // A total of 0 changes nothing.
    dialog.notify({1, 2, 0});
    EXPECT_EQ(state().caption, "Downloading 33.67 %");
    EXPECT_TRUE(state().downloading);
    EXPECT_TRUE(outside.messages.empty());
}

TEST_F(DialogPresenter, SuccessListsTheNamesSortedAndDisablesStart) {
    outside.unpacked = {"zeta.pdf", "Alpha.txt", "dir/beta.csv"};
    start();
    // Code -2 is success: the names come from unpackedNames and are expected in this order.
    dialog.notify({-2, 3, 3});
    EXPECT_EQ(state().names, (std::vector<std::string>{"Alpha.txt", "dir/beta.csv", "zeta.pdf"}));
    EXPECT_EQ(state().note, "Saved here.");
    EXPECT_EQ(state().caption, "Complete");
    EXPECT_TRUE(state().startStopVisible);
    EXPECT_FALSE(state().startStopEnabled);
    EXPECT_EQ(state().startStopText, "Begin");
    EXPECT_TRUE(state().okEnabled);
    EXPECT_FALSE(state().downloading);
    EXPECT_TRUE(outside.messages.empty());
    // A finished run writes Finished after Transferring and asks once for the window to be
    // restored if it is minimised.
    EXPECT_EQ(outside.states, (std::vector<TransferState>{TransferState::Transferring, TransferState::Finished}));
    EXPECT_EQ(outside.restores, 1);

    // OK writes Closed as the last state and then closes the dialog.
    dialog.pressOk();
    EXPECT_EQ(outside.states.back(), TransferState::Closed);
    EXPECT_TRUE(outside.closed);
}

TEST_F(DialogPresenter, EveryFailureEndsWithItsCaptionItsMessageAndNoStartButton) {
    struct Case {
        int16_t code;
        std::string catalogue;  // "" the full one
        std::string caption;
        std::optional<std::string> message;
    };
    // An empty catalogue means the full kTexts; a nullopt message means no message box is
    // expected, while an empty string means a box with empty text.
    const std::vector<Case> cases = {
        {-1, "", "Failed", std::nullopt},
        {-3, "", "Stopped", std::nullopt},
        {-9, "", "Failed", "Incomplete files"},
        {-9, "10012=Failed\n", "Failed", std::nullopt},  // no text 10026: no box
        {-80, "", "Stopped", "No verdict"},
        {-21, "", "Stopped", "Session expired"},  // "NOK:1": text 10201
        {-25, "", "Stopped", "Refused"},          // no text 10205: text 10200
        {-4, "", "Stopped", "Refused"},           // text 10184 missing as well
        {-80, "10013=Stopped\n", "Stopped", ""},  // a missing text shows an empty box
    };
    // Each case gets a fresh presenter and a fresh Outside, so states and messages never carry
    // over between codes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        transfer::LanguageModule module = c.catalogue.empty() ? catalog(kTexts) : catalog(c.catalogue);
        Outside out;
        // Set so that a failure can be seen not to list any names.
        out.unpacked = {"never.txt"};
        BulkdownDialogPresenter presenter(module, out.actions());
        presenter.open(true, "/tmp/in", false);
        presenter.pressStartStop();
        // Five of nine chunks received, so every case fails mid-run.
        presenter.notify({c.code, 5, 9});
        EXPECT_EQ(presenter.state().caption, c.caption);
        EXPECT_EQ(out.messages, c.message ? std::vector<std::string>{*c.message} : std::vector<std::string>{});
        EXPECT_FALSE(presenter.state().startStopVisible);
        EXPECT_TRUE(presenter.state().okEnabled);
        EXPECT_FALSE(presenter.state().downloading);
        EXPECT_TRUE(presenter.state().names.empty());
        EXPECT_EQ(out.states, (std::vector<TransferState>{TransferState::Transferring, TransferState::Finished}));
        EXPECT_EQ(out.restores, 1);
    }
}

TEST_F(DialogPresenter, WithoutLanguageModuleButtonsFallBackAndCaptionsStayEmpty) {
    // A default-built module has no texts, so buttons and the label take built-in words and
    // captions stay empty.
    transfer::LanguageModule none;
    Outside out;
    BulkdownDialogPresenter presenter(none, out.actions());
    presenter.open(true, "/tmp/in", false);
    EXPECT_EQ(presenter.state().startStopText, "Start");
    presenter.pressStartStop();
    EXPECT_EQ(presenter.state().startStopText, "Stop");
    EXPECT_EQ(presenter.state().okText, "OK");
    EXPECT_EQ(presenter.state().label, "Static");
    EXPECT_EQ(presenter.state().caption, "");
    presenter.notify({0, 0, 0});
    presenter.notify({1, 1, 2});
    EXPECT_EQ(presenter.state().caption, "");
    presenter.notify({-2, 2, 2});
    EXPECT_EQ(presenter.state().startStopText, "Start");
    EXPECT_EQ(presenter.state().caption, "");
    EXPECT_EQ(presenter.state().note, "");
}

// receive decodes raw blocks; a block with another data identifier, or one shorter than 12 bytes,
// is dropped without any change.
TEST_F(DialogPresenter, RawMessagesAreDecodedAndOddOnesIgnored) {
    start();
    NotificationBlock block = encodeNotification({1, 1, 4});
    dialog.receive(0, block.data(), block.size());
    // 1 of 4 gives 25 + 0.25 = 25.25.
    EXPECT_EQ(state().caption, "Downloading 25.25 %");
    NotificationBlock stopped = encodeNotification({-3, 2, 4});
    dialog.receive(1, stopped.data(), stopped.size());      // other data identifier
    // One byte short of 12, so the stop is not applied and the run goes on.
    dialog.receive(0, stopped.data(), stopped.size() - 1);  // short block
    EXPECT_TRUE(state().downloading);
    dialog.receive(0, stopped.data(), stopped.size());
    EXPECT_EQ(state().caption, "Stopped");
}

// Bytes 0-1 hold the code as little-endian int16 (-2 is FE FF), bytes 2-3 are zero, 4-7 hold
// received and 8-11 hold total, both little-endian; -1 is all FF.
TEST(NotificationBlock, LayoutIsLittleEndianWithTwoUnusedBytes) {
    NotificationBlock block = encodeNotification({-2, 0x01020304, -1});
    EXPECT_EQ(block, (NotificationBlock{0xFE, 0xFF, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    auto back = decodeNotification(0, block.data(), block.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, -2);
    EXPECT_EQ(back->received, 0x01020304);
    EXPECT_EQ(back->total, -1);
    // Null data is rejected even when the size is right.
    EXPECT_FALSE(decodeNotification(0, nullptr, 12));
}

// notifierFor turns a block sender into a callback taking (code, received, total), sending one
// encoded block per call.
TEST(NotificationBlock, TheRunsCallbackSendsOneBlockPerCallAndClampsTheCode) {
    std::vector<DownloadNotification> received;
    auto notify = notifierFor([&](uintptr_t id, const void* data, std::size_t size) {
        received.push_back(decodeNotification(id, data, size).value());
    });
    notify(1, 3, 7);
    // -100000 does not fit the 16-bit code field, so it is clamped to -32768.
    notify(-100000, 7, 7);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].code, 1);
    EXPECT_EQ(received[0].received, 3);
    EXPECT_EQ(received[1].code, -32768);
    // An empty sender yields an empty notifier.
    EXPECT_FALSE(notifierFor({}));
}

// formatWithNumber fills in only the first floating-point conversion, and only when its width and
// precision are at most two digits; other conversions and a lone trailing % are left as written.
TEST(ProgressFormat, OnlyOneFloatingPointConversionTakesTheValue) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"Downloading... %.1f %%", 50.5, "Downloading... 50.5 %"},
        {"%f", 100.25, "100.250000"},
        {"%6.2lf|", 3.14159, "  3.14|"},
        {"%g%%", progressPercentage(4, 4), "100.25%"},
        {"%s %d %n %.1f", 2.0, "%s %d %n 2.0"},  // only a floating-point conversion is formatted
        {"%.1f and %.1f", 1.0, "1.0 and %.1f"},  // one argument: a second conversion stays
        {"%999.1f", 1.0, "%999.1f"},             // widths of three digits are not formatted
        {"%.1234f", 1.0, "%.1234f"},
        {"no number", 1.0, "no number"},
        {"trailing %", 1.0, "trailing %"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatWithNumber(c.format, c.value), c.expected) << c.format;
    // The same figures as the captions: 4 of 4 gives 100.25 and 0 of 8 gives 0 + 1/8 = 0.125.
    EXPECT_DOUBLE_EQ(progressPercentage(4, 4), 100.25);
    EXPECT_DOUBLE_EQ(progressPercentage(0, 8), 0.125);
}

}  // namespace
}  // namespace bulkdown

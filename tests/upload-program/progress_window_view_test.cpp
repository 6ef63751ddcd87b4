// The progress window's Qt view, offscreen: its layout and object names, the progress message from
// a worker thread as a blocking call, the end of an upload with the box cleared, the restore of a
// minimised window, and the buttons pressed as a person would.
#include "bulkup/program/progress_window_view.h"

#include "platform/registry/registry.h"
#include "tests/support/window_test_support.h"
#include "tests/transfer-session/support/test_peers.h"
#include "tests/upload-program/recording_program.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>

#include <thread>

namespace bulkup {
namespace {

namespace fs = std::filesystem;
using test_support::windows::pressButton;
using test_support::windows::waitUntil;
using test_support::windows::widgetText;

// Runs the Qt view of the progress window offscreen with a RecordingProgram and checks its widgets
// through their object names. Showing the view starts the upload through its presenter, whose
// state the tests poll with waitUntil. Worker calls such as sendProgress and enableClose are made
// from another thread and only take effect once the window thread handles them, so each test waits
// for the visible result before checking it. The stored setting for the box starts at 0, which
// keeps the window open after a successful upload.
class ProgressView : public test_support::windows::WindowTest {
protected:
    void SetUp() override {
        fs::path catalog = env.root / "BulkupEN.lang";
        qtest::writeText(catalog,
                         "10000=Qorda Bulk Upload\n10004=Close\n10007=Abort\n10026=Importing your files\n"
                         "10027=Close automatically\n10025=Abort the upload?\n");
        program.language = *transfer::LanguageModule::loadFile(catalog.string());
        program.captionText = "Qorda Bulk Upload";
        ASSERT_TRUE(platform::registry::setDword(platform::registry::Hive::CurrentUser, "Software\\Orvalis\\Bulkup",
                                                 "CloseAutomatically", 0));
    }
    // Returns null when no push button has that object name.
    QPushButton* button(const char* name) { return view.findChild<QPushButton*>(name); }
    void sendFromWorker(int status, int next, int total) {
        bool returned = false;
        // sendProgress blocks the calling thread until the window thread has handled the message,
        // so returned only becomes true after the bar and labels have changed.
        std::thread worker([&] {
            view.sendProgress(encodeProgress(status, next, total));
            returned = true;
        });
        // The worker waits until the window thread has handled its message.
        EXPECT_TRUE(waitUntil([&] { return returned; }));
        worker.join();
    }
    void startShown() {
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.presenter().state().running; }));
        // Set after the upload is running, so later Close clicks see chunks still left to send.
        program.record.totalChunks = 3;
    }

    qtest::ScratchEnvironment env;
    RecordingProgram program;
    ProgressWindowView view{program};
};

TEST_F(ProgressView, LaidOutAtTheTemplatesProportionsWithNamedControls) {
    startShown();
    // The template is 274 by 108 units, four to a character's width and eight to its height. That
    // is 68.5 average character widths by 13.5 character heights, so the expected ratio depends on
    // the view's font, with a tolerance of 0.05.
    EXPECT_NEAR(
        static_cast<double>(view.width()) / view.height(),
        (274.0 / 4) / (108.0 / 8) * QFontMetrics(view.font()).averageCharWidth() / QFontMetrics(view.font()).height(),
        0.05);
    for (const char* name : {"id1001", "id1004", "id1005", "id1006", "id1007", "close", "abort"})
        EXPECT_NE(view.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(view.windowTitle(), "Qorda Bulk Upload");
    // The id1001 button stays hidden while the upload runs.
    EXPECT_FALSE(button("id1001")->isVisible());
    // While the upload is prepared, Abort shows but waits for the worker.
    EXPECT_TRUE(button("abort")->isVisible());
    EXPECT_FALSE(button("abort")->isEnabled());
    EXPECT_FALSE(button("close")->isVisible());
    EXPECT_EQ(widgetText(view, "id1005"), "Importing your files");
    EXPECT_EQ(widgetText(view, "id1007"), "Close automatically");
    EXPECT_FALSE(view.findChild<QCheckBox*>("id1007")->isChecked());
}

TEST_F(ProgressView, WorkerMessagesMoveTheBarAndTheWindowStaysAtOneHundredPercent) {
    startShown();
    // enableClose is called from a worker thread too; the wait lets the window thread apply it
    // before the first progress message.
    std::thread enabling([&] { view.enableClose(true); });
    ASSERT_TRUE(waitUntil([&] { return button("abort")->isEnabled(); }));
    enabling.join();
    sendFromWorker(1, 1, 3);
    auto* bar = view.findChild<QProgressBar*>("id1004");
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(widgetText(view, "id1006"), "33 %");

    // With the stored setting at 0, success keeps the window visible at 100 %, hides Abort and
    // shows Close with text 10004.
    sendFromWorker(-2, 3, 3);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(widgetText(view, "id1006"), "100 %");
    EXPECT_EQ(bar->value(), 3);
    EXPECT_TRUE(button("close")->isVisible());
    EXPECT_FALSE(button("abort")->isVisible());
    EXPECT_EQ(widgetText(view, "close"), "Close");

    // The user checks the box and closes: the setting is kept for the next upload.
    view.findChild<QCheckBox*>("id1007")->click();
    ASSERT_TRUE(pressButton(view, "close"));
    EXPECT_TRUE(waitUntil([&] { return !view.isVisible(); }));
    EXPECT_EQ(program.calls.back(), "state Closed");
    EXPECT_EQ(platform::registry::getDword(platform::registry::Hive::CurrentUser, "Software\\Orvalis\\Bulkup",
                                           "CloseAutomatically"),
              1u);
}

// The final message restores a minimised window; waitUntil allows for the window manager to apply
// the change.
TEST_F(ProgressView, MinimisedWindowIsRestoredAtTheEnd) {
    startShown();
    view.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return view.isMinimized(); }));
    sendFromWorker(-2, 3, 3);
    EXPECT_TRUE(waitUntil([&] { return !view.isMinimized(); }));
}

// The close box hides the window and ends the presenter without writing the Closed state.
TEST_F(ProgressView, CloseBoxEndsWithoutClosingTheUpload) {
    startShown();
    view.close();
    EXPECT_TRUE(waitUntil([&] { return !view.isVisible(); }));
    EXPECT_TRUE(view.presenter().state().ended);
    EXPECT_THAT(program.calls, ::testing::Not(::testing::Contains("state Closed")));
}

}  // namespace
}  // namespace bulkup

// The download dialog's Qt view, offscreen: template 102's controls at their positions, what the
// presenter publishes drawn, and the buttons clicked where they stand.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bulkdown/program/bulkdown_dialog_view.h"
#include "tests/support/window_test_support.h"

namespace bulkdown {
namespace {

namespace fs = std::filesystem;
using test_support::windows::widgetText;
using transfer::TransferState;

// Writes the catalog to a temporary file named with the process id, so test processes running at
// the same time use different files, loads it, and removes the file before returning the loaded
// module.
transfer::LanguageModule catalog() {
    const fs::path file = fs::temp_directory_path() / ("bulkdown-view-" + std::to_string(::getpid()) + ".lang");
    // The doubled percent sign in entry 10011 prints one literal percent sign after the number,
    // which is why the progress title below ends in " %".
    std::ofstream(file) << "10000=Bulk Download\n10001=Begin\n10002=Halt\n10004=Close\n10006=Folder:\n"
                           "10011=Downloading %.1f %%\n10013=Stopped\n10014=Complete\n10027=Saved here.\n";
    auto module = transfer::LanguageModule::loadFile(file.string());
    fs::remove(file);
    return module.value();
}

class DialogView : public test_support::windows::WindowTest {
protected:
    // Wires every presenter action to something the tests can inspect: the states list, the run
    // and stop counters, and a fixed pair of file names given out of alphabetical order so that
    // the list's sorting shows. The close action accepts the view, and that is what hides the
    // dialog after OK.
    void SetUp() override {
        DialogActions actions;
        actions.writeState = [this](TransferState s) { states.push_back(s); };
        actions.startRun = [this] { ++runs; };
        actions.requestStop = [this] { ++stops; };
        actions.unpackedNames = [] { return std::vector<std::string>{"b.txt", "a.pdf"}; };
        actions.close = [this] { view->accept(); };
        presenter = std::make_unique<BulkdownDialogPresenter>(texts, std::move(actions));
        // The view keeps a reference to the presenter. Because view is declared after presenter,
        // it is destroyed first, so that reference stays valid until the view is gone.
        view = std::make_unique<CBulkdownDlg>(*presenter);
        view->show();
        // Clicks and geometry checks need the window mapped with its final layout, so the fixture
        // stops here unless the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    QPushButton* button(const char* name) { return view->findChild<QPushButton*>(name); }
    // Clicks the middle of a control of the template (dialog units).
    void clickTemplate(int x, int y, int width, int height) {
        // Converts the template's dialog units with the view's own conversion and clicks the
        // centre of that rectangle. The test therefore hits whichever widget actually stands
        // there, not a button chosen by name.
        test_support::windows::clickAt(*view, view->dialogUnits(x, y, width, height).center());
    }

    // Member initializers run when the fixture is constructed, so the catalog is loaded before
    // SetUp builds the presenter from it.
    transfer::LanguageModule texts = catalog();
    std::vector<TransferState> states;
    int runs = 0, stops = 0;
    std::unique_ptr<BulkdownDialogPresenter> presenter;
    std::unique_ptr<CBulkdownDlg> view;
};

TEST_F(DialogView, ControlsStandWhereTheTemplatePutsThem) {
    struct Control {
        const char* name;
        int x, y, width, height;
    };
    // Each entry is an object name with its template rectangle in dialog units, and the widget's
    // pixel geometry must equal the view's conversion of it exactly.
    for (const Control& c :
         {Control{"id1003", 7, 7, 417, 8}, Control{"id1001", 7, 17, 417, 14}, Control{"id1000", 7, 41, 296, 151},
          Control{"note", 311, 42, 113, 107}, Control{"start", 311, 154, 113, 14}, Control{"ok", 311, 176, 113, 14}}) {
        QWidget* widget = view->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), view->dialogUnits(c.x, c.y, c.width, c.height)) << c.name;
    }
    EXPECT_TRUE(view->findChild<QLineEdit*>("id1001")->isReadOnly());
    EXPECT_EQ(view->findChild<QListWidget*>("id1000")->selectionMode(), QAbstractItemView::NoSelection);
    // As the default button, OK is the one that Enter activates.
    EXPECT_TRUE(button("ok")->isDefault());
    // The font's base units make the dialog a little wider than tall.
    EXPECT_GT(view->width(), view->height());
}

TEST_F(DialogView, ADownloadDrawnFromStartToSuccess) {
    ASSERT_TRUE(presenter->open(true, "/home/ann/in", false));
    EXPECT_EQ(view->windowTitle(), "Bulk Download");
    EXPECT_EQ(widgetText(*view, "id1003"), "Folder:");
    EXPECT_EQ(widgetText(*view, "id1001"), "/home/ann/in");
    EXPECT_EQ(widgetText(*view, "start"), "Begin");
    EXPECT_EQ(widgetText(*view, "ok"), "Close");

    // Start and Stop share one template rectangle: this click reaches Start before a run, and the
    // same click reaches Stop once a run is going.
    clickTemplate(311, 154, 113, 14);  // Start
    EXPECT_EQ(runs, 1);
    ASSERT_NE(button("stop"), nullptr);
    EXPECT_EQ(button("stop")->text(), "Halt");
    EXPECT_FALSE(button("ok")->isEnabled());

    // The first value selects the kind of notification: a positive value draws progress in the
    // title, -2 reports completion and -3 reports a stop, as the titles expected here show.
    presenter->notify({1, 4, 4});
    EXPECT_EQ(view->windowTitle(), "Downloading 100.2 %");
    presenter->notify({-2, 4, 4});
    EXPECT_EQ(view->windowTitle(), "Complete");
    auto* list = view->findChild<QListWidget*>("id1000");
    // On completion the list is filled from unpackedNames, sorted: "b.txt", "a.pdf" comes out as
    // a.pdf, then b.txt.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "a.pdf");
    EXPECT_EQ(list->item(1)->text(), "b.txt");
    EXPECT_EQ(widgetText(*view, "note"), "Saved here.");
    ASSERT_NE(button("start"), nullptr);
    EXPECT_FALSE(button("start")->isEnabled());
    EXPECT_TRUE(button("start")->isVisible());

    clickTemplate(311, 176, 113, 14);  // OK
    // One state is written per step: Transferring when Start is pressed, Finished on completion
    // and Closed on OK.
    EXPECT_EQ(states, (std::vector<TransferState>{TransferState::Transferring, TransferState::Finished,
                                                  TransferState::Closed}));
    EXPECT_FALSE(view->isVisible());
}

TEST_F(DialogView, StopHidesTheStartButtonAndAFailedStartUpShowsNone) {
    presenter->open(true, "/in", false);
    // Starts the run through the presenter, so the following click at Start's rectangle lands on
    // the Stop button.
    presenter->pressStartStop();
    clickTemplate(311, 154, 113, 14);  // Stop
    EXPECT_EQ(stops, 1);
    presenter->notify({-3, 1, 4});
    EXPECT_EQ(view->windowTitle(), "Stopped");
    EXPECT_FALSE(button("start")->isVisible());
    EXPECT_TRUE(button("ok")->isEnabled());

    // A presenter with no actions at all; opening it with false stands for a start-up that failed,
    // which hides Start and leaves OK enabled.
    BulkdownDialogPresenter failed(texts, {});
    CBulkdownDlg second(failed);
    second.show();
    failed.open(false, "/in", false);
    EXPECT_FALSE(second.findChild<QPushButton*>("start")->isVisible());
    EXPECT_TRUE(second.findChild<QPushButton*>("ok")->isEnabled());
}

}  // namespace
}  // namespace bulkdown

// The Qt side of windows: the blocking call to the GUI thread, views bound to presenters, window
// scripting and snapshots, offscreen.
#include "platform/registry/registry.h"
#include "platform/windows/gui_thread.h"
#include "platform/windows/view.h"
#include "platform/windows/window_script.h"
#include "platform_test_env.h"
#include "tests/support/window_test_support.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

namespace ui = platform::ui;
namespace pw = platform::windows;
namespace tw = test_support::windows;
using platform_test::readFile;
using platform_test::writeFile;

// SetUpTestSuite runs once per suite, so the single offscreen QApplication that Qt permits per
// process is created only once.
class WindowsTest : public platform_test::PlatformTest {
protected:
    static void SetUpTestSuite() { tw::offscreenApplication(); }
    void SetUp() override {
        PlatformTest::SetUp();
        journal_ = path("journal.txt");
        script_ = path("script.txt");
        setEnv("QORDA_UI_JOURNAL", journal_);
    }
    std::string journal_, script_;
};

// The worker blocks inside callOnGuiThread. This GUI thread sleeps without handling events, so the
// call cannot finish until the wait loop below lets it run.
TEST_F(WindowsTest, BlockingCallReturnsOnlyAfterTheGuiThreadHasRunIt) {
    std::atomic<bool> returned{false};
    bool ranOnGui = false, handled = false, handledWhenReturned = false;
    std::thread worker([&] {
        pw::callOnGuiThread([&] {
            ranOnGui = QThread::currentThread() == qApp->thread();
            handled = true;
        });
        // Reading handled after the call returns shows the function had finished, not merely
        // started, before callOnGuiThread returned.
        handledWhenReturned = handled;
        returned = true;
    });
    // The GUI thread handles no events for a while: the worker must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned);
    EXPECT_TRUE(tw::waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnGui);
    EXPECT_TRUE(handledWhenReturned);
}

// On the GUI thread itself the function runs at once. From a worker, an exception thrown on the
// GUI thread is rethrown in the caller.
TEST_F(WindowsTest, BlockingCallRunsAtOnceOnTheGuiThreadAndCarriesExceptionsBack) {
    bool ran = false;
    pw::callOnGuiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    std::string caught;
    std::thread worker([&] {
        try {
            pw::callOnGuiThread([] { throw std::runtime_error("window gone"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    EXPECT_TRUE(tw::waitUntil([&] { return !caught.empty(); }));
    worker.join();
    EXPECT_EQ(caught, "window gone");
}

// Published state for the presenter. For example, advance(10) then advance(30) leaves done 40 and
// text "40 %".
struct Progress {
    int done = 0;
    std::string text;
};

class ProgressPresenter : public pw::Presenter<Progress> {
public:
    void advance(int step) {
        // update applies the change and then publishes the resulting state to each bound view.
        update([&](Progress& p) {
            p.done += step;
            p.text = std::to_string(p.done) + " %";
        });
    }
};

TEST_F(WindowsTest, ViewDrawsEveryPublishedStateOnTheGuiThread) {
    ProgressPresenter presenter;
    auto* label = new QLabel;
    label->setObjectName("progress");
    std::vector<std::string> drawn;
    // The draw function must run on the GUI thread. It runs once for the current state at binding
    // and again after every update.
    pw::bindView<Progress>(presenter, *label, [&](const Progress& p) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        label->setText(QString::fromStdString(p.text));
        drawn.push_back(p.text);
    });
    EXPECT_EQ(drawn, std::vector<std::string>{""});  // the current state at once
    presenter.advance(10);
    EXPECT_EQ(tw::widgetText(*label, "progress"), "10 %");

    // From a worker: when advance returns, the view has drawn.
    std::atomic<bool> returned{false};
    std::string drawnWhenReturned;
    std::thread worker([&] {
        presenter.advance(30);
        // drawn is read from the worker right after advance returns. The test requires that the
        // GUI thread has already drawn "40 %" by then.
        drawnWhenReturned = drawn.back();
        returned = true;
    });
    EXPECT_TRUE(tw::waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(drawnWhenReturned, "40 %");
    EXPECT_EQ(tw::widgetText(*label, "progress"), "40 %");

    // A view that is gone draws nothing more.
    delete label;
    // The widget is deleted, so this update draws nothing. drawn keeps its three entries: "", "10
    // %" and "40 %".
    presenter.advance(1);
    EXPECT_EQ(drawn.size(), 3u);
}

// A window with buttons that record their presses; "later" is enabled a moment after it is shown,
// "close" ends the window.
class ButtonWindow : public QWidget {
public:
    // pressed is held by reference and must outlive the window. Each button appends its name, and
    // "close" also closes the window.
    explicit ButtonWindow(std::vector<std::string>& pressed) {
        setWindowTitle("Buttons");
        auto* layout = new QVBoxLayout(this);
        for (const char* name : {"first", "second", "later", "close"}) {
            auto* button = new QPushButton(name);
            button->setObjectName(name);
            layout->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, &pressed, name] {
                pressed.push_back(name);
                if (std::string(name) == "close") close();
            });
        }
        auto* later = findChild<QPushButton*>("later");
        later->setEnabled(false);
        // The timer uses later as its context object, so it is dropped if the button is destroyed
        // before 150 ms pass.
        QTimer::singleShot(150, later, [later] { later->setEnabled(true); });
    }
};

TEST_F(WindowsTest, ScriptPressesNamedButtonsInOrderUntilTheWindowEnds) {
    // The script names buttons in order. no-such-button is journalled as unknown and skipped, and
    // later is pressed only after it becomes enabled.
    writeFile(script_, "second\nno-such-button\nlater\nfirst\nclose\nfirst\n");
    setEnv("QORDA_UI_SCRIPT", script_);
    std::vector<std::string> pressed;
    ButtonWindow window(pressed);
    pw::WindowScript::attach(window, "buttons");
    window.show();
    ASSERT_TRUE(tw::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(pressed, (std::vector<std::string>{"second", "later", "first", "close"}));
    EXPECT_EQ(readFile(script_), "first\n");  // the window has ended: its line is left for the next one
    // Attaching journals the window as a dialog with its title and script name, then journals one
    // press line per script line taken.
    EXPECT_EQ(readFile(journal_),
              "dialog\tButtons\tbuttons\t0x0\t\n"
              "press\tbuttons\tsecond\t0x0\tpressed\n"
              "press\tbuttons\tno-such-button\t0x0\tunknown\n"
              "press\tbuttons\tlater\t0x0\tpressed\n"
              "press\tbuttons\tfirst\t0x0\tpressed\n"
              "press\tbuttons\tclose\t0x0\tpressed\n");
}

// While setWaiting is false, nothing is pressed. Once it is set back to true, the one line is
// pressed, and with the script exhausted the window simply stays open.
TEST_F(WindowsTest, ExhaustedScriptPressesNothingAndABusyWindowHoldsTheScript) {
    writeFile(script_, "first\n");
    setEnv("QORDA_UI_SCRIPT", script_);
    std::vector<std::string> pressed;
    ButtonWindow window(pressed);
    pw::WindowScript& script = pw::WindowScript::attach(window, "buttons");
    script.setWaiting(false);
    window.show();
    QTest::qWait(100);
    EXPECT_TRUE(pressed.empty());
    script.setWaiting(true);
    ASSERT_TRUE(tw::waitUntil([&] { return !pressed.empty(); }));
    QTest::qWait(100);
    EXPECT_EQ(pressed, std::vector<std::string>{"first"});
    EXPECT_TRUE(window.isVisible());
}

// The registry value set in the true pass is not cleared here, so the order false then true
// matters. Without permission, the script line stays and nothing is pressed.
TEST_F(WindowsTest, ConsentWindowTakesTheScriptOnlyWhereTheMachineAllowsIt) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        if (allowed) {
            ASSERT_TRUE(platform::registry::setDword(platform::registry::Hive::LocalMachine, "Software\\Orvalis",
                                                     "UiScriptAllowed", 1));
        }
        writeFile(script_, "close\n");
        setEnv("QORDA_UI_SCRIPT", script_);
        std::vector<std::string> pressed;
        ButtonWindow window(pressed);
        // Marking the window as a consent window puts it under the same registry rule as consent
        // boxes.
        pw::WindowScript::attach(window, "agreement", {.consent = ui::Consent::Yes});
        window.show();
        if (allowed) {
            EXPECT_TRUE(tw::waitUntil([&] { return !window.isVisible(); }));
            EXPECT_EQ(pressed, std::vector<std::string>{"close"});
        } else {
            QTest::qWait(200);
            EXPECT_TRUE(pressed.empty());
            EXPECT_EQ(readFile(script_), "close\n");
        }
    }
}

// Snapshots go to QORDA_UI_SNAPSHOTS as <name>-<n>.png at the window's size. There is one on first
// show and one when the window ends, and no third.
TEST_F(WindowsTest, SnapshotsWhenFirstShownAndWhenEnded) {
    const std::string folder = path("snapshots");
    setEnv("QORDA_UI_SNAPSHOTS", folder);
    std::vector<std::string> pressed;
    {
        // The window lives only inside this block, so it is gone before the files are checked.
        ButtonWindow window(pressed);
        window.resize(320, 200);
        pw::WindowScript::attach(window, "buttons");
        window.show();
        ASSERT_TRUE(tw::waitUntil([&] { return window.isVisible(); }));
        ASSERT_TRUE(tw::pressButton(window, "close"));
    }
    for (const char* name : {"buttons-1.png", "buttons-2.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tw::snapshotSize(folder + "/" + name), QSize(320, 200));
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/buttons-3.png"));

    // A message box pictures itself too; numbers go on after those already taken.
    tw::whenShown("Done", [](QWidget& window) { tw::pressButton(window, "ok"); });
    ui::messageBox("Done", "All files sent.", ui::MB_OK | ui::MB_ICONINFORMATION);
    EXPECT_TRUE(tw::snapshotSize(folder + "/messagebox-1.png"));
    EXPECT_TRUE(tw::snapshotSize(folder + "/messagebox-2.png"));
}

// The helpers window tests use: a click lands on the widget at that pixel; texts are read by name.
TEST_F(WindowsTest, TestHelpersClickAtAPixelAndReadTexts) {
    std::vector<std::string> pressed;
    ButtonWindow window(pressed);
    auto* caption = new QLabel("Ready", &window);
    caption->setObjectName("caption");
    auto* field = new QLineEdit("typed", &window);
    field->setObjectName("field");
    window.layout()->addWidget(caption);
    window.layout()->addWidget(field);
    window.show();
    ASSERT_TRUE(tw::waitUntil([&] { return window.isVisible(); }));

    // clickAt lands on whichever widget is at that pixel, here the centre of second.
    auto* second = window.findChild<QPushButton*>("second");
    tw::clickAt(window, second->geometry().center());
    tw::clickAt(window, QPoint(0, 0));  // the window's margin: no button
    EXPECT_EQ(pressed, std::vector<std::string>{"second"});
    // pressButton reports false for a disabled or unknown button instead of pressing it.
    EXPECT_FALSE(tw::pressButton(window, "later"));  // still disabled
    EXPECT_FALSE(tw::pressButton(window, "no-such-button"));

    struct Case {
        const char* name;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"caption", QString("Ready")}, {"field", QString("typed")},
        {"first", QString("first")},   {"", QString("Buttons")},  // the window itself has no object name: its title
        {"missing", std::nullopt},
    };
    // widgetText finds widgets by object name. The empty name gives the window's title, and an
    // unknown name gives nullopt.
    for (const Case& c : cases) EXPECT_EQ(tw::widgetText(window, c.name), c.text) << c.name;
    // typeInto replaces the field's text and reports success.
    EXPECT_TRUE(tw::typeInto(window, "field", "new"));
    EXPECT_EQ(tw::widgetText(window, "field"), "new");
}

}  // namespace

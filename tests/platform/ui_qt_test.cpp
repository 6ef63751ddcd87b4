// The Qt backend of the ui service, offscreen: the test answers the windows a person would.
#include "platform/registry/registry.h"
#include "platform/ui/qt/qt_dialogs.h"
#include "platform/ui/ui.h"
#include "platform_test_env.h"
#include "tests/support/window_test_support.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

namespace ui = platform::ui;
namespace tw = test_support::windows;
using platform_test::readFile;

class UiQtTest : public platform_test::PlatformTest {
protected:
    // One offscreen application serves every test in the suite, because Qt allows only one
    // QApplication per process.
    static void SetUpTestSuite() { tw::offscreenApplication(); }
    void SetUp() override {
        PlatformTest::SetUp();
        // Each test points the journal variable at its own file, so the journal checks see only
        // that test's lines.
        journal_ = path("journal.txt");
        setEnv("QORDA_UI_JOURNAL", journal_);
    }
    std::string journal_;
};

TEST_F(UiQtTest, MessageBoxAnswersByStyle) {
    struct Case {
        uint32_t style;
        const char* press;  // object name, or nullptr to close the box with Escape
        int answer;
        const char* defaultButton;
        QMessageBox::Icon icon;
    };
    // Without MB_DEFBUTTON2 or MB_DEFBUTTON3 the default is the first button; Escape gives
    // IDCANCEL in the boxes that have a Cancel button.
    const Case cases[] = {
        {ui::MB_OK | ui::MB_ICONERROR, "ok", ui::IDOK, "ok", QMessageBox::Critical},
        {ui::MB_OKCANCEL | ui::MB_DEFBUTTON2 | ui::MB_ICONQUESTION, "ok", ui::IDOK, "cancel", QMessageBox::Question},
        {ui::MB_OKCANCEL, nullptr, ui::IDCANCEL, "ok", QMessageBox::NoIcon},
        {ui::MB_YESNO | ui::MB_ICONWARNING, "no", ui::IDNO, "yes", QMessageBox::Warning},
        {ui::MB_YESNOCANCEL | ui::MB_DEFBUTTON3, "yes", ui::IDYES, "cancel", QMessageBox::NoIcon},
        {ui::MB_YESNOCANCEL | ui::MB_ICONINFORMATION, nullptr, ui::IDCANCEL, "yes", QMessageBox::Information},
        {ui::MB_ABORTRETRYIGNORE | ui::MB_DEFBUTTON2, "ignore", ui::IDIGNORE, "retry", QMessageBox::NoIcon},
        {ui::MB_RETRYCANCEL, "retry", ui::IDRETRY, "retry", QMessageBox::NoIcon},
    };
    std::string expectedJournal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        QString seenDefault, seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // The handler is registered before messageBox blocks; it records the default button, icon
        // and text while the box is shown, and then answers it.
        tw::whenShown("Box caption", [&](QWidget& window) {
            auto& box = static_cast<QMessageBox&>(window);
            seenDefault = box.defaultButton() ? box.defaultButton()->objectName() : QString();
            seenIcon = box.icon();
            seenText = box.text();
            if (c.press) EXPECT_TRUE(tw::pressButton(box, c.press));
            else QTest::keyClick(&box, Qt::Key_Escape);
        });
        EXPECT_EQ(ui::messageBox("Box caption", "Line one\nline two", c.style), c.answer);
        EXPECT_EQ(seenDefault.toStdString(), c.defaultButton);
        EXPECT_EQ(seenIcon, c.icon);
        EXPECT_EQ(seenText.toStdString(), "Line one\nline two");
        char style[16];
        // Each journal line holds the caption, the text with its line feed written as \n, the
        // style in upper-case hex with 0x, and the answer's name.
        std::snprintf(style, sizeof style, "0x%X", c.style);
        expectedJournal += std::string("messagebox\tBox caption\tLine one\\nline two\t") + style + "\t" +
                           std::string(ui::answerName(c.answer)) + "\n";
    }
    EXPECT_EQ(readFile(journal_), expectedJournal);
}

TEST_F(UiQtTest, SecretPromptAnsweredAndCancelled) {
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    tw::whenShown("PIN", [&](QWidget& window) {
        // The echo mode is read inside the handler, while the window is still open.
        echo = window.findChild<QLineEdit*>("text")->echoMode();
        EXPECT_EQ(tw::widgetText(window, "prompt"), "Enter the PIN of the card");
        ASSERT_TRUE(tw::typeInto(window, "text", "12 34"));
        tw::pressButton(window, "ok");
    });
    EXPECT_EQ(ui::askText("PIN", "Enter the PIN of the card", true), "12 34");
    EXPECT_EQ(echo, QLineEdit::Password);

    tw::whenShown("PIN", [&](QWidget& window) {
        tw::typeInto(window, "text", "5678");
        tw::pressButton(window, "cancel");
    });
    EXPECT_EQ(ui::askText("PIN", "Enter the PIN of the card", true), std::nullopt);

    tw::whenShown("Name", [&](QWidget& window) {
        echo = window.findChild<QLineEdit*>("text")->echoMode();
        tw::typeInto(window, "text", "Jo");
        tw::pressButton(window, "ok");
    });
    EXPECT_EQ(ui::askText("Name", "Your name", false), "Jo");
    EXPECT_EQ(echo, QLineEdit::Normal);
    // A secret answer is journaled as *** and a cancelled prompt as <cancel>, so the typed PIN
    // never reaches the file.
    EXPECT_EQ(readFile(journal_),
              "prompt\tPIN\tEnter the PIN of the card\t0x0\t***\n"
              "prompt\tPIN\tEnter the PIN of the card\t0x0\t<cancel>\n"
              "prompt\tName\tYour name\t0x0\tJo\n");
}

TEST_F(UiQtTest, SaveDialogOffersTheFiltersAndTheName) {
    const std::string chosen = path("out/counterparties.xml");
    std::filesystem::create_directories(path("out"));
    QStringList filters;
    tw::whenShown("Save the counterparties", [&](QWidget& window) {
        auto& dialog = static_cast<QFileDialog&>(window);
        filters = dialog.nameFilters();
        dialog.selectFile(QString::fromStdString(chosen));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(ui::saveFileName("Save the counterparties", "XML files|*.xml|All files|*.*", "export.xml"), chosen);
    // Each description|pattern pair becomes one Qt name filter of the form "description
    // (pattern)".
    EXPECT_EQ(filters, QStringList({"XML files (*.xml)", "All files (*.*)"}));

    tw::whenShown("Save the counterparties", [&](QWidget& window) { static_cast<QFileDialog&>(window).reject(); });
    EXPECT_EQ(ui::saveFileName("Save the counterparties", "XML files|*.xml", "export.xml"), std::nullopt);
    EXPECT_EQ(readFile(journal_), "savefile\tSave the counterparties\tXML files|*.xml|All files|*.*\t0x0\t" + chosen +
                                      "\nsavefile\tSave the counterparties\tXML files|*.xml\t0x0\t<cancel>\n");
}

TEST(UiQtFilters, DescriptionPatternPairsBecomeNameFilters) {
    struct Case {
        const char* filters;
        QStringList expected;
    };
    // Patterns joined by ';' become space-separated inside the parentheses; a description without
    // a pattern, an empty pattern and an empty string produce no filter.
    const Case cases[] = {
        {"XML files|*.xml", {"XML files (*.xml)"}},
        {"Text (*.txt;*.log)|*.txt;*.log|All|*.*", {"Text (*.txt;*.log) (*.txt *.log)", "All (*.*)"}},
        {"Lonely description", {}},
        {"", {}},
        {"Empty pattern||XML|*.xml|", {"XML (*.xml)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::qt::nameFilters(c.filters), c.expected) << c.filters;
}

TEST_F(UiQtTest, WorkerBoxIsShownOnTheGuiThreadWhileTheWorkerWaits) {
    std::atomic<int> answer{0};
    bool onGuiThread = false;
    int answerWhileShown = -1;
    // The box runs its own event loop on the GUI thread; the test answers it from there.
    tw::whenShown("From a worker", [&](QWidget& box) {
        // The handler runs on the GUI thread even though messageBox was called from a worker
        // thread.
        onGuiThread = box.thread() == qApp->thread() && QThread::currentThread() == qApp->thread();
        // Waiting 50 ms gives the worker time to return early if it did not block; answer still
        // being 0 shows that it waited.
        QTest::qWait(50);
        answerWhileShown = answer;
        tw::pressButton(box, "no");
    });
    std::thread worker([&] { answer = ui::messageBox("From a worker", "Go on?", ui::MB_YESNO); });
    EXPECT_TRUE(tw::waitUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(answerWhileShown, 0);  // the worker waited for the answer
    EXPECT_EQ(answer, ui::IDNO);
}

TEST_F(UiQtTest, BoxOpenedWhileAnotherIsOpen) {
    int inner = 0;
    tw::whenShown("Outer", [&](QWidget& outer) {
        // The inner handler is registered before the inner box opens from within the outer
        // handler, so the inner box is answered and closed before the outer one.
        tw::whenShown("Inner", [](QWidget& window) { tw::pressButton(window, "retry"); });
        inner = ui::messageBox("Inner", "second box", ui::MB_RETRYCANCEL);
        tw::pressButton(outer, "cancel");
    });
    EXPECT_EQ(ui::messageBox("Outer", "first box", ui::MB_OKCANCEL), ui::IDCANCEL);
    EXPECT_EQ(inner, ui::IDRETRY);
    // Inner is journaled first because it is answered first; 0x5 and 0x1 are the values of
    // MB_RETRYCANCEL and MB_OKCANCEL.
    EXPECT_EQ(readFile(journal_),
              "messagebox\tInner\tsecond box\t0x5\tRetry\n"
              "messagebox\tOuter\tfirst box\t0x1\tCancel\n");
}

TEST_F(UiQtTest, ScriptTakesPrecedenceOverTheWindows) {
    // Each script line answers the next call in order: a button name, the typed text, then the
    // chosen path; no window is shown for any of them.
    platform_test::writeFile(path("script"), "No\n4321\n" + path("chosen.xml") + "\n");
    setEnv("QORDA_UI_SCRIPT", path("script"));
    EXPECT_EQ(ui::messageBox("Q", "Sure?", ui::MB_YESNO), ui::IDNO);
    EXPECT_EQ(ui::askText("PIN", "PIN", true), "4321");
    EXPECT_EQ(ui::saveFileName("Save", "XML|*.xml", "a.xml"), path("chosen.xml"));
    EXPECT_EQ(tw::shownWindow("Q"), nullptr);
}

// A consent prompt whose script is not allowed goes to the person: here, the test.
TEST_F(UiQtTest, ConsentPromptWithoutPermissionAsksThePerson) {
    platform_test::writeFile(path("script"), "1111\n");
    setEnv("QORDA_UI_SCRIPT", path("script"));
    tw::whenShown("PIN", [](QWidget& window) {
        tw::typeInto(window, "text", "2222");
        tw::pressButton(window, "ok");
    });
    // With Consent::Yes the script's line is not used: the window is shown, and the script file is
    // left unchanged.
    EXPECT_EQ(ui::askText("PIN", "PIN", true, ui::Consent::Yes), "2222");
    EXPECT_EQ(readFile(path("script")), "1111\n");
}

}  // namespace

// The bridge host's window side in process, on the offscreen platform: a control's panel in a
// window of its own, the window script acting on it, the frames' queue keeping the windows alive
// while it waits, and the dismissal of modal windows when the browser has gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "bridge/control_windows.h"
#include "bridge/inbox.h"
#include "platform/controls/control.h"
#include "tests/support/window_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pc = platform::controls;
using test_support::windows::WindowTest;

// A control whose panel is one button, "pick", that counts its presses; or one without a panel.
class PanelControl : public pc::Control {
public:
    explicit PanelControl(bool withPanel) : withPanel_(withPanel) {}
    const pc::DispatchTable& dispatchTable() const override {
        static const pc::DispatchTable table;
        return table;
    }
    void* createWindow(void* parentWidget) override {
        if (!withPanel_) return nullptr;
        panel_ = new QWidget(static_cast<QWidget*>(parentWidget));
        auto* button = new QPushButton("Pick", panel_);
        button->setObjectName("pick");
        QObject::connect(button, &QPushButton::clicked, [this] { ++presses; });
        return panel_;
    }
    int presses = 0;
    QPointer<QWidget> panel_;

private:
    const bool withPanel_;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

QWidget* bridgeWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "bridge" && widget->isVisible()) return widget;
    return nullptr;
}

class BridgeWindowsInProcess : public WindowTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorda-bridge-windows-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("QORDA_UI_JOURNAL", (folder_ / "journal").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QORDA_UI_JOURNAL");
        ::unsetenv("QORDA_UI_SCRIPT");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST_F(BridgeWindowsInProcess, AControlWithAPanelGetsAWindowOfItsOwnThatTheScriptActsOn) {
    std::ofstream(folder_ / "script") << "pick\nnothing-here\nFoldersTreeView:/tmp\n";
    ::setenv("QORDA_UI_SCRIPT", (folder_ / "script").c_str(), 1);
    bridge::QtControlWindows windows;
    PanelControl plain(false), picker(true);

    windows.opened(1, plain, "https://bank.test");
    EXPECT_EQ(windows.windowCount(), 0u);
    EXPECT_EQ(bridgeWindow(), nullptr) << "a control without a panel leaves no window";

    windows.opened(2, picker, "https://bank.test");
    ASSERT_EQ(windows.windowCount(), 1u);
    QWidget* window = bridgeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "https://bank.test");
    EXPECT_EQ(picker.panel_->window(), window);
    ASSERT_TRUE(test_support::windows::waitUntil(
        [&] { return readText(folder_ / "script").empty() && !readText(folder_ / "journal").empty(); }));
    EXPECT_EQ(picker.presses, 1);
    const std::string journal = readText(folder_ / "journal");
    EXPECT_NE(journal.find("dialog\thttps://bank.test\tbridge\t"), std::string::npos) << journal;
    EXPECT_NE(journal.find("press\tbridge\tpick\t0x0\tpressed\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("press\tbridge\tnothing-here\t0x0\tunknown\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("press\tbridge\tFoldersTreeView:/tmp\t0x0\tunknown\n"), std::string::npos) << journal;

    // Released while the control lives on elsewhere: the window goes, the panel stays the control's.
    QPointer<QWidget> watched = window;
    windows.releasing(2);
    EXPECT_EQ(windows.windowCount(), 0u);
    EXPECT_TRUE(watched.isNull());
    ASSERT_FALSE(picker.panel_.isNull());
    EXPECT_EQ(picker.panel_->parentWidget(), nullptr);
    EXPECT_FALSE(picker.panel_->isVisible());
    delete picker.panel_;
    windows.releasing(2);  // twice, or a handle never seen: nothing happens
    windows.releasing(7);
}

TEST_F(BridgeWindowsInProcess, WaitingForTheNextFrameKeepsTheWindowsAlive) {
    bridge::Inbox inbox;
    bool timerRan = false;
    QTimer::singleShot(20, qApp, [&] { timerRan = true; });
    std::thread browser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bridge::FrameRead frame;
        frame.status = bridge::FrameStatus::Frame;
        frame.body = "{}";
        inbox.put(frame);
    });
    const bridge::FrameRead got = inbox.take();
    browser.join();
    EXPECT_EQ(got.body, "{}");
    EXPECT_TRUE(timerRan) << "events ran while the main thread waited";

    // A frame already there is taken at once; posting reaches the GUI thread until given up.
    bridge::FrameRead end;
    end.status = bridge::FrameStatus::End;
    inbox.put(end);
    EXPECT_EQ(inbox.take().status, bridge::FrameStatus::End);
    bool posted = false;
    EXPECT_TRUE(inbox.postToGui([&] { posted = true; }));
    EXPECT_TRUE(test_support::windows::waitUntil([&] { return posted; }));
    inbox.giveUpGui();
    EXPECT_FALSE(inbox.postToGui([] {}));
}

// Last in this program: the dismissal goes on until the application ends.
TEST_F(BridgeWindowsInProcess, DismissalEndsAModalWindowAndTheOneOpenedAfterIt) {
    QDialog dialog;
    QTimer::singleShot(0, qApp, [] { bridge::dismissModalWindows(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);

    QMessageBox box(QMessageBox::Question, "Sign?", "Sign the payments?", QMessageBox::Yes | QMessageBox::No);
    const auto started = std::chrono::steady_clock::now();
    box.exec();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(box.isVisible());

    delete qApp->findChild<QTimer*>("bridge-dismissal", Qt::FindDirectChildrenOnly);
}

}  // namespace

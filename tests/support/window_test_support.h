// Driving windows in tests: one offscreen QApplication with the Qt backend of the ui service
// installed as attended (the test is the person), and helpers to find, press, click and read.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QApplication;
class QWidget;

namespace test_support::windows {

// The test program's QApplication on the offscreen platform (or the one QT_QPA_PLATFORM names), made on first use (on the test's
// thread), with the Qt backend installed so that boxes wait for the test to answer them.
QApplication& offscreenApplication();

// A test with windows: makes sure the application exists before the test begins.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { offscreenApplication(); }
};

// Processes events until `done`, for at most `limit`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The visible top-level window with this title, if there is one.
QWidget* shownWindow(const QString& title);
// Runs `action` from the event loop as soon as a window with this title is shown (within
// `limit`): the way a test answers a window that a blocking call is about to open.
void whenShown(const QString& title, std::function<void(QWidget&)> action,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Clicks the enabled, visible button of this object name inside `root` (or `root` itself); false
// when there is none.
bool pressButton(QWidget& root, const QString& objectName);
// A left click at `position` (in `widget`'s coordinates) on the widget that is there.
void clickAt(QWidget& widget, QPoint position);
// The text a person reads on the widget of this object name (label, button, line edit, text box,
// combo box, window title for the root itself); nothing when there is no such widget.
std::optional<QString> widgetText(QWidget& root, const QString& objectName);
// Types `text` into the widget of this object name (replacing what was there).
bool typeInto(QWidget& root, const QString& objectName, const QString& text);

// The pixel size of a PNG written as a snapshot; nothing when it cannot be read.
std::optional<QSize> snapshotSize(const std::string& path);

}  // namespace test_support::windows

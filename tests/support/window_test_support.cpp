/*
 * Helpers that let a test drive Qt windows. offscreenApplication prepares the QApplication and
 * installs the Qt ui backend, and the other functions act on widgets found by object name through
 * QTest. whenShown polls with a timer from the event loop, so it can act on a window that a
 * blocking call opens later. Every widget lookup goes through find, which also matches the root
 * itself.
 */
#include "tests/support/window_test_support.h"

#include "platform/ui/qt/qt_backend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>

namespace test_support::windows {
namespace {

template <class T>
T* find(QWidget& root, const QString& objectName) {
    // findChild with an empty name would match any descendant of the type, so an empty name finds
    // nothing.
    if (objectName.isEmpty()) return nullptr;  // Qt would take any widget of the type
    // findChild searches only descendants, so the root is checked first.
    if (auto* self = qobject_cast<T*>(&root); self && root.objectName() == objectName) return self;
    return root.findChild<T*>(objectName);
}

}  // namespace

QApplication& offscreenApplication() {
    // Offscreen unless the one who runs the test chose a platform to watch it on.
    if (!QCoreApplication::instance()) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::ui::installQtBackend(platform::ui::Attendance::Attended);
    // The cast assumes that a QApplication, not a bare QCoreApplication, exists after the backend
    // is installed.
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // qWaitFor takes an int of milliseconds, so the limit is narrowed here.
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

QWidget* shownWindow(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == title) return window;
    return nullptr;
}

void whenShown(const QString& title, std::function<void(QWidget&)> action, std::chrono::milliseconds limit) {
    // Parented to qApp so the timer lives past this call. Each timeout checks the title again, and
    // it deletes itself through deleteLater once the window appears or the deadline passes.
    auto* poll = new QTimer(qApp);
    auto deadline = std::chrono::steady_clock::now() + limit;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, title, deadline, action = std::move(action)] {
        QWidget* window = shownWindow(title);
        if (!window && std::chrono::steady_clock::now() < deadline) return;
        poll->stop();
        poll->deleteLater();
        // Past the deadline with no window, the test gets a non-fatal failure instead of a call.
        if (window) action(*window);
        else ADD_FAILURE() << "no window \"" << title.toStdString() << "\" was shown";
    });
    poll->start(10);
}

bool pressButton(QWidget& root, const QString& objectName) {
    auto* button = find<QAbstractButton>(root, objectName);
    // A disabled or hidden button counts as absent, so the test sees false rather than a click
    // that does nothing.
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void clickAt(QWidget& widget, QPoint position) {
    // childAt gives the deepest child under the point. The position is then mapped into that
    // child's coordinates so the click lands on the same spot.
    QWidget* target = widget.childAt(position);
    if (!target) target = &widget;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&widget, position));
}

std::optional<QString> widgetText(QWidget& root, const QString& objectName) {
    // Types are tried in this order and the first match wins. The window title is a fallback only
    // when the root itself carries the name and is a window.
    if (auto* w = find<QLabel>(root, objectName)) return w->text();
    if (auto* w = find<QAbstractButton>(root, objectName)) return w->text();
    if (auto* w = find<QLineEdit>(root, objectName)) return w->text();
    if (auto* w = find<QTextEdit>(root, objectName)) return w->toPlainText();
    if (auto* w = find<QPlainTextEdit>(root, objectName)) return w->toPlainText();
    if (auto* w = find<QComboBox>(root, objectName)) return w->currentText();
    if (root.objectName() == objectName && root.isWindow()) return root.windowTitle();
    return std::nullopt;
}

bool typeInto(QWidget& root, const QString& objectName, const QString& text) {
    auto* field = find<QLineEdit>(root, objectName);
    if (!field) return false;
    // Cleared first so the typed text replaces the old content instead of being inserted at the
    // cursor.
    field->clear();
    QTest::keyClicks(field, text);
    return true;
}

std::optional<QSize> snapshotSize(const std::string& path) {
    QImageReader reader(QString::fromStdString(path), "PNG");
    // size() reads only the image header; an unreadable or non-PNG file gives an invalid size.
    QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    return size;
}

}  // namespace test_support::windows

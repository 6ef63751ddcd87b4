/*
 * Implements the page surface with a Qt top-level widget. place asks a control to build its panel
 * inside the window and keeps a reference to the control with a guarded panel pointer; addButton
 * adds push buttons whose object name is their text. run lays the buttons out below the panels and
 * shows the window. It writes a snapshot before and after a local event loop that close() quits.
 * Zero-delay timers feed the loop one window-script line per turn through stepScript. The window's
 * close box also goes through close(), so both ways of ending a page quit the loop.
 */
#include "host/page_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/ui.h"
#include "platform/windows/application.h"
#include "platform/windows/snapshot.h"

namespace host {

namespace {

constexpr int kMargin = 8;
constexpr int kButtonHeight = 28;

// Closing the page window with its close box ends the page.
class PageWindow : public QWidget {
public:
    explicit PageWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

protected:
    // onClose_ runs before the event is accepted, so the loop is already told to quit when the
    // window closes.
    void closeEvent(QCloseEvent* event) override {
        onClose_();
        event->accept();
    }

private:
    std::function<void()> onClose_;
};

QString qtext(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr const char* kWindowName = "page";

}  // namespace

QtPageSurface::QtPageSurface(const std::string& title) : title_(title) {
    window_ = new PageWindow([this] { close(); });
    window_->setObjectName(kWindowName);
    window_->setWindowTitle(qtext(title));
}

QtPageSurface::~QtPageSurface() {
    // The buttons are children of window_ and are deleted with it.
    finish();
    delete window_;
}

std::string QtPageSurface::place(platform::controls::Control& control, int x, int y, int width, int height) {
    if (width < 0 || height < 0) return "the width and height cannot be negative";
    auto* panel = static_cast<QWidget*>(control.createWindow(window_));
    if (!panel) return "the control has no window";
    // Takes a reference for the placed_ entry, held until finish() clears it.
    control.addRef();
    placed_.push_back({platform::controls::ControlRef(&control), panel});
    panel->setGeometry(x, y, width, height);
    panel->show();
    return {};
}

void QtPageSurface::addButton(const std::string& text, std::function<void()> onClick) {
    auto* button = new QPushButton(qtext(text), window_);
    button->setObjectName(qtext(text));
    QObject::connect(button, &QPushButton::clicked, button, [onClick = std::move(onClick)] { onClick(); });
    buttons_.push_back(button);
}

void QtPageSurface::close() {
    if (closed_) return;
    closed_ = true;
    if (loop_) loop_->quit();
}

void QtPageSurface::layOutButtons() {
    // Example: one panel at (0,0) sized 200×100 gives right 200 and bottom 100. Buttons then start
    // at (8,108), and the window becomes max(208, x, 160) wide and 144 high. geometry().right() is
    // x+width-1, hence the +1.
    int right = 0, bottom = 0;
    for (const Placed& placed : placed_) {
        if (!placed.panel) continue;
        right = std::max(right, placed.panel->geometry().right() + 1);
        bottom = std::max(bottom, placed.panel->geometry().bottom() + 1);
    }
    int x = kMargin;
    const int y = bottom + kMargin;
    for (QWidget* button : buttons_) {
        const int width = std::max(80, button->sizeHint().width());
        button->setGeometry(x, y, width, kButtonHeight);
        x += width + kMargin;
    }
    const int height = buttons_.empty() ? bottom + kMargin : y + kButtonHeight + kMargin;
    window_->resize(std::max({right + kMargin, x, 160}), std::max(height, 60));
}

void QtPageSurface::run() {
    if (closed_) return;
    layOutButtons();
    window_->show();
    platform::ui::dialogShown(title_, kWindowName);
    platform::windows::writeSnapshot(*window_, kWindowName);
    QEventLoop loop;
    // close() quits through loop_, which points at this stack-local loop only while it runs.
    loop_ = &loop;
    QTimer::singleShot(0, window_, [this] { stepScript(); });
    if (!closed_) loop.exec();
    loop_ = nullptr;
    platform::windows::writeSnapshot(*window_, kWindowName);
    window_->hide();
}

ScriptOutcome QtPageSurface::applyScriptLine(const std::string& line) {
    // With a colon, each panel is offered the pick through its applyPick slot, and the first that
    // returns true wins. Panels without that slot fail invokeMethod and are skipped.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        const QString object = qtext(line.substr(0, colon));
        const QString item = qtext(line.substr(colon + 1));
        for (const Placed& placed : placed_) {
            bool taken = false;
            if (placed.panel &&
                QMetaObject::invokeMethod(placed.panel, "applyPick", Qt::DirectConnection, Q_RETURN_ARG(bool, taken),
                                          Q_ARG(QString, object), Q_ARG(QString, item)) &&
                taken)
                return ScriptOutcome::Pressed;
        }
        return ScriptOutcome::Unknown;
    }
    bool disabled = false;
    // Every descendant button with that object name is tried. A hidden one followed by an enabled
    // one still counts as Pressed; only hidden or disabled matches give Disabled.
    for (QAbstractButton* button : window_->findChildren<QAbstractButton*>(qtext(line))) {
        if (!button->isVisible() || !button->isEnabled()) {
            disabled = true;
            continue;
        }
        button->click();
        return ScriptOutcome::Pressed;
    }
    return disabled ? ScriptOutcome::Disabled : ScriptOutcome::Unknown;
}

void QtPageSurface::stepScript() {
    if (closed_) return;
    std::optional<std::string> line = platform::ui::takeScriptLine();
    // On a platform with a display, a spent script just stops polling, and real clicks take over.
    if (!line) {
        if (platform::windows::headless()) {
            // Nobody can click on this platform: the page would wait for ever.
            platform::ui::journal("press", kWindowName, "", 0, "script exhausted: page closed");
            close();
        }
        return;
    }
    const ScriptOutcome outcome = applyScriptLine(*line);
    // Indexed in the enum's order: Pressed, Unknown, Disabled.
    static constexpr const char* kOutcomes[] = {"pressed", "unknown", "disabled"};
    platform::ui::journal("press", kWindowName, *line, 0, kOutcomes[static_cast<int>(outcome)]);
    if (!closed_) QTimer::singleShot(0, window_, [this] { stepScript(); });
}

void QtPageSurface::finish() {
    placed_.clear();  // each control takes its panel down as it goes
    // The QPushButtons remain children of window_; only the list is emptied.
    buttons_.clear();
}

}  // namespace host

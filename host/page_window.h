// The window of a page run with --window: placed controls' panels, the page's buttons, and the
// scripted presses of a headless run.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/page_host.h"
#include "platform/controls/creation.h"

class QEventLoop;

namespace host {

enum class ScriptOutcome { Pressed, Unknown, Disabled };

// The page window, titled after the script. While it waits, each line of QORDA_UI_SCRIPT is acted
// on in turn and journalled ("press", "page", line, 0, "pressed" / "unknown" / "disabled"); on a
// platform without a screen a spent script closes the page, since nobody else can.
class QtPageSurface : public PageSurface {
public:
    explicit QtPageSurface(const std::string& title);
    ~QtPageSurface() override;

    std::string place(platform::controls::Control& control, int x, int y, int width, int height) override;
    void addButton(const std::string& text, std::function<void()> onClick) override;
    void close() override;
    bool closed() const override { return closed_; }
    void run() override;
    void finish() override;

    QWidget* window() const { return window_; }

    // One line of the window script: "<object name>" presses the visible, enabled button of that
    // name (the page's or a panel's); "<object name>:<item>" hands the pick to the panels.
    ScriptOutcome applyScriptLine(const std::string& line);

private:
    struct Placed {
        platform::controls::ControlRef control;
        QPointer<QWidget> panel;
    };

    void layOutButtons();
    void stepScript();

    std::string title_;
    QWidget* window_;
    std::vector<Placed> placed_;
    std::vector<QWidget*> buttons_;
    QEventLoop* loop_ = nullptr;
    bool closed_ = false;
};

}  // namespace host

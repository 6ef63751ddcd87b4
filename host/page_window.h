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

class QtPageSurface : public PageSurface {
public:
    // nextLine gives the window script's lines in turn (nothing when there is none left);
    // headless tells that nobody can click: with the script exhausted the page closes itself.
    QtPageSurface(const std::string& title, std::function<std::optional<std::string>()> nextLine, bool headless);
    ~QtPageSurface() override;

    std::string place(platform::controls::Control& control, int x, int y, int width, int height) override;
    void addButton(const std::string& text, std::function<void()> onClick) override;
    void close() override;
    bool closed() const override { return closed_; }
    void run() override;
    void finish() override;

    QWidget* window() const { return window_; }

    // One line of the window script: "<object name>" presses that button of the page or of a
    // panel; "<object name>:<item>" hands the pick to the panels. False when nothing took it.
    bool applyScriptLine(const std::string& line);

private:
    struct Placed {
        platform::controls::ControlRef control;
        QPointer<QWidget> panel;
    };

    void layOutButtons();
    void stepScript();

    std::string title_;
    std::function<std::optional<std::string>()> nextLine_;
    bool headless_;
    QWidget* window_;
    std::vector<Placed> placed_;
    std::vector<QWidget*> buttons_;
    QEventLoop* loop_ = nullptr;
    bool closed_ = false;
};

// Whether Qt would find no screen to draw on (neither DISPLAY nor WAYLAND_DISPLAY set).
bool noDisplay();

}  // namespace host

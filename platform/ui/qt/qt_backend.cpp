#include "platform/ui/qt/qt_backend.h"

#include "platform/ui/qt/qt_dialogs.h"
#include "platform/ui/ui.h"
#include "platform/windows/application.h"
#include "platform/windows/gui_thread.h"
#include "platform/windows/window_script.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <atomic>
#include <unistd.h>

namespace platform::ui {
namespace {

using windows::callOnGuiThread;

std::atomic<Attendance> chosenAttendance{Attendance::FromPlatform};

// Runs a window: a person (or a test) answers it; unattended, it is only shown and ended again
// when pictures are wanted (its snapshots), and answers nothing.
bool runWindow(QDialog& window, const char* name, bool attended) {
    // The ui service journals the answer; the window only pictures itself. A script never reaches
    // these windows: it answers before the backend is asked.
    windows::WindowScript::attach(window, name, {.journalShown = false, .scripted = false});
    if (attended) return window.exec() == QDialog::Accepted;
    if (snapshotFolder()) {
        window.show();
        window.hide();
    }
    return false;
}

class QtBackend : public Backend {
public:
    explicit QtBackend(bool attended) : attended_(attended) {}

    int messageBox(std::string_view caption, std::string_view text, uint32_t style) override {
        int answer = defaultAnswer(style);
        callOnGuiThread([&] {
            std::unique_ptr<QMessageBox> box = qt::makeMessageBox(caption, text, style);
            windows::WindowScript::attach(*box, "messagebox", {.journalShown = false, .scripted = false});
            if (!attended_) {
                if (snapshotFolder()) {
                    box->show();
                    box->hide();
                }
                return;
            }
            box->exec();
            answer = qt::answerOf(*box, style);
        });
        return answer;
    }

    std::optional<std::string> askText(std::string_view caption, std::string_view prompt, bool secret) override {
        std::optional<std::string> answer;
        callOnGuiThread([&] {
            std::unique_ptr<QDialog> dialog = qt::makeTextPrompt(caption, prompt, secret);
            if (runWindow(*dialog, "prompt", attended_)) answer = qt::promptText(*dialog);
        });
        return answer;
    }

    std::optional<std::string> saveFileName(std::string_view caption, std::string_view filters,
                                            std::string_view defaultName) override {
        std::optional<std::string> answer;
        callOnGuiThread([&] {
            std::unique_ptr<QFileDialog> dialog = qt::makeSaveDialog(caption, filters, defaultName);
            if (runWindow(*dialog, "savefile", attended_) && !dialog->selectedFiles().isEmpty())
                answer = dialog->selectedFiles().front().toStdString();
        });
        return answer;
    }

    bool attended() const override { return attended_; }

private:
    const bool attended_;
};

bool isAttended(Attendance attendance) {
    return attendance == Attendance::FromPlatform ? !windows::headless() : attendance == Attendance::Attended;
}

}  // namespace

void installQtBackend(Attendance attendance) {
    windows::ensureApplication();
    if (attendance == Attendance::FromPlatform) attendance = chosenAttendance.load();
    else chosenAttendance = attendance;
    installBackend(std::make_unique<QtBackend>(isAttended(attendance)));
}

void installQtBackendWhenNeeded() {
    installBackendWhenNeeded([]() -> std::unique_ptr<Backend> {
        Attendance attendance = chosenAttendance.load();
        if (!QCoreApplication::instance()) {
            // The application belongs on the main thread; a worker that asks first gets the
            // headless answers.
            if (::gettid() != ::getpid()) return nullptr;
            // Nobody would see the window and no picture of it is wanted: no window system at all.
            if (attendance == Attendance::FromPlatform && !windows::hasDisplay() && !snapshotFolder()) return nullptr;
        }
        windows::ensureApplication();
        return std::make_unique<QtBackend>(isAttended(attendance));
    });
}

}  // namespace platform::ui

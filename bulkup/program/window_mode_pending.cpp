#include "bulkup/program/window_mode.h"

#include "bulkup/program/progress_window.h"

namespace bulkup {
namespace {

// Without a window toolkit the window's rules still run: the worker's messages are handled on its
// own thread while the main thread waits for it.
class DirectWindow : public WorkerWindow {
public:
    void sendProgress(const std::array<unsigned char, kProgressMessageSize>& block) override {
        presenter->progress(block.data(), block.size());
    }
    void enableClose(bool enabled) override { presenter->enableClose(enabled); }
    ProgressWindow* presenter = nullptr;
};

}  // namespace

void runWindowMode(UploadProgram& program, int, char**) {
    DirectWindow direct;
    ProgressWindow window(program, &direct);
    direct.presenter = &window;
    window.initialise();
    program.joinWorker();
}

}  // namespace bulkup

// qorda-bridge: the native messaging host that serves a page's controls to the browser extension.
// The browser starts one per page and talks to it over standard input and output in frames (a
// 4-byte native-endian length, then UTF-8 JSON; see bridge/message.h for the messages).
//
// Exit status: 0 when the browser closes the port (end of input); 1 when the input breaks the
// framing (a truncated frame, a length above 1 MiB, a message that is not a JSON object with an
// id), after a line on standard error; 2 when standard output cannot be written. Every control is
// released before the host ends.
//
// A control with a window (a picker) opens it as a window of this host; the main thread runs the
// windows' events between calls, while a thread of its own reads the frames. Calls are answered
// one at a time, in order: a call that shows a modal window (the signing dialogs, a message box)
// holds the next ones until the window ends. When the browser closes the port, open modal windows
// are dismissed so that their call can return, and the host ends.
#include <QApplication>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bridge/control_windows.h"
#include "bridge/frame.h"
#include "bridge/inbox.h"
#include "bridge/message.h"
#include "bridge/session.h"
#include "platform/ui/qt/qt_backend.h"

namespace {

// The browser's pipes, moved off the standard descriptors.
int browserInput = -1;
int browserOutput = -1;

// Moves the browser's pipes to descriptors of the host alone (closed on exec), and gives standard
// input /dev/null and standard output standard error: a control that prints, or a program a
// control starts, can neither corrupt the frames nor take the browser's input.
bool takeBrowserPipes() {
    browserInput = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    browserOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (browserInput < 0 || browserOutput < 0) return false;
    int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return false;
    ::close(nothing);
    return true;
}

std::size_t readInput(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(browserInput, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

bool writeOutput(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(browserOutput, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads frames until the input ends or breaks; the last frame put is never a whole one.
void readFrames(const std::shared_ptr<bridge::Inbox>& inbox) {
    for (;;) {
        bridge::FrameRead frame = bridge::readFrame(readInput);
        const bool last = frame.status != bridge::FrameStatus::Frame;
        // Before the frame is put: once the main thread has it, the application may be gone.
        if (last) inbox->postToGui([] { bridge::dismissModalWindows(); });
        inbox->put(std::move(frame));
        if (last) return;
    }
}

int fail(const std::string& line) {
    std::fprintf(stderr, "qorda-bridge: %s\n", line.c_str());
    return 1;
}

// Serves the page until the input ends or breaks, or the output fails: the exit status.
int serve(bridge::Session& session, bridge::Inbox& inbox) {
    for (;;) {
        bridge::FrameRead frame = inbox.take();
        switch (frame.status) {
        case bridge::FrameStatus::End: return 0;
        case bridge::FrameStatus::Truncated: return fail("the input ended inside a message");
        case bridge::FrameStatus::TooLong:
            return fail("a message of " + std::to_string(frame.declaredLength) +
                        " bytes is longer than the limit of 1 MiB");
        case bridge::FrameStatus::Frame: break;
        }
        bridge::Decoded decoded = bridge::decodeRequest(frame.body);
        std::string answer;
        if (decoded.request) answer = session.answer(*decoded.request);
        else if (decoded.id) answer = bridge::errorAnswer(*decoded.id, decoded.failure);
        else return fail(decoded.failure.message);
        if (!writeOutput(bridge::encodeFrame(answer))) return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Browsers pass the calling extension's origin (and on some, a window handle); the page's
    // origin comes in the messages.
    (void)argc;
    (void)argv;
    // A browser that went away makes writes fail instead of killing the host unreleased.
    std::signal(SIGPIPE, SIG_IGN);
    if (!takeBrowserPipes()) return fail("cannot take over standard input and output");

    // Message boxes and prompts of the controls become windows of the host when a person can see
    // them (or pictures of them are wanted); otherwise they answer as they do headless.
    platform::ui::installQtBackendWhenNeeded();

    auto inbox = std::make_shared<bridge::Inbox>();
    // The reader may be blocked in read() when the host ends after a failed write: it is left to
    // end with the process, holding its own share of the inbox.
    std::thread(readFrames, inbox).detach();

    int status = 0;
    {
        bridge::QtControlWindows windows;
        bridge::Session session(bridge::AllowedOrigins::fromMachine(), &windows);
        status = serve(session, *inbox);
        // Every control, its window closed first; then what is left of the windows.
        session.releaseAll();
    }
    // Every window is gone: the application ends here rather than with the process, so that what
    // it holds of the font and window systems is given back.
    inbox->giveUpGui();
    delete QCoreApplication::instance();
    return status;
}

// The only way programs and controls reach the user: message boxes, text prompts (the PIN) and
// dialogs, as Windows numbers their styles and answers.
//
// Backends: the Qt one (installed by programs that have windows), and the built-in scripted one.
// With QORDA_UI_JOURNAL=FILE every event is appended to FILE as one line of tab-separated fields
// (kind, caption, text, style, answer), with tab, newline and backslash escaped as \t \n \\.
// With QORDA_UI_SCRIPT=FILE answers are taken in order from FILE (one per line, each consumed
// line removed from the file so that several processes share one script). With no display and no
// script, a message box is journalled, logged on stderr and answers its default button.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// MessageBox styles (the Windows values; they appear in the journal).
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers (IDOK ...).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class Backend {
public:
    virtual ~Backend() = default;
    virtual int messageBox(std::string_view caption, std::string_view text, uint32_t style) = 0;
    // A one-line text prompt; secret hides what is typed. Nothing when cancelled.
    virtual std::optional<std::string> askText(std::string_view caption, std::string_view prompt,
                                               bool secret) = 0;
};

// MessageBoxA(owner none, text, caption, style): the answer (IDOK ...).
int messageBox(std::string_view caption, std::string_view text, uint32_t style);
std::optional<std::string> askText(std::string_view caption, std::string_view prompt, bool secret);
// Records that a window or dialog was shown (journal only; a window shows itself).
void dialogShown(std::string_view caption, std::string_view detail);

// The answer a message box of this style gives when nobody answers: its default button.
int defaultAnswer(uint32_t style);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"; and back (case-insensitive, 0 if unknown).
std::string_view answerName(int answer);
int answerFromName(std::string_view name);

// Replaces the backend used when no script is set (the Qt backend installs itself this way).
void installBackend(std::unique_ptr<Backend> backend);

}  // namespace platform::ui

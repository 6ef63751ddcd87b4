// The only way programs and controls reach the user: message boxes, text prompts (the PIN) and
// dialogs, as Windows numbers their styles and answers.
//
// Backends: the Qt one (installed by programs that have windows), and the built-in scripted one.
// With QORDA_UI_JOURNAL=FILE every event is appended to FILE as one line of tab-separated fields
// (kind, caption, text, style, answer), with tab, newline and backslash escaped as \t \n \\.
// With QORDA_UI_SCRIPT=FILE answers are taken in order from FILE (one per line, each consumed
// line removed from the file so that several processes share one script). With no display and no
// script, a message box is journalled, logged on stderr and answers its default button.
//
// Consent: a question that stands for a person's consent (the signing agreement, the PIN) takes its
// answer from the script only when the machine hive allows it ("Software\Orvalis"
// "UiScriptAllowed" = 1). Otherwise the script is left untouched and the question goes to a person
// through an attended backend; with nobody there it is refused (a prompt is cancelled, a box answers
// Cancel, else No, else its default button).
//
// Every call reads the environment once, at its start, and holds no lock while a window is open: a
// window may open another one, and workers may ask from any thread (the Qt backend carries the
// window over to the GUI thread and waits).
#pragma once

#include <cstdint>
#include <functional>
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

// Whether a question stands for a person's consent (see above).
enum class Consent { No, Yes };

class Backend {
public:
    virtual ~Backend() = default;
    virtual int messageBox(std::string_view caption, std::string_view text, uint32_t style) = 0;
    // A one-line text prompt; secret hides what is typed. Nothing when cancelled.
    virtual std::optional<std::string> askText(std::string_view caption, std::string_view prompt, bool secret) = 0;
    // A save-file dialog; filters as saveFileName takes them. Nothing when cancelled.
    virtual std::optional<std::string> saveFileName(std::string_view /*caption*/, std::string_view /*filters*/,
                                                    std::string_view /*defaultName*/) {
        return std::nullopt;
    }
    // False when nobody can answer (a window backend on a platform without a screen).
    virtual bool attended() const { return true; }
};

// MessageBoxA(owner none, text, caption, style): the answer (IDOK ...).
int messageBox(std::string_view caption, std::string_view text, uint32_t style, Consent consent = Consent::No);
std::optional<std::string> askText(std::string_view caption, std::string_view prompt, bool secret,
                                   Consent consent = Consent::No);
// The save dialog: filters as "Description|*.xml|All files|*.*", the name offered first. The
// chosen path, or nothing when cancelled. Scripted: the line is the path, "<cancel>" cancels, an
// exhausted script accepts the offered name. Journalled as kind "savefile", text the filters.
std::optional<std::string> saveFileName(std::string_view caption, std::string_view filters,
                                        std::string_view defaultName);
// Records that a window or dialog was shown (journal only; a window shows itself).
void dialogShown(std::string_view caption, std::string_view detail);

// For windows that script themselves (platform/windows): whether a script is set, the next line of
// the script (nothing when none is set, it is exhausted, or it may not give this consent), and a
// journal line of any kind.
bool scriptSet();
std::optional<std::string> takeScriptLine(Consent consent = Consent::No);
bool scriptMayGiveConsent();
void journal(std::string_view kind, std::string_view caption, std::string_view text, uint32_t style,
             std::string_view answer);
// QORDA_UI_SNAPSHOTS: the folder windows write their pictures to, if set.
std::optional<std::string> snapshotFolder();

// The answer a message box of this style gives when nobody answers: its default button.
int defaultAnswer(uint32_t style);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"; and back (case-insensitive, 0 if unknown).
std::string_view answerName(int answer);
int answerFromName(std::string_view name);

// Replaces the backend used when no script is set (the Qt backend installs itself this way).
void installBackend(std::unique_ptr<Backend> backend);
// Installs the backend `make` gives the first time one is needed (a program that rarely shows a
// box starts no window system until it does). Called on the thread that asks first.
void installBackendWhenNeeded(std::function<std::unique_ptr<Backend>()> make);

}  // namespace platform::ui

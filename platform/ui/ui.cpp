/*
 * Routes message boxes, text prompts and save dialogs to the script file, to the installed
 * backend, or to a fixed refusal or default answer, and journals each outcome. Each public call
 * builds Settings once. scripted() then decides whether the script may answer this consent; if so,
 * nextScriptLine takes one line. Otherwise currentBackend supplies the backend, creating a lazily
 * registered one on first need. Backends are shared_ptrs guarded by backendMutex, and journal
 * lines are appended under an exclusive flock.
 */
#include "platform/ui/ui.h"

#include "platform/files/locked_file.h"
#include "platform/registry/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace platform::ui {
namespace {

// Script line that cancels a prompt or save dialog, and also the answer journalled for a cancelled
// one.
constexpr std::string_view kCancelLine = "<cancel>";
// What a secret prompt's answer is journalled as, so typed text never reaches the journal file.
constexpr std::string_view kSecretAnswer = "***";

// The backend is shared, so that a call in progress keeps it alive while another thread replaces it
// and no lock is held while its window is open.
std::mutex backendMutex;
std::shared_ptr<Backend> installedBackend;
// Set by installBackendWhenNeeded and consumed by the first currentBackend call that finds no
// backend installed.
std::function<std::unique_ptr<Backend>()> backendMaker;

std::shared_ptr<Backend> currentBackend() {
    std::function<std::unique_ptr<Backend>()> make;
    {
        std::lock_guard lock(backendMutex);
        if (installedBackend || !backendMaker) return installedBackend;
        // The maker is taken out under the lock but called outside it, since making a backend may
        // start a window system; only one caller ever takes it.
        make = std::move(backendMaker);
        backendMaker = nullptr;
    }
    std::shared_ptr<Backend> made = make();
    std::lock_guard lock(backendMutex);
    // If installBackend ran while the maker was busy, the installed backend is kept and the made
    // one is dropped.
    if (!installedBackend) installedBackend = std::move(made);
    return installedBackend;
}

std::optional<std::string> envValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// What one call reads from the environment, read once at its start.
struct Settings {
    std::optional<std::string> journal = envValue("QORDA_UI_JOURNAL");
    std::optional<std::string> script = envValue("QORDA_UI_SCRIPT");
};

// Backslash is doubled too, so the result reads back unambiguously: a real tab becomes \t, while a
// backslash followed by t becomes \\t.
std::string escapeField(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

void appendJournal(const std::optional<std::string>& path, std::string_view kind, std::string_view caption,
                   std::string_view text, uint32_t style, std::string_view answer) {
    if (!path) return;
    char styleText[16];
    std::snprintf(styleText, sizeof styleText, "0x%X", style);
    std::string line = escapeField(kind) + '\t' + escapeField(caption) + '\t' + escapeField(text) + '\t' + styleText +
                       '\t' + escapeField(answer) + '\n';
    // A journal that cannot be opened is skipped without error; the caller's answer is unaffected.
    int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write under the lock: lines of several processes never mix.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    std::string_view rest = line;
    // Loops over partial writes and retries writes interrupted by a signal; any other error, or a
    // write of zero bytes, abandons the rest of the line.
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
}

// The next line of the script, removed from the file; nothing when the script is exhausted.
std::optional<std::string> nextScriptLine(const std::string& path) {
    std::optional<std::string> taken;
    // The lambda edits the whole file content under the file's lock, returning false when there is
    // no line to take. Example: content "Yes\r\nNo\n" yields "Yes" with the CR dropped and leaves
    // "No\n"; a last line with no newline takes everything that remains.
    files::updateLocked(path, [&](std::optional<std::string>& content) {
        if (!content || content->empty()) return false;
        size_t nl = content->find('\n');
        std::string line = content->substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        content->erase(0, nl == std::string::npos ? content->size() : nl + 1);
        taken = std::move(line);
        return true;
    });
    return taken;
}

}  // namespace

int defaultAnswer(uint32_t style) {
    static constexpr int kButtons[][3] = {
        {IDOK, 0, 0},                  // MB_OK
        {IDOK, IDCANCEL, 0},           // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
        {IDYES, IDNO, 0},              // MB_YESNO
        {IDRETRY, IDCANCEL, 0},        // MB_RETRYCANCEL
    };
    // Example: MB_YESNO | MB_DEFBUTTON2 (0x104) gives type 4 and index 1, so IDNO; MB_OKCANCEL |
    // MB_DEFBUTTON3 names an empty third slot and falls back to IDOK. Types beyond MB_RETRYCANCEL
    // are read as MB_OK.
    uint32_t type = style & 0xF;
    if (type >= std::size(kButtons)) type = 0;
    uint32_t index = (style >> 8) & 0xF;
    if (index > 2 || kButtons[type][index] == 0) index = 0;  // no such button: the first one
    return kButtons[type][index];
}

std::string_view answerName(int answer) {
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "";
    }
}

int answerFromName(std::string_view name) {
    // Walks IDOK through IDNO (1 to 7) comparing case-insensitively, so "yes" gives IDYES; an
    // empty or unknown name matches nothing and gives 0.
    for (int answer = IDOK; answer <= IDNO; ++answer) {
        std::string_view known = answerName(answer);
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(known[i]));
        }
        if (same) return answer;
    }
    return 0;
}

bool scriptMayGiveConsent() {
    // Only a value of exactly 1 allows it; anything else getDword yields leaves consent to a
    // person.
    return registry::getDword(registry::Hive::LocalMachine, "Software\\Orvalis", "UiScriptAllowed") == 1u;
}

namespace {

// The script answers this call: one is set, and it may stand in for this consent.
bool scripted(const Settings& settings, Consent consent) {
    // A question that is not about consent takes any set script; a consent question does so only
    // when the machine setting allows it, and otherwise leaves the script untouched.
    return settings.script && (consent == Consent::No || scriptMayGiveConsent());
}

// The answer a consent box gives when nobody may give it: the refusal.
int refusal(uint32_t style) {
    // MB_ABORTRETRYIGNORE and MB_OK have no refusing button, so they answer their default.
    switch (style & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return defaultAnswer(style);
    }
}

}  // namespace

int messageBox(std::string_view caption, std::string_view text, uint32_t style, Consent consent) {
    const Settings settings;
    int answer = 0;
    std::shared_ptr<Backend> backend;
    if (scripted(settings, consent)) {
        std::optional<std::string> line = nextScriptLine(*settings.script);
        // A line naming no button is treated like an exhausted script: the default button answers.
        answer = line ? answerFromName(*line) : 0;
        if (answer == 0) answer = defaultAnswer(style);
    } else {
        backend = currentBackend();
        bool attended = backend && backend->attended();
        // A non-consent box goes to the backend even when nobody attends it; a consent box reaches
        // the backend only when attended, and is otherwise refused.
        if (backend && (consent == Consent::No || attended)) answer = backend->messageBox(caption, text, style);
        else answer = consent == Consent::Yes ? refusal(style) : defaultAnswer(style);
        // attended is also false when there is no backend, so every answer not given by a person
        // is echoed to stderr.
        if (!attended) {
            // Nobody answered: said on stderr too.
            std::string line = "[message box] " + escapeField(caption) + ": " + escapeField(text) + " -> " +
                               std::string(answerName(answer)) + "\n";
            std::fputs(line.c_str(), stderr);
        }
    }
    appendJournal(settings.journal, "messagebox", caption, text, style, answerName(answer));
    return answer;
}

std::optional<std::string> askText(std::string_view caption, std::string_view prompt, bool secret, Consent consent) {
    const Settings settings;
    std::optional<std::string> answer;
    std::shared_ptr<Backend> backend;
    if (scripted(settings, consent)) {
        std::optional<std::string> line = nextScriptLine(*settings.script);
        // A line equal to "<cancel>" leaves answer empty (cancelled); any other line, an empty one
        // included, is the typed text.
        if (!line) answer = std::string();  // exhausted: the default button, OK with nothing typed
        else if (*line != kCancelLine) answer = std::move(line);
    } else if ((backend = currentBackend()) && (consent == Consent::No || backend->attended())) {
        answer = backend->askText(caption, prompt, secret);
    }
    // Otherwise nobody is there to type an answer: the prompt is cancelled.
    std::string_view journalled = !answer ? kCancelLine : secret ? kSecretAnswer : std::string_view(*answer);
    appendJournal(settings.journal, "prompt", caption, prompt, 0, journalled);
    return answer;
}

std::optional<std::string> saveFileName(std::string_view caption, std::string_view filters,
                                        std::string_view defaultName) {
    const Settings settings;
    std::optional<std::string> answer;
    // Unlike the other calls, any set script answers a save dialog regardless of consent, and the
    // backend is asked whether or not it is attended.
    if (settings.script) {
        std::optional<std::string> line = nextScriptLine(*settings.script);
        if (!line) answer = std::string(defaultName);
        else if (*line != kCancelLine) answer = std::move(line);
    } else if (std::shared_ptr<Backend> backend = currentBackend()) {
        answer = backend->saveFileName(caption, filters, defaultName);
    }
    appendJournal(settings.journal, "savefile", caption, filters, 0, answer ? std::string_view(*answer) : kCancelLine);
    return answer;
}

void dialogShown(std::string_view caption, std::string_view detail) {
    appendJournal(Settings().journal, "dialog", caption, detail, 0, "");
}

bool scriptSet() { return envValue("QORDA_UI_SCRIPT").has_value(); }

std::optional<std::string> takeScriptLine(Consent consent) {
    const Settings settings;
    if (!scripted(settings, consent)) return std::nullopt;
    return nextScriptLine(*settings.script);
}

void journal(std::string_view kind, std::string_view caption, std::string_view text, uint32_t style,
             std::string_view answer) {
    appendJournal(Settings().journal, kind, caption, text, style, answer);
}

std::optional<std::string> snapshotFolder() { return envValue("QORDA_UI_SNAPSHOTS"); }

void installBackend(std::unique_ptr<Backend> backend) {
    std::shared_ptr<Backend> previous;
    std::lock_guard lock(backendMutex);
    // previous is declared before the lock, so the old backend is destroyed only after the lock is
    // released; a call still using it holds its own shared_ptr.
    previous = std::move(installedBackend);
    installedBackend = std::move(backend);
    backendMaker = nullptr;
}

void installBackendWhenNeeded(std::function<std::unique_ptr<Backend>()> make) {
    std::lock_guard lock(backendMutex);
    // Ignored once a backend is installed; a later call replaces an earlier maker that has not yet
    // been used.
    if (!installedBackend) backendMaker = std::move(make);
}

}  // namespace platform::ui

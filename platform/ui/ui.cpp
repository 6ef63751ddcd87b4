#include "platform/ui/ui.h"

#include "platform/files/locked_file.h"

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

constexpr std::string_view kCancelLine = "<cancel>";
constexpr std::string_view kSecretAnswer = "***";

std::mutex backendMutex;
std::unique_ptr<Backend>& installedBackend() {
    static std::unique_ptr<Backend> backend;
    return backend;
}

const char* envPath(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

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

void journal(std::string_view kind, std::string_view caption, std::string_view text, uint32_t style,
             std::string_view answer) {
    const char* path = envPath("QORDA_UI_JOURNAL");
    if (!path) return;
    char styleText[16];
    std::snprintf(styleText, sizeof styleText, "0x%X", style);
    std::string line = escapeField(kind) + '\t' + escapeField(caption) + '\t' + escapeField(text) +
                       '\t' + styleText + '\t' + escapeField(answer) + '\n';
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write under the lock: lines of several processes never mix.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
}

// The next line of the script, removed from the file; nothing when the script is exhausted.
std::optional<std::string> nextScriptLine(const char* path) {
    std::optional<std::string> taken;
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
        {IDOK, 0, 0},                   // MB_OK
        {IDOK, IDCANCEL, 0},            // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, 0},               // MB_YESNO
        {IDRETRY, IDCANCEL, 0},         // MB_RETRYCANCEL
    };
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

int messageBox(std::string_view caption, std::string_view text, uint32_t style) {
    int answer = 0;
    if (const char* script = envPath("QORDA_UI_SCRIPT")) {
        std::optional<std::string> line = nextScriptLine(script);
        answer = line ? answerFromName(*line) : 0;
        if (answer == 0) answer = defaultAnswer(style);
    } else {
        std::unique_lock lock(backendMutex);
        if (Backend* backend = installedBackend().get()) {
            answer = backend->messageBox(caption, text, style);
        } else {
            lock.unlock();
            answer = defaultAnswer(style);
            std::string line = "[message box] " + escapeField(caption) + ": " + escapeField(text) + " -> " +
                               std::string(answerName(answer)) + "\n";
            std::fputs(line.c_str(), stderr);
        }
    }
    journal("messagebox", caption, text, style, answerName(answer));
    return answer;
}

std::optional<std::string> askText(std::string_view caption, std::string_view prompt, bool secret) {
    std::optional<std::string> answer;
    if (const char* script = envPath("QORDA_UI_SCRIPT")) {
        std::optional<std::string> line = nextScriptLine(script);
        if (!line) answer = std::string();  // exhausted: the default button, OK with nothing typed
        else if (*line != kCancelLine) answer = std::move(line);
    } else {
        std::unique_lock lock(backendMutex);
        if (Backend* backend = installedBackend().get()) answer = backend->askText(caption, prompt, secret);
        // Nobody to type an answer: the prompt is cancelled.
    }
    std::string_view journalled = !answer ? kCancelLine : secret ? kSecretAnswer : std::string_view(*answer);
    journal("prompt", caption, prompt, 0, journalled);
    return answer;
}

void dialogShown(std::string_view caption, std::string_view detail) {
    journal("dialog", caption, detail, 0, "");
}

void installBackend(std::unique_ptr<Backend> backend) {
    std::lock_guard lock(backendMutex);
    installedBackend() = std::move(backend);
}

}  // namespace platform::ui

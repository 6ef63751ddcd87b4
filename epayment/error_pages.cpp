/*
 * Opens error pages by starting a browser process. showErrorPage fills the configured error
 * address with the page name and hands the result to startBrowser. The WrongTime page is handled
 * differently: its address must name a local HTML template, which is read, stamped with the
 * current UTC time, written to the log folder and opened from there as a file address.
 * startBrowser builds its command through browserCommandLine and does not wait for the process.
 * Each failure is logged and ends the call, so showErrorPage reports nothing to its caller.
 */
#include "error_pages.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>

#include "configuration.h"
#include "control_log.h"
#include "platform/files/work_files.h"
#include "platform/process/process.h"

namespace epayment {

namespace {

constexpr std::string_view kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
constexpr std::size_t kBrowserPathLimit = 256;
constexpr std::size_t kTemplatePathLimit = 256;
// Used when no browser is registered: the desktop's own opener.
constexpr std::string_view kDefaultOpener = "xdg-open";

// Checks the length first so the loop never indexes past the end of `text`; each byte goes through
// unsigned char before std::tolower, which is undefined for negative values.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Gives nullopt when the file cannot be opened or a read error sets badbit. An empty file gives an
// empty string, which the caller also rejects.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return content;
}

void showWrongTimePage(std::chrono::system_clock::time_point nowUtc) {
    const std::string address = fillTemplate(readErrorUrl(), kWrongTimePage);
    // An address of another scheme, or an empty one, ends here; nothing is opened.
    const auto templatePath = wrongTimeTemplatePath(address);
    if (!templatePath) {
        logControl(formatText("The WrongTime page address \"%s\" is not a local file", address.c_str()));
        return;
    }
    const auto content = readWholeFile(*templatePath);
    if (!content || content->empty()) {
        logControl(formatText("The WrongTime page template \"%s\" is empty or cannot be read", templatePath->c_str()));
        return;
    }
    // gmtime_r breaks the instant down as UTC, so the page shows UTC and not the local clock.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(nowUtc);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const std::string page = fillWrongTimeTemplate(*content, utc);

    const std::string pagePath = readLogFolderNow() + std::string(kWrongTimePage) + ".html";
    {
        // Created anew, never through a link planted under the page's name.
        std::FILE* out = platform::files::openWorkFile(pagePath, "wb");
        // Only a complete write counts. A failing fclose also counts as a failure, because
        // buffered bytes are flushed there.
        bool written = out != nullptr && std::fwrite(page.data(), 1, page.size(), out) == page.size();
        if (out != nullptr && std::fclose(out) != 0) written = false;
        if (!written) {
            logError(formatText("Failed to write to %s", pagePath.c_str()));
            return;
        }
    }
    // pagePath comes from the log folder, so this gives a file address for the browser.
    startBrowser("file://" + pagePath);
}

}  // namespace

void showErrorPage(std::string_view page, std::chrono::system_clock::time_point nowUtc) {
    // Only std::bad_alloc is caught and logged; any other exception reaches the caller.
    try {
        if (page == kWrongTimePage) {
            showWrongTimePage(nowUtc);
            return;
        }
        startBrowser(fillTemplate(readErrorUrl(), page));
    } catch (const std::bad_alloc&) {
        logOutOfMemory();
    }
}

std::optional<std::string> wrongTimeTemplatePath(std::string_view address) {
    if (!address.empty() && address.front() == '"') address.remove_prefix(1);
    if (!address.empty() && address.back() == '"') address.remove_suffix(1);
    constexpr std::string_view kFileScheme = "file://";
    if (startsWithIgnoringCase(address, kFileScheme)) address.remove_prefix(kFileScheme.size());
    // The 256-character cut is applied after the quotes and scheme are removed; substr clamps, so
    // shorter addresses are kept whole.
    address = address.substr(0, kTemplatePathLimit);
    if (address.empty() || address.find("://") != std::string_view::npos) return std::nullopt;
    if (address.front() == '/') return std::string(address);
    // The folder is joined with no separator added between it and the name.
    return platform::process::currentProgramFolder() + std::string(address);
}

// tm_mon counts from 0 and tm_year from 1900, so tm_mon 2 prints "03". Hour and minute use %2d, so
// hour 9 and minute 7 print " 9: 7".
std::string fillWrongTimeTemplate(std::string text, const std::tm& utc) {
    const std::string stamp = formatText("%02d/%02d/%4d %2d:%2d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900,
                                         utc.tm_hour, utc.tm_min);
    // The search resumes after the inserted stamp. Stamp and placeholder are both 16 characters,
    // so this lands just past the replaced text and never rescans it.
    for (std::size_t at = text.find(kWrongTimePlaceholder); at != std::string::npos;
         at = text.find(kWrongTimePlaceholder, at + stamp.size()))
        text.replace(at, kWrongTimePlaceholder.size(), stamp);
    return text;
}

std::string browserCommandLine(std::string_view argument) {
    const auto registered = readMachineString(kAppPathsKey, "", kBrowserPathLimit);
    std::string commandLine;
    // The registered path is quoted so a path with spaces stays one word; the argument is appended
    // as it is.
    if (registered && !registered->empty()) commandLine = "\"" + *registered + "\" ";
    else commandLine = std::string(kDefaultOpener) + " ";
    commandLine += argument;
    return commandLine;
}

bool startBrowser(std::string_view argument) {
    const std::string commandLine = browserCommandLine(argument);
    // Failure is reported through the result's flag, and its error code is logged.
    const auto result = platform::process::startProcess(commandLine);
    if (!result.started) {
        logFailedCall("CreateProcess", result.error);
        return false;
    }
    return true;
}

}  // namespace epayment

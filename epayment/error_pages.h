// Error pages opened in a new browser window ("WrongTime", "WrongCA", "CommErr") and the browser
// start they use. Failures are logged and otherwise ignored.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace epayment {

inline constexpr std::string_view kWrongTimePage = "WrongTime";
inline constexpr std::string_view kWrongCaPage = "WrongCA";
inline constexpr std::string_view kCommErrPage = "CommErr";

// The placeholder of the WrongTime template and its replacement format (both 16 characters).
inline constexpr std::string_view kWrongTimePlaceholder = "DD/MM/YYYY HH:MM";

// Opens the page named `page`: "ErrUrl" filled with the page name is handed to the browser, except
// for WrongTime, whose address names a local HTML template that is filled with `nowUtc`, written
// to the log folder as "WrongTime.html" and opened from there.
void showErrorPage(std::string_view page,
                   std::chrono::system_clock::time_point nowUtc = std::chrono::system_clock::now());

// The local file that a WrongTime page address names: quotes around it and a leading "file://"
// (any case) dropped, at most 256 characters; a relative name is taken in the folder of the
// running program. Nothing for an address of another scheme ("http://...").
std::optional<std::string> wrongTimeTemplatePath(std::string_view address);

// Every "DD/MM/YYYY HH:MM" of `text` replaced by the UTC date and time `utc` (hour and minute
// padded with blanks, as the pages have always shown them).
std::string fillWrongTimeTemplate(std::string text, const std::tm& utc);

// Starts the browser on `argument` without waiting: the HKLM App Paths "IEXPLORE.EXE" default
// value when it is present and not empty, otherwise "xdg-open". False, logged as a failed
// "CreateProcess", when nothing could be started.
bool startBrowser(std::string_view argument);

// The command line startBrowser runs for `argument`.
std::string browserCommandLine(std::string_view argument);

}  // namespace epayment

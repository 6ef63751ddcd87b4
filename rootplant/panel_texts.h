// The texts of the control-panel message boxes, from the "Panorlang" language module at the
// language offset given on the command line.
#pragma once

#include <optional>
#include <string>

#include "transfer-common/language_module.h"

namespace rootplant {

inline constexpr const char* kPanelLanguageModule = "Panorlang";
inline constexpr const char* kDefaultCaption = "Install Velmar Certification Authority";
// What a failed load reports (ERROR_MOD_NOT_FOUND).
inline constexpr unsigned long kModuleNotFound = 0x7E;

// The user's language as a module code: the first two letters of LC_ALL, LC_MESSAGES or LANG
// (the first one set), upper-cased; "EN" for the C locale or when none is set.
std::string userLanguageCode();

// The module in the user's language (English when there is none for it); nothing when no
// catalog of the module can be found.
std::optional<transfer::LanguageModule> loadPanelLanguage();

// The three texts at offset + 900, + 901, + 902 (caption at most 159 bytes, the others at most
// 254, as read into their rooms). Without a module the caption is the default and the others empty.
struct PanelTexts {
    std::string caption = kDefaultCaption;
    std::string success;
    std::string failure;
};
PanelTexts panelTexts(const transfer::LanguageModule* module, long offset);

}  // namespace rootplant

// The collector program's texts in its three languages.
#pragma once

#include <string>
#include <string_view>

namespace collector {

struct CollectorMessages {
    std::string_view nothingExtracted;
    std::string_view extractionFinished;
};

struct CollectorScreenTexts {
    std::string_view caption;
    std::string_view languageButton;
    std::string_view extractButton;
    std::string_view closeButton;
    std::string_view labelAnyDir;
    std::string_view labelFromDir;
    std::string_view saveFilter;  // "description|pattern"
    // What went wrong writing: "%1" is the reason.
    std::string_view exportFailed;
    // "%1" the file, "%2" the reason; Retry chooses another file, Cancel gives up.
    std::string_view copyFailed;
    std::string_view diskFull;  // the reason for ENOSPC and EDQUOT
};

// "FR" and "DE" (any case) give French and German; anything else English.
const CollectorMessages& MessagesFor(std::string_view language);
const CollectorScreenTexts& ScreenTextsFor(std::string_view language);

// Why a write failed, in the language: the full-disk text, else the system's description.
std::string WriteFailureReason(std::string_view language, int error);

// The text with "%1" and "%2" replaced.
std::string FillIn(std::string_view text, std::string_view first, std::string_view second = {});

}  // namespace collector

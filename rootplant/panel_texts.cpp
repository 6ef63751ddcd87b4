/*
 * Picks the user's language, loads the panel's language module in it and reads the three
 * message-box texts at the command line's offset, each cut to its room.
 */
#include "rootplant/panel_texts.h"

#include <cctype>
#include <cstdlib>

namespace rootplant {

namespace {

// Cuts a UTF-8 text to a room without splitting a character.
std::string limited(std::string text, std::size_t room) {
    if (text.size() <= room) return text;
    // Steps back over UTF-8 continuation bytes (10xxxxxx): with room 5 and a two-byte character at
    // indexes 4 and 5, the cut lands at 4 and four bytes remain.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

}  // namespace

std::string userLanguageCode() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        // Only the first set, non-empty variable counts: "de_DE.UTF-8" gives "DE", while a value
        // like "C" or "POSIX" stops the search and gives "EN".
        if (std::isalpha(static_cast<unsigned char>(value[0])) && std::isalpha(static_cast<unsigned char>(value[1])) &&
            !std::isalpha(static_cast<unsigned char>(value[2]))) {
            return {static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))),
                    static_cast<char>(std::toupper(static_cast<unsigned char>(value[1])))};
        }
        break;  // "C", "POSIX" and the like
    }
    return "EN";
}

std::optional<transfer::LanguageModule> loadPanelLanguage() {
    transfer::LanguageModule module = transfer::LanguageModule::load(kPanelLanguageModule, userLanguageCode());
    if (!module.loaded()) return std::nullopt;
    return module;
}

PanelTexts panelTexts(const transfer::LanguageModule* module, long offset) {
    PanelTexts texts;
    if (!module) return texts;
    if (auto caption = module->text(static_cast<int>(offset + 900))) texts.caption = limited(*caption, 159);
    texts.success = limited(module->textOr(static_cast<int>(offset + 901), ""), 254);
    texts.failure = limited(module->textOr(static_cast<int>(offset + 902), ""), 254);
    return texts;
}

}  // namespace rootplant

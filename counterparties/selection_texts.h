// The texts of the folder search form and of the single-folder dialog, in English, French and
// German. "FR" and "DE" (any case) choose French and German; any other code English.
#pragma once

#include <string_view>

namespace counterparties {

struct DirpickerTexts {
    std::string_view caption;
    std::string_view message;
    std::string_view goHint;
    std::string_view stopHint;
    std::string_view finished;
    std::string_view interrupted;
};

struct DirSelectionTexts {
    std::string_view caption;
    std::string_view ok;
    std::string_view cancel;
};

const DirpickerTexts& DirpickerTextsFor(std::string_view language);
const DirSelectionTexts& DirSelectionTextsFor(std::string_view language);

}  // namespace counterparties

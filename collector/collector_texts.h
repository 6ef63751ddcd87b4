// The collector program's messages in its three languages.
#pragma once

#include <string_view>

namespace collector {

struct CollectorMessages {
    std::string_view nothingExtracted;
    std::string_view extractionFinished;
};

// "FR" and "DE" (any case) give French and German; anything else English.
const CollectorMessages& MessagesFor(std::string_view language);

}  // namespace collector

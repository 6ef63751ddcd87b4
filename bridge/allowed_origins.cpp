#include "bridge/allowed_origins.h"

#include <algorithm>
#include <cctype>

#include "platform/registry/registry.h"

namespace bridge {

std::string normaliseOrigin(std::string_view origin) {
    constexpr std::string_view scheme = "https://";
    std::string text(origin);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text.rfind(scheme, 0) != 0) return {};
    if (!text.empty() && text.back() == '/') text.pop_back();
    std::string_view authority = std::string_view(text).substr(scheme.size());
    if (authority.empty() || authority.find_first_of("/?#@ \t\\") != std::string_view::npos) return {};
    if (authority.size() > 4 && authority.substr(authority.size() - 4) == ":443") text.resize(text.size() - 4);
    return text;
}

AllowedOrigins::AllowedOrigins(std::string_view listed) {
    std::size_t at = 0;
    while (at < listed.size()) {
        std::size_t start = listed.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        std::size_t end = listed.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) end = listed.size();
        std::string origin = normaliseOrigin(listed.substr(start, end - start));
        if (!origin.empty()) origins_.push_back(std::move(origin));
        at = end;
    }
}

AllowedOrigins AllowedOrigins::fromMachine() {
    namespace reg = platform::registry;
    auto value = reg::getString(reg::Hive::LocalMachine, "Software\\Orvalis\\Bridge", "AllowedOrigins");
    return value ? AllowedOrigins(*value) : AllowedOrigins();
}

bool AllowedOrigins::allows(std::string_view origin) const {
    std::string normal = normaliseOrigin(origin);
    // The list never holds an empty string, so an unparseable origin is refused here rather than
    // matched.
    return !normal.empty() && std::find(origins_.begin(), origins_.end(), normal) != origins_.end();
}

}  // namespace bridge

// The origins whose pages may use the controls: HKLM "Software\Orvalis\Bridge" "AllowedOrigins",
// https origins separated by blanks ("https://bank.example https://bank.example:8443").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The origin in the form browsers serialise it: scheme and host in lower case, no trailing slash,
// no ":443". Empty when it is not an https origin (no path, query or user part allowed).
std::string normaliseOrigin(std::string_view origin);

class AllowedOrigins {
public:
    AllowedOrigins() = default;
    // Entries that are not https origins are left out.
    explicit AllowedOrigins(std::string_view listed);
    // The machine's list; empty (nothing allowed) when the value is missing.
    static AllowedOrigins fromMachine();

    bool allows(std::string_view origin) const;
    const std::vector<std::string>& origins() const { return origins_; }

private:
    std::vector<std::string> origins_;
};

}  // namespace bridge

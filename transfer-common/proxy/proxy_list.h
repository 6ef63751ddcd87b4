// The proxy list handed to the session set-up: one or more entries ("host:port"), each ended by a
// NUL, the list ended by an empty entry. The callers use only the first entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace transfer::proxy {

struct ProxyList {
    std::string bytes;  // the entries with their NULs and the closing empty entry; "" when empty
    int count = 0;      // entries up to the first empty one

    std::size_t size() const { return bytes.size(); }
    bool empty() const { return count == 0; }
    // The first entry, or null when the list is empty.
    const char* first() const { return count > 0 ? bytes.c_str() : nullptr; }
    // The counted entries.
    std::vector<std::string> entries() const;
};

// Entries each ended by a NUL, then one more NUL. Counting stops at the first empty entry.
ProxyList listFromEntries(const std::vector<std::string>& entries);

// The list of an automatic answer ("a:1;b:2"): going backwards from the last character to the
// third, every ";" becomes a NUL.
ProxyList listFromAutomaticText(std::string_view text);

// The whole text as the single entry.
ProxyList singleEntryList(std::string_view entry);

}  // namespace transfer::proxy

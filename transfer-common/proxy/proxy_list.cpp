/*
 * Builds ProxyList values as NUL-separated entry buffers and reads them back; every builder goes
 * through listFromBytes, which counts entries up to the first empty one.
 */
#include "transfer-common/proxy/proxy_list.h"

#include <cstring>

namespace transfer::proxy {
namespace {

int countEntries(const std::string& bytes) {
    int count = 0;
    // Each step jumps past the next NUL, and an empty entry or the buffer's end stops the count,
    // so "a\0\0" counts 1.
    for (std::size_t at = 0; at < bytes.size() && bytes[at] != '\0'; at = bytes.find('\0', at) + 1) ++count;
    return count;
}

ProxyList listFromBytes(std::string bytes) {
    ProxyList list;
    list.count = countEntries(bytes);
    list.bytes = std::move(bytes);
    return list;
}

}  // namespace

std::vector<std::string> ProxyList::entries() const {
    std::vector<std::string> result;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        result.emplace_back(bytes.c_str() + at);
        at += result.back().size() + 1;
    }
    return result;
}

ProxyList listFromEntries(const std::vector<std::string>& entries) {
    std::string bytes;
    for (const auto& entry : entries) {
        bytes += entry;
        bytes += '\0';
    }
    bytes += '\0';
    return listFromBytes(std::move(bytes));
}

ProxyList listFromAutomaticText(std::string_view text) {
    std::string bytes(text);
    // The loop stops before index 2, so a ';' among the first two characters stays; "a:1;b:2"
    // becomes "a:1\0b:2\0\0".
    for (std::size_t at = bytes.size(); at-- > 2;)
        if (bytes[at] == ';') bytes[at] = '\0';
    bytes += '\0';
    bytes += '\0';
    return listFromBytes(std::move(bytes));
}

ProxyList singleEntryList(std::string_view entry) { return listFromEntries({std::string(entry)}); }

}  // namespace transfer::proxy

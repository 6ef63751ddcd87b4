/*
 * Implements the Windows profile-string calls on top of Document, which holds the file as lines.
 * Reads take the text through files::readLocked, parse it and copy a value or a NUL-separated list
 * into the caller's buffer through copyValue or copyList, which carry out the truncation rules.
 * Writes first refuse names and values that would break lines, then run one Document edit inside
 * files::updateLocked through editProfile, so reading, changing and rewriting form one locked
 * step. Reads and setEntry use only the first section of a name, while the deletes reach every
 * section of that name.
 */
#include "platform/profile/profile.h"

#include "platform/files/locked_file.h"
#include "platform/profile/profile_document.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace platform::profile {
namespace {

using detail::Document;
using detail::LineInfo;

std::string readProfile(const char* path) {
    std::optional<std::string> content = files::readLocked(path);
    // A missing or unreadable file reads as an empty profile, so lookups fall back to the default.
    return content ? std::move(*content) : std::string();
}

// One atomic read-modify-write; an edit that changes nothing succeeds without rewriting the file.
bool editProfile(const char* path, const std::function<bool(Document&)>& edit) {
    if (*path == '\0') return false;  // no file: never "<cwd>/.lock"
    bool unchanged = false;
    bool written = files::updateLocked(path, [&](std::optional<std::string>& content) {
        // A file that does not exist yet starts as an empty document.
        Document document(content ? *content : std::string());
        if (!edit(document)) {
            unchanged = true;
            return false;
        }
        content = document.text();
        return true;
    });
    // An edit that reports no change counts as success even though nothing is written.
    return written || unchanged;
}

uint32_t copyValue(std::string_view text, char* buffer, uint32_t size) {
    // Needs size of at least 1; callers return early on 0. Example: "abcdef" with size 4 copies
    // "abc", adds the NUL and returns 3, that is size - 1.
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

// `list` holds each item followed by its NUL; the buffer gets the extra NUL that ends the list.
uint32_t copyList(const std::string& list, char* buffer, uint32_t size) {
    // Room for only one character: just the terminating NUL fits, and the count is 0.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        // An empty list still needs two NULs, so the second is set by hand.
        if (list.empty()) buffer[1] = '\0';
        return static_cast<uint32_t>(list.size());
    }
    // Example: list "a\0b\0" (4 characters) with size 4 keeps "a\0", adds two NULs and returns 2,
    // that is size - 2.
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

void appendItem(std::string& list, std::string_view item) {
    list.append(item);
    list += '\0';
}

std::string sectionNameList(const Document& document) {
    std::string list;
    std::vector<std::string_view> seen;
    for (size_t i = 0; i < document.size(); ++i) {
        LineInfo line = document.info(i);
        if (line.kind != LineInfo::Section || line.name.empty()) continue;
        bool repeated = false;
        // Names are compared without regard to ASCII case, so "[Main]" and "[MAIN]" give one item,
        // spelled as first seen; headers with an empty name are left out.
        for (auto name : seen) repeated = repeated || detail::sameName(name, line.name);
        if (repeated) continue;
        seen.push_back(line.name);
        appendItem(list, line.name);
    }
    return list;
}

// The entries of the first section of that name: key names, or "key=value" lines.
std::string sectionEntryList(const Document& document, std::string_view section, bool withValues) {
    std::string list;
    auto found = document.sections(section);
    if (found.empty()) return list;
    // The range starts after the header line and stops at the next header of any name.
    for (size_t i = found.front().first + 1; i < found.front().second; ++i) {
        LineInfo line = document.info(i);
        if (line.kind != LineInfo::Entry) continue;
        if (!withValues) {
            // Listing key names leaves out entry lines without "="; listing with values keeps them
            // as bare names.
            if (line.hasValue) appendItem(list, line.name);
        } else if (line.hasValue) {
            appendItem(list, std::string(line.name) + "=" + std::string(line.value));
        } else {
            appendItem(list, line.name);
        }
    }
    return list;
}

std::optional<std::string_view> findValue(const Document& document, std::string_view section, std::string_view key) {
    auto found = document.sections(section);
    if (found.empty()) return std::nullopt;
    for (size_t i = found.front().first + 1; i < found.front().second; ++i) {
        LineInfo line = document.info(i);
        // Only the first matching key counts; if that line has no "=", the default is used even
        // when a later line has a value.
        if (line.kind == LineInfo::Entry && detail::sameName(line.name, key)) {
            if (!line.hasValue) return std::nullopt;
            return detail::stripQuotes(line.value);
        }
    }
    return std::nullopt;
}

// Text that would break the line structure of the file.
bool breaksLines(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A key that would be read back as something else: a line starting with "[" is a section header,
// so such a key would start a new section and take the lines after it (an injected [Parameters]).
bool unfitKey(std::string_view key) { return breaksLines(key) || (!key.empty() && key.front() == '['); }

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    // A null path reads as an empty profile.
    std::string content = path ? readProfile(path) : std::string();
    Document document(content);
    // With a null section, key and default are ignored and the section names are listed.
    if (!section) return copyList(sectionNameList(document), buffer, size);

    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && detail::isBlank(fallback.back())) fallback.remove_suffix(1);
    std::string_view sectionName = detail::trim(section);

    if (!key) {
        std::string list = sectionEntryList(document, sectionName, false);
        // A section with no keys, or no such section, gives the default as a plain value and not
        // as a list.
        if (list.empty()) return copyValue(fallback, buffer, size);
        return copyList(list, buffer, size);
    }
    std::string_view keyName = detail::trim(key);
    // A key that trims to nothing matches no entry, so the default is returned.
    if (keyName.empty()) return copyValue(fallback, buffer, size);
    return copyValue(findValue(document, sectionName, keyName).value_or(fallback), buffer, size);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    // A null section with a non-null key or value, or a null path, is refused.
    if (!section || !path) return !section && !key && !value;  // all null: a "flush", nothing to do
    std::string_view sectionName = detail::trim(section);
    if (breaksLines(sectionName)) return false;
    if (!key) {
        return editProfile(path, [&](Document& d) { return d.deleteSection(sectionName); });
    }
    std::string_view keyName = detail::trim(key);
    if (unfitKey(keyName)) return false;
    if (!value) {
        return editProfile(path, [&](Document& d) { return d.deleteEntry(sectionName, keyName); });
    }
    // Leading blanks of the value are dropped; trailing ones are written as given.
    std::string_view text = value;
    while (!text.empty() && detail::isBlank(text.front())) text.remove_prefix(1);
    if (breaksLines(text)) return false;
    return editProfile(path, [&](Document& d) { return d.setEntry(sectionName, keyName, text); });
}

bool WritePrivateProfileSection(const char* section, const char* keyValues, const char* path) {
    if (!section || !path) return false;
    std::string_view sectionName = detail::trim(section);
    if (breaksLines(sectionName)) return false;
    if (!keyValues) {
        return editProfile(path, [&](Document& d) { return d.deleteSection(sectionName); });
    }
    std::vector<std::pair<std::string, std::string>> entries;
    // Walks the double-NUL list: each item ends at its NUL and the list at an empty item.
    for (const char* item = keyValues; *item; item += std::strlen(item) + 1) {
        std::string_view line = item;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos || breaksLines(line)) continue;  // not "key=value"
        // Keys are trimmed on both sides, values only at the front, as in
        // WritePrivateProfileString.
        std::string k(detail::trim(line.substr(0, equals)));
        if (unfitKey(k)) continue;
        std::string_view v = line.substr(equals + 1);
        while (!v.empty() && detail::isBlank(v.front())) v.remove_prefix(1);
        // The lines are written as given, as Windows does: no merging of keys that differ only in
        // case (on Linux /x/A.txt and /x/a.txt are two files of one list).
        entries.emplace_back(std::move(k), std::string(v));
    }
    // Even an empty list replaces the section, leaving only its header.
    return editProfile(path, [&](Document& d) { return d.replaceSection(sectionName, entries); });
}

uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    // A null section or path gives an empty list: two NULs and a count of 0.
    if (!section || !path) return copyList(std::string(), buffer, size);
    std::string content = readProfile(path);
    Document document(content);
    return copyList(sectionEntryList(document, detail::trim(section), true), buffer, size);
}

}  // namespace platform::profile

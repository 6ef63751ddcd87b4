// A profile file as its lines, for reading by the Windows rules and for editing that keeps every
// line it does not change (comments, blank lines, line ends). Internal to platform_profile.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::profile::detail {

struct LineInfo {
    enum Kind { Blank, Comment, Section, Entry };
    Kind kind = Blank;
    std::string_view name;   // section name, or key name (trimmed)
    std::string_view value;  // an entry's value, trimmed, quotes kept
    bool hasValue = false;   // an entry line with "="
};

// Blanks as the profile functions skip them.
bool isBlank(char c);
std::string_view trim(std::string_view text);
bool sameName(std::string_view a, std::string_view b);  // without regard to (ASCII) case
// One pair of enclosing double or single quotes removed.
std::string_view stripQuotes(std::string_view value);

class Document {
public:
    explicit Document(std::string_view content);
    std::string text() const;

    size_t size() const { return lines_.size(); }
    LineInfo info(size_t index) const;

    // [first, end) line ranges of the sections of that name, headers included, in file order.
    std::vector<std::pair<size_t, size_t>> sections(std::string_view name) const;

    // Edits; return whether the document changed.
    bool setEntry(std::string_view section, std::string_view key, std::string_view value);
    bool deleteEntry(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);
    bool replaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries);

private:
    std::string newLine(std::string text) const;
    void appendSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries);

    std::vector<std::string> lines_;  // without "\n"; a line keeps its "\r" if it had one
    bool crlf_ = false;               // line end of the lines this document adds
};

}  // namespace platform::profile::detail

/*
 * Holds a profile file as its lines and answers questions about them. info classifies a single
 * line as blank, comment, section header or entry when asked, and sections finds every header of a
 * name together with the range of its body. The edits (setEntry, deleteEntry, deleteSection,
 * replaceSection) work on those ranges and write new lines with the line ending of the file's
 * first line; text joins the lines back together. Names are compared without regard to ASCII case,
 * and because CR counts as blank, CRLF lines parse like LF lines.
 */
#include "platform/profile/profile_document.h"

namespace platform::profile::detail {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Only A to Z are folded; other bytes, including those above 0x7F, must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view stripQuotes(std::string_view value) {
    // Only a matching pair at both ends is removed: 'abc' gives abc, "abc' stays as it is, and a
    // lone quote character stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

Document::Document(std::string_view content) {
    // Lines are split on "\n" alone, so any "\r" stays at the end of its line; a final newline
    // adds no empty line ("a\nb\n" gives two lines).
    while (!content.empty()) {
        size_t nl = content.find('\n');
        lines_.emplace_back(content.substr(0, nl));
        if (nl == std::string_view::npos) break;
        content.remove_prefix(nl + 1);
    }
    // The file's line ending is judged from its first line only; an empty first line means LF.
    crlf_ = !lines_.empty() && !lines_.front().empty() && lines_.front().back() == '\r';
}

std::string Document::text() const {
    // Every line ends with "\n", a last line that had none included.
    std::string out;
    for (const auto& line : lines_) {
        // Lines still hold their "\r", so a CRLF file is written back as CRLF.
        out += line;
        out += '\n';
    }
    return out;
}

LineInfo Document::info(size_t index) const {
    std::string_view line = lines_[index];
    if (index == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = trim(line);
    LineInfo info;
    if (line.empty()) return info;
    // A comment is recognised only by ";" after trimming.
    if (line.front() == ';') {
        info.kind = LineInfo::Comment;
        return info;
    }
    if (line.front() == '[') {
        // Without "]" the line falls through and is read as an entry.
        size_t close = line.rfind(']');
        if (close != std::string_view::npos) {
            info.kind = LineInfo::Section;
            // The name runs to the last "]", so "[a]b]" names the section "a]b".
            info.name = trim(line.substr(1, close - 1));
            return info;
        }
    }
    info.kind = LineInfo::Entry;
    size_t equals = line.find('=');
    // A line without "=" is an entry with a name but no value (hasValue stays false).
    if (equals == std::string_view::npos) {
        info.name = line;
    } else {
        info.name = trim(line.substr(0, equals));
        info.value = trim(line.substr(equals + 1));
        info.hasValue = true;
    }
    return info;
}

// Each pair holds the header index and the end of its body: the next header of any name, or the
// end of the file. Example: "[A]", "x=1", "[B]", "[a]" searched for "a" give (0, 2) and (3, 4).
std::vector<std::pair<size_t, size_t>> Document::sections(std::string_view name) const {
    std::vector<std::pair<size_t, size_t>> found;
    bool inside = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        LineInfo line = info(i);
        if (line.kind != LineInfo::Section) continue;
        if (inside) found.back().second = i;
        inside = sameName(line.name, name);
        if (inside) found.emplace_back(i, lines_.size());
    }
    return found;
}

std::string Document::newLine(std::string text) const {
    if (crlf_) text += '\r';
    return text;
}

// The new section goes at the end of the file, with no blank line before it.
void Document::appendSection(std::string_view section,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string header;
    header.reserve(section.size() + 2);
    header.append("[").append(section).append("]");
    lines_.push_back(newLine(header));
    for (const auto& [key, value] : entries) lines_.push_back(newLine(key + "=" + value));
}

bool Document::setEntry(std::string_view section, std::string_view key, std::string_view value) {
    auto found = sections(section);
    if (found.empty()) {
        appendSection(section, {{std::string(key), std::string(value)}});
        return true;
    }
    auto [first, end] = found.front();
    // New keys go after the last non-blank line of the body, so the blank lines that separate
    // sections stay after the entry.
    size_t insertAt = first + 1;
    for (size_t i = first + 1; i < end; ++i) {
        LineInfo line = info(i);
        if (line.kind == LineInfo::Blank) continue;
        insertAt = i + 1;
        if (line.kind == LineInfo::Entry && sameName(line.name, key)) {
            // Returns false when the key already has exactly this value, so editProfile skips the
            // rewrite.
            if (line.hasValue && line.value == value) return false;
            // The key keeps the spelling it was first written with.
            lines_[i] = newLine(std::string(line.name) + "=" + std::string(value));
            return true;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  newLine(std::string(key) + "=" + std::string(value)));
    return true;
}

bool Document::deleteEntry(std::string_view section, std::string_view key) {
    bool changed = false;
    auto found = sections(section);
    // Both loops run backwards, so each erase shifts only lines that have already been visited.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        for (size_t i = it->second; i-- > it->first + 1;) {
            LineInfo line = info(i);
            if (line.kind == LineInfo::Entry && sameName(line.name, key)) {
                lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
    }
    return changed;
}

bool Document::deleteSection(std::string_view section) {
    auto found = sections(section);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        // The header goes along with every body line, comments and trailing blank lines included.
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(it->first),
                     lines_.begin() + static_cast<std::ptrdiff_t>(it->second));
    }
    return !found.empty();
}

bool Document::replaceSection(std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& entries) {
    auto found = sections(section);
    if (found.empty()) {
        appendSection(section, entries);
        return true;
    }
    // Later sections of the same name go; the first keeps its place and its trailing blank lines.
    for (size_t k = found.size(); k-- > 1;) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(found[k].first),
                     lines_.begin() + static_cast<std::ptrdiff_t>(found[k].second));
    }
    auto [first, end] = found.front();
    // bodyEnd stops after the last non-blank line, so trailing blank lines survive the
    // replacement.
    size_t bodyEnd = first + 1;
    for (size_t i = first + 1; i < end; ++i) {
        if (info(i).kind != LineInfo::Blank) bodyEnd = i + 1;
    }
    // Comments inside the old body are erased together with its entries.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first + 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
    std::vector<std::string> body;
    for (const auto& [key, value] : entries) body.push_back(newLine(key + "=" + value));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(first + 1), body.begin(), body.end());
    return true;
}

}  // namespace platform::profile::detail

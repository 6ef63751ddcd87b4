/*
 * Reads and writes the text form of one registry hive. RegFile::parse splits the text into lines
 * and tracks the current key from each "[...]" header. Each value line goes through parseData and
 * reaches that key through setNamedValue or eraseValue, and a "[-...]" header removes a whole
 * subtree where it stands in the file. Keys live in one map ordered by sortKey, so serialize
 * writes parents before their descendants; values keep their insertion order and are erased
 * lazily. Strings cross into hex(1)/hex(2) data as UTF-16LE, with undecodable bytes carried as
 * U+DC80..U+DCFF.
 */
#include "platform/registry/reg_file.h"

#include <algorithm>
#include <cstdio>

namespace platform::registry::detail {
namespace {

// Written first by serialize. Parse never checks for it: the line comes before any section, so the
// `!current` test skips it.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kMachineRoot = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kUserRoot = "HKEY_CURRENT_USER";

// '\n' is not among these because lines are already split on it; '\r' is, so a stray carriage
// return inside a line is trimmed too.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // Both sides are lowered, so "DWORD:1f" and "Hex(2):..." match the lower-case prefixes the
    // callers pass.
    return s.size() >= prefix.size() && lowerAscii(s.substr(0, prefix.size())) == lowerAscii(prefix);
}

// '\x01' sorts below every other character a path holds. For example, "soft\x01a" comes before
// "soft-x", which keeps a key's descendants directly after it. Lowering and replacing keep the
// length, which children() relies on.
std::string sortKey(std::string_view path) {
    std::string key = lowerAscii(path);
    std::replace(key.begin(), key.end(), '\\', '\x01');
    return key;
}

// -1 marks any non-hex character, and every caller rejects the whole item on it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted string starting at text[pos] == '"', with \\ and \" as escapes. Moves pos after the
// closing quote; false when there is none.
bool parseQuoted(std::string_view text, size_t& pos, std::string& out) {
    out.clear();
    for (size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            out += text[++i];
        } else if (c == '"') {
            pos = i + 1;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

// The inverse of parseQuoted: only backslash and double quote are escaped, for example a"b becomes
// "a\"b".
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Each comma-separated item must be one or two hex digits. Empty text gives zero bytes; an empty
// item such as "00,,01" fails the whole value.
bool parseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    text = trim(text);
    if (text.empty()) return true;
    while (true) {
        size_t comma = text.find(',');
        std::string_view item = trim(text.substr(0, comma));
        if (item.empty() || item.size() > 2) return false;
        int value = 0;
        for (char c : item) {
            int d = hexDigit(c);
            if (d < 0) return false;
            value = value * 16 + d;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
        // "0a,ff," yields {0x0a, 0xff} instead of failing on an empty last item.
        if (trim(text).empty()) return true;  // a trailing comma
    }
}

// The data after "=": nothing when the line is not understood; a value, or a deletion ("-").
enum class DataKind { Invalid, Delete, Set };

// Fills `value` only when the result is Set. Anything after a string's closing quote is not looked
// at.
DataKind parseData(std::string_view data, Value& value) {
    data = trim(data);
    if (data == "-") return DataKind::Delete;
    if (!data.empty() && data.front() == '"') {
        size_t pos = 0;
        value = Value{};
        value.type = ValueType::String;
        return parseQuoted(data, pos, value.text) ? DataKind::Set : DataKind::Invalid;
    }
    if (startsWithNoCase(data, "dword:")) {
        std::string_view digits = trim(data.substr(6));
        // At most 8 digits, so the number always fits in 32 bits without overflow; "dword:1f"
        // gives 31.
        if (digits.empty() || digits.size() > 8) return DataKind::Invalid;
        uint32_t number = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return DataKind::Invalid;
            number = number * 16 + static_cast<uint32_t>(d);
        }
        value = Value{};
        value.type = ValueType::Dword;
        value.dword = number;
        return DataKind::Set;
    }
    if (startsWithNoCase(data, "hex")) {
        unsigned kind = 3;  // REG_BINARY
        size_t colon = data.find(':');
        if (colon == std::string_view::npos) return DataKind::Invalid;
        // The text between "hex" and ':', for example "(2)" in "hex(2):"; it is empty for plain
        // "hex:", which keeps kind 3.
        std::string_view typeText = data.substr(3, colon - 3);
        if (!typeText.empty()) {
            if (typeText.size() < 3 || typeText.front() != '(' || typeText.back() != ')') return DataKind::Invalid;
            kind = 0;
            for (char c : typeText.substr(1, typeText.size() - 2)) {
                int d = hexDigit(c);
                // Refusing once kind exceeds 0xFFFFFFF stops before a ninth digit, since 0xFFFFFFF
                // * 16 + 15 is the largest 32-bit value.
                if (d < 0 || kind > 0xFFFFFFF) return DataKind::Invalid;
                kind = kind * 16 + static_cast<unsigned>(d);
            }
        }
        std::vector<uint8_t> bytes;
        if (!parseHexBytes(data.substr(colon + 1), bytes)) return DataKind::Invalid;
        value = Value{};
        // Both kinds read back as a plain String, so a later write emits them as a quoted string
        // or hex(1).
        if (kind == 1 || kind == 2) {  // REG_SZ, REG_EXPAND_SZ
            value.type = ValueType::String;
            value.text = fromUtf16Le(bytes);
        } else if (kind == 4 && bytes.size() == 4) {  // REG_DWORD
            value.type = ValueType::Dword;
            value.dword = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        } else {
            value.type = ValueType::Binary;
            value.bytes = std::move(bytes);
        }
        return DataKind::Set;
    }
    return DataKind::Invalid;
}

// The length is measured from the last '\n' already in `line`, so a continuation line is wrapped
// by its own width.
void appendHexBytes(std::string& line, const std::vector<uint8_t>& bytes) {
    // Wrapped like regedit does it, so that long values stay readable.
    size_t lineStart = line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        if (i > 0) {
            line += ',';
            // A break goes only after a comma and once the line passes 76 characters. Parse
            // rejoins such lines by dropping the trailing '\' and trimming the two-space indent.
            if (line.size() - lineStart > 76) {
                line += "\\\n  ";
                // The indent counts toward the new line's width, so lineStart points just before
                // the two spaces.
                lineStart = line.size() - 2;
            }
        }
        line += hex;
    }
}

std::string valueLine(const NamedValue& named) {
    // The default value (empty name) is written as "@", which parse reads back as the empty name.
    std::string line = named.name.empty() ? "@" : quote(named.name);
    line += '=';
    const Value& v = named.value;
    switch (v.type) {
    case ValueType::String:
        // The explicit length 3 makes the embedded NUL part of the set.
        if (v.text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
            line += quote(v.text);
        } else {
            // Line breaks cannot stand in a quoted string; as REG_SZ in hex they stay one line.
            std::vector<uint8_t> bytes = toUtf16Le(v.text);
            // A two-byte terminator; fromUtf16Le drops exactly one, so the text reads back
            // unchanged.
            bytes.push_back(0);
            bytes.push_back(0);
            line += "hex(1):";
            appendHexBytes(line, bytes);
        }
        break;
    case ValueType::Dword: {
        char number[16];
        // Always eight lower-case digits, for example 31 gives "dword:0000001f"; 16 bytes hold the
        // 14 characters and the NUL.
        std::snprintf(number, sizeof number, "dword:%08x", v.dword);
        line += number;
        break;
    }
    case ValueType::Binary:
        line += "hex:";
        appendHexBytes(line, v.bytes);
        break;
    }
    return line;
}

// Standard UTF-8 for one code point. Callers pass no surrogate: fromUtf16Le routes those elsewhere
// before calling it.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Little-endian: low byte first.
void appendUnit(std::vector<uint8_t>& out, uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
}

}  // namespace

// Only A-Z is folded; bytes of 0x80 and above pass through, so non-ASCII letters compare with
// case.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// For example "hkcu\\\\Software\\" becomes "HKEY_CURRENT_USER\Software". An unknown first part is
// kept as spelled, and an empty or all-separator path gives "".
std::string canonicalKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Using <= lets the last part, after the final '\', be visited; start then passes the size and
    // the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (i == 0) {
            std::string root = lowerAscii(part);
            if (root == "hkey_local_machine" || root == "hklm") part = kMachineRoot;
            else if (root == "hkey_current_user" || root == "hkcu") part = kUserRoot;
            else if (root == "hkey_classes_root" || root == "hkcr") part = "HKEY_LOCAL_MACHINE\\Software\\Classes";
        }
        if (!out.empty()) out += '\\';
        out += part;
    }
    return out;
}

std::vector<uint8_t> toUtf16Le(std::string_view text) {
    std::vector<uint8_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        uint32_t cp = 0;
        size_t len = 0;
        // A continuation byte (0x80..0xBF) or 0xF8 and above as a lead leaves len at 0, which
        // marks the byte invalid.
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Indexed by sequence length, this rejects overlong forms; for example C0 80 decodes to 0,
        // which is below 0x80.
        static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // An ASCII byte always decodes, so only bytes 0x80..0xFF land here; for example 0xFF
            // becomes unit 0xDCFF, written as FF DC. Only one byte is consumed, so the next byte
            // starts a fresh attempt.
            appendUnit(out, 0xDC00 + c);
            i += 1;
            continue;
        }
        // U+1F600 becomes 0xF600 after the subtraction, then the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            appendUnit(out, 0xD800 + (cp >> 10));
            appendUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            appendUnit(out, cp);
        }
        i += len;
    }
    return out;
}

std::string fromUtf16Le(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> units;
    // An odd last byte has no partner and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(bytes[i] | bytes[i + 1] << 8);
    if (!units.empty() && units.back() == 0) units.pop_back();  // the string's terminator
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        // A valid high-low pair is checked first, so a low surrogate that follows a high one is
        // never taken for an escaped byte.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Any other lone surrogate becomes U+FFFD.
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// The pointer lasts only until the next setNamedValue or eraseValue on this key, since either may
// move `values`.
NamedValue* findValue(RegKey& key, std::string_view name) {
    auto it = key.positions.find(lowerAscii(name));
    return it == key.positions.end() ? nullptr : &key.values[it->second];
}

void setNamedValue(RegKey& key, std::string_view name, Value value) {
    // The current size is the index the new entry will have if the name is new. A name erased
    // earlier is no longer in `positions`, so setting it again appends at the end.
    auto [it, added] = key.positions.try_emplace(lowerAscii(name), key.values.size());
    if (added) key.values.push_back({std::string(name), std::move(value)});
    else key.values[it->second].value = std::move(value);
}

bool eraseValue(RegKey& key, std::string_view name) {
    auto it = key.positions.find(lowerAscii(name));
    if (it == key.positions.end()) return false;
    // The entry stays in `values` so other indexes in `positions` stay valid until compaction.
    key.values[it->second].erased = true;
    key.positions.erase(it);
    // Compacted once half the entries are gone, so that each erasure costs constant time on average.
    if (++key.erased * 2 > key.values.size()) {
        std::erase_if(key.values, [](const NamedValue& v) { return v.erased; });
        key.erased = 0;
        key.positions.clear();
        for (std::size_t i = 0; i < key.values.size(); ++i) key.positions.emplace(lowerAscii(key.values[i].name), i);
    }
    return true;
}

std::vector<const NamedValue*> liveValues(const RegKey& key) {
    std::vector<const NamedValue*> live;
    // Exactly the live count, since `erased` counts the marked entries.
    live.reserve(key.values.size() - key.erased);
    for (const NamedValue& v : key.values) {
        if (!v.erased) live.push_back(&v);
    }
    return live;
}

const NamedValue* findValue(const RegKey& key, std::string_view name) {
    // The lookup does not modify the key, so sharing the non-const version is sound.
    return findValue(const_cast<RegKey&>(key), name);
}

namespace {

void refuse(std::vector<std::string>* problems, size_t index, const std::string& why) {
    if (problems) problems->push_back("line " + std::to_string(index + 1) + ": " + why);
}

// Why a key path may not be made, or "" when it may.
std::string unfitKeyPath(std::string_view path) {
    // Every part, including empty ones, is held to kMaxKeyPartBytes. Only non-empty parts count
    // toward depth, and the root is one of them, hence the + 1.
    size_t depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end - start > kMaxKeyPartBytes)
            return "a key name longer than " + std::to_string(kMaxKeyPartBytes) + " bytes";
        if (end > start && ++depth > kMaxKeyDepth + 1)  // the root is the first part
            return "a key deeper than " + std::to_string(kMaxKeyDepth) + " levels";
        start = end + 1;
    }
    return {};
}

}  // namespace

RegFile RegFile::parse(std::string_view text, std::vector<std::string>* problems) {
    RegFile file;
    // A UTF-8 byte order mark is dropped before splitting.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // One '\r' before each '\n' is removed, so CRLF and LF files read alike.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }

    RegKey* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > kMaxLineBytes) {
            refuse(problems, i, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
            // An oversized header still ends the previous section, so the values after it are not
            // attached to the earlier key.
            if (lines[i].find_first_not_of(" \t") != std::string_view::npos && trim(lines[i]).front() == '[')
                current = nullptr;  // the values that follow belong to no key
            continue;
        }
        std::string_view line = trim(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // The last ']' closes the header, so "[HKCU\a]b]" names "HKCU\a]b"; text after it is
            // ignored.
            size_t close = line.rfind(']');
            // Cleared before any check, so the values under a malformed or refused header are
            // dropped.
            current = nullptr;
            if (close == std::string_view::npos) continue;
            std::string_view inner = line.substr(1, close - 1);
            const bool removal = !inner.empty() && inner.front() == '-';
            if (removal) inner.remove_prefix(1);
            if (std::string why = unfitKeyPath(inner); !why.empty()) {
                refuse(problems, i, why);
                continue;
            }
            if (removal) {
                // Applied at its place in the file: an earlier section is erased, and a later one
                // can create the key again.
                file.removeTree(canonicalKeyPath(inner));
                continue;
            }
            std::string path = canonicalKeyPath(inner);
            // "[]" or "[\]" yields an empty path and leaves no current key.
            if (!path.empty()) current = &file.ensure(path);
            continue;
        }
        if (!current) continue;

        std::string name;
        size_t pos = 0;
        // The default value; `name` stays empty.
        if (line.front() == '@') {
            pos = 1;
        } else if (line.front() != '"' || !parseQuoted(line, pos, name)) {
            continue;
        }
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        if (pos >= line.size() || line[pos] != '=') continue;
        std::string data(trim(line.substr(pos + 1)));
        // Only hex data is joined across lines; other values end at their line.
        if (startsWithNoCase(data, "hex")) {
            // Long hex values continue on the next lines after a trailing "\".
            const size_t first = i;
            while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
                data.pop_back();
                data += trim(lines[++i]);
                if (data.size() > kMaxLineBytes) break;
            }
            // The remaining continuation lines are skipped too, so none of them is read as a new
            // entry.
            if (data.size() > kMaxLineBytes) {
                refuse(problems, first, "a value longer than " + std::to_string(kMaxLineBytes) + " bytes");
                while (!lines[i].empty() && trim(lines[i]).ends_with('\\') && i + 1 < lines.size()) ++i;
                continue;
            }
        }
        Value value;
        // Invalid data is skipped without a message. Deleting a missing value changes nothing.
        switch (parseData(data, value)) {
        case DataKind::Invalid: break;
        case DataKind::Delete: eraseValue(*current, name); break;
        case DataKind::Set: setNamedValue(*current, name, std::move(value)); break;
        }
    }
    return file;
}

// Keys with no values are still written as empty sections, so the ancestors made by ensure survive
// a round trip.
std::string RegFile::serialize() const {
    std::string out(kHeader);
    out += "\n\n";
    for (const auto& [sort, key] : keys_) {
        out += '[';
        out += key.path;
        out += "]\n";
        for (const NamedValue* value : liveValues(key)) {
            out += valueLine(*value);
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

const RegKey* RegFile::find(std::string_view path) const {
    // Case is ignored, but the path must already be in canonical form; nothing here expands "HKLM"
    // or drops empty parts.
    auto it = keys_.find(sortKey(path));
    return it == keys_.end() ? nullptr : &it->second;
}

RegKey* RegFile::find(std::string_view path) {
    auto it = keys_.find(sortKey(path));
    return it == keys_.end() ? nullptr : &it->second;
}

// For "HKEY_LOCAL_MACHINE\Software\A\B" this adds "...\Software" and "...\Software\A"; the bare
// root is skipped. An existing key keeps the spelling it was first given.
RegKey& RegFile::ensure(std::string_view path) {
    // Ancestors get sections of their own (as regedit writes them), so that deleting a key keeps
    // its parent.
    for (size_t slash = path.find('\\'); slash != std::string_view::npos; slash = path.find('\\', slash + 1)) {
        std::string_view ancestor = path.substr(0, slash);
        if (ancestor.find('\\') == std::string_view::npos) continue;  // the hive root itself
        auto [it, added] = keys_.try_emplace(sortKey(ancestor));
        if (added) it->second.path = std::string(ancestor);
    }
    auto [it, added] = keys_.try_emplace(sortKey(path));
    if (added) it->second.path = std::string(path);
    return it->second;
}

bool RegFile::exists(std::string_view path) const {
    std::string key = sortKey(path);
    // Because '\x01' sorts below the other characters, any descendant follows the key directly, so
    // checking the first entry at or after it is enough.
    auto it = keys_.lower_bound(key);
    if (it == keys_.end()) return false;
    return it->first == key || it->first.starts_with(key + '\x01');
}

std::vector<std::string> RegFile::children(std::string_view path) const {
    std::string prefix = sortKey(path) + '\x01';
    std::vector<std::string> names;
    std::string lastLower;
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
        // sortKey keeps the path's length, so the prefix length cuts the stored path at the same
        // place.
        std::string_view rest = std::string_view(it->second.path).substr(prefix.size());
        std::string_view child = rest.substr(0, rest.find('\\'));
        std::string lower = lowerAscii(child);
        // Case-insensitive, and only against the previous name. The spelling kept is that of the
        // first entry, either the child's own section or its first descendant.
        if (!names.empty() && lower == lastLower) continue;  // descendants follow their child
        names.emplace_back(child);
        lastLower = std::move(lower);
    }
    return names;
}

bool RegFile::removeTree(std::string_view path) {
    std::string key = sortKey(path);
    std::string prefix = key + '\x01';
    bool removed = false;
    // The key and its descendants form one contiguous run in the map; erase returns the next
    // iterator, so the loop advances through it.
    for (auto it = keys_.lower_bound(key); it != keys_.end() && (it->first == key || it->first.starts_with(prefix));) {
        it = keys_.erase(it);
        removed = true;
    }
    return removed;
}

}  // namespace platform::registry::detail

// The in-memory form of one ".reg" hive file: parsing (as an administrator may have edited it)
// and writing back. Internal to platform_registry.
#pragma once

#include "platform/registry/registry.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::registry::detail {

struct NamedValue {
    std::string name;  // "" for the default value
    Value value;
    bool erased = false;  // left in place until the key is compacted; never shown
};

struct RegKey {
    std::string path;  // full path with its root, e.g. "HKEY_LOCAL_MACHINE\Software\Orvalis"
    std::vector<NamedValue> values;
    // The position in `values` of each name, folded to lower case. Kept by setNamedValue and
    // eraseValue: change `values` only through them.
    std::unordered_map<std::string, std::size_t> positions;
    std::size_t erased = 0;  // entries of `values` marked erased
};

// What a hand-edited file may hold; a line beyond these is refused with a message naming it.
inline constexpr std::size_t kMaxKeyDepth = 512;  // parts below the hive root
inline constexpr std::size_t kMaxKeyPartBytes = 255;
inline constexpr std::size_t kMaxLineBytes = 1 << 20;  // also a hex value joined from its lines

std::string lowerAscii(std::string_view text);

// "HKLM\\Software\\x\\" -> "HKEY_LOCAL_MACHINE\Software\x": root names spelled out (HKCR becomes
// HKLM "Software\Classes"), empty parts dropped.
std::string canonicalKeyPath(std::string_view path);

class RegFile {
public:
    // Lines that cannot be understood are skipped; those refused for their size or depth add a
    // message ("line N: ...") to `problems` when given.
    static RegFile parse(std::string_view text, std::vector<std::string>* problems = nullptr);
    std::string serialize() const;

    const RegKey* find(std::string_view path) const;
    RegKey* find(std::string_view path);
    // The key, created when missing together with its missing ancestors below the root.
    RegKey& ensure(std::string_view path);
    // True when the key has a section of its own or a descendant has one.
    bool exists(std::string_view path) const;
    std::vector<std::string> children(std::string_view path) const;
    // Removes the key and all its descendants; false when there was none.
    bool removeTree(std::string_view path);

private:
    // Keyed by the lower-case path with "\" mapped below every other character, so that a key's
    // descendants follow it directly and the file comes out in tree order.
    std::map<std::string, RegKey> keys_;
};

NamedValue* findValue(RegKey& key, std::string_view name);
const NamedValue* findValue(const RegKey& key, std::string_view name);
// Sets a value; an existing one (found ignoring case) keeps its place and the spelling of its name.
void setNamedValue(RegKey& key, std::string_view name, Value value);
// Removes a value (in constant time on average); false when there was none.
bool eraseValue(RegKey& key, std::string_view name);
// The values that are not erased, in order.
std::vector<const NamedValue*> liveValues(const RegKey& key);

// Strings as UTF-16LE (hex(1)/hex(2) values). Bytes that are not UTF-8 travel as U+DC80..U+DCFF
// so that any byte string comes back unchanged.
std::vector<uint8_t> toUtf16Le(std::string_view text);
std::string fromUtf16Le(const std::vector<uint8_t>& bytes);

}  // namespace platform::registry::detail

#include "bulkup/packaging/member_names.h"

#include "bulkup/packaging/upload_packaging.h"
#include "transfer-common/parameter_file.h"

namespace bulkup {
namespace {

std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// An extension longer than this is treated as part of the name when a name must be cut.
constexpr std::size_t kMaxKeptExtensionBytes = 20;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The escaped form, with "|" written as an entity too: it separates the two names of a line of
// "content.dat", so a name holding one would add a field.
std::string storedForm(std::string_view text) {
    std::string escaped = transfer::escapePath(text);
    for (std::size_t bar = escaped.find('|'); bar != std::string::npos; bar = escaped.find('|', bar))
        escaped.replace(bar, 1, "&#124;");
    return escaped;
}

std::size_t storedLength(std::string_view text) { return storedForm(text).size(); }

}  // namespace

bool isPlaceholder(std::string_view entry) { return entry == kEmptyMetadataPlaceholder; }

std::string_view lastPathPart(std::string_view entry) {
    const auto slash = entry.rfind('/');
    return slash == std::string_view::npos ? entry : entry.substr(slash + 1);
}

std::string storedMemberName(std::string_view memberName) { return storedForm(lowerAscii(memberName)); }

std::string cutToFit(std::string_view name, std::size_t room) {
    if (storedLength(name) <= room) return std::string(name);

    std::string_view base = name;
    std::string_view extension;
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        const std::string_view candidate = name.substr(dot);
        const std::size_t candidateLength = storedLength(candidate);
        if (candidateLength <= kMaxKeptExtensionBytes && candidateLength < room) {
            base = name.substr(0, dot);
            extension = candidate;
        }
    }
    std::size_t left = room - storedLength(extension);

    // Keep whole characters of the beginning: a cut never splits a UTF-8 sequence.
    std::string kept;
    std::size_t i = 0;
    while (i < base.size()) {
        std::size_t end = i + 1;
        while (end < base.size() && isUtf8Continuation(base[end])) ++end;
        const std::size_t length = storedLength(base.substr(i, end - i));
        if (length > left) break;
        left -= length;
        kept.append(base.substr(i, end - i));
        i = end;
    }
    kept.append(extension);
    return kept;
}

// An entry not yet named is compared in the form its name would take in the archive, so that a
// cut name, too, leaves the number to the earlier of two entries.
std::string MemberNamer::pathForm(const std::string& entry) {
    return lowerAscii(cutToFit(lastPathPart(entry), kMaxStoredNameBytes));
}

MemberNamer::MemberNamer(const std::vector<std::string>& pairedList) : list_(pairedList) {
    for (const std::string& entry : list_) ++currentForms_[pathForm(entry)];
}

bool MemberNamer::taken(const std::string& candidate) const {
    const std::string lowered = lowerAscii(candidate);
    return lowered == kIndexMemberName || currentForms_.count(lowered) != 0;
}

std::string MemberNamer::nameEntry(std::size_t index) {
    const std::string& entry = list_[index];
    const std::string ownForm = pathForm(entry);
    // The entry never clashes with itself.
    if (auto own = currentForms_.find(ownForm); own != currentForms_.end() && --own->second == 0) {
        currentForms_.erase(own);
    }

    const std::string_view name = isPlaceholder(entry) ? std::string_view(entry).substr(1) : lastPathPart(entry);
    std::string candidate = cutToFit(name, kMaxStoredNameBytes);
    for (unsigned long number = 1; taken(candidate); ++number) {
        const std::string suffix = std::to_string(number);
        candidate = cutToFit(name, kMaxStoredNameBytes - suffix.size()) + suffix;
    }
    ++currentForms_[lowerAscii(candidate)];
    return candidate;
}

}  // namespace bulkup

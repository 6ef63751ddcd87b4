// Member names of the upload archive: the last part of each entry's path, numbered when it would
// clash (ignoring case) with "content.dat" or with another entry of the paired list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bulkup {

inline constexpr const char* kIndexMemberName = "content.dat";
// The header's name field holds the stored form and its terminating NUL.
inline constexpr std::size_t kMaxStoredNameBytes = 99;

bool isPlaceholder(std::string_view entry);

// The part after the last "/" (the whole entry when there is none).
std::string_view lastPathPart(std::string_view entry);

// What a header and "content.dat" hold: lower case (ASCII letters only: names are bytes), then
// the escaped form of the parameter file, with "|" as "&#124;" as well.
std::string storedMemberName(std::string_view memberName);

// Names the entries of a paired list one after the other, in list order. An entry is compared
// with the member names of the entries before it and the paths of those after it, so of two
// files with the same name the earlier one gets the number.
//
// A name whose stored form would exceed the name field is cut: its beginning (whole UTF-8
// characters) and its extension are kept and the number, when one is needed, still ends it.
class MemberNamer {
public:
    explicit MemberNamer(const std::vector<std::string>& pairedList);

    // The member name of entry `index`; entries must be named in order, each once.
    std::string nameEntry(std::size_t index);

private:
    bool taken(const std::string& candidate) const;
    static std::string pathForm(const std::string& entry);

    const std::vector<std::string>& list_;
    // Lower-cased current form of every entry (member name before, last path part after).
    std::unordered_map<std::string, std::size_t> currentForms_;
};

// The longest form of `name` (or of its beginning and extension) whose stored form has at most
// `room` bytes.
std::string cutToFit(std::string_view name, std::size_t room);

}  // namespace bulkup

// The entries of the picker's two file lists: "name<TAB>size<TAB>date", as the lists show them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace pickers {

// "%4d bytes" up to 1023 bytes, "%4d kb" rounded up to whole KiB below 1 MiB, "%4d Mb" from there
// on, rounded up when the excess over whole MiB reaches 1 KiB. Sizes are taken whole (files of 4 GiB and more keep their size).
std::string sizeText(uint64_t size);
// The last-write time in UTC as day/month/year, two digits each ("05/03/24"); "Date error" when
// the time cannot be converted.
std::string dateText(std::time_t lastWrite);
std::string entryText(const std::string& name, uint64_t size, std::time_t lastWrite);

struct FileEntry {
    std::string name;  // the file name, kept apart: a name may itself hold a tab
    std::string text;  // what the list shows
};

// The files (not folders) of a folder, hidden ones included, in display order of their texts.
// An unreadable folder has none; entries that are neither regular files nor links to one (pipes,
// sockets, devices, broken links) are not offered for upload.
std::vector<FileEntry> listFolderFiles(const std::string& folder);

}  // namespace pickers

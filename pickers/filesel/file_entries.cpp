/*
 * Builds the text lines of the picker's file lists from each regular file's size and last-write
 * time. It also lists a folder's files, sorted by those texts with displayLess.
 */
#include "pickers/filesel/file_entries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "pickers/tree/folder_tree.h"

namespace pickers {

std::string sizeText(uint64_t size) {
    char text[48];
    // For example, 1024 bytes gives (1024+1023)/1024 = 1 kb and 1025 bytes gives 2 kb. 1048575
    // still falls in the kb branch, as 1024 kb.
    if (size <= 1023) std::snprintf(text, sizeof text, "%4" PRIu64 " bytes", size);
    else if (size <= 1048575) std::snprintf(text, sizeof text, "%4" PRIu64 " kb", (size + 1023) / 1024);
    else std::snprintf(text, sizeof text, "%4" PRIu64 " Mb", (size + 1047552) / 1048576);
    return text;
}

std::string dateText(std::time_t lastWrite) {
    std::tm utc{};
    if (!::gmtime_r(&lastWrite, &utc)) return "Date error";
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", utc.tm_mday, utc.tm_mon + 1, (utc.tm_year + 1900) % 100);
    return text;
}

std::string entryText(const std::string& name, uint64_t size, std::time_t lastWrite) {
    return name + "\t" + sizeText(size) + "\t" + dateText(lastWrite);
}

std::vector<FileEntry> listFolderFiles(const std::string& folder) {
    std::vector<FileEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // stat follows links, so a link to a regular file is kept. "." and "..", subfolders and
        // anything stat cannot reach are skipped.
        if (::stat(joinPath(folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        entries.push_back({name, entryText(name, static_cast<uint64_t>(st.st_size), st.st_mtime)});
    }
    ::closedir(dir);
    // stable_sort keeps the readdir order among entries whose texts compare equal.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileEntry& a, const FileEntry& b) { return displayLess(a.text, b.text); });
    return entries;
}

}  // namespace pickers

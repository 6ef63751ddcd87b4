/*
 * Implements the lazily listed folder tree. Items live in one vector indexed by id; build seeds
 * the root and drive items, and listSubfolders reads a folder from disk once, switching its data
 * from unlisted to listed. expand and openPath list one level beyond what is shown, so each
 * visible item knows whether it has children. driveOf maps an absolute path to the drive item
 * whose mount point holds it, and openPath then walks the rest component by component. Folder
 * names come from readdir, filtered and sorted by displayLess.
 */
#include "pickers/tree/folder_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace pickers {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Comparison ignores ASCII case, so "RECYCLER" and "Recycled" are both skipped.
bool isExcludedFolderName(std::string_view name) {
    static constexpr std::array<std::string_view, 3> kExcluded = {"recycler", "recycled", "system volume information"};
    return std::any_of(kExcluded.begin(), kExcluded.end(),
                       [&](std::string_view excluded) { return equalsIgnoringAsciiCase(name, excluded); });
}

// d_type spares a stat call when the file system fills it in; for unknown types and symbolic links
// the path is stat'ed, which follows the link, so a link to a folder counts as a folder and a
// dangling link does not.
bool isFolder(const std::string& folder, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat st {};
    return ::stat(joinPath(folder, entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// Example: "ab" sorts before "abc" as a folded prefix, and "Ab" before "ab" because folded bytes
// and lengths tie and the final byte comparison puts 'A' below 'a'. The byte tie-break makes this
// a strict total order, as std::sort needs.
bool displayLess(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::string joinPath(std::string_view parent, std::string_view name) {
    std::string path(parent);
    // A parent of "/" gives "/name" rather than "//name"; an empty parent also gives "/name".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::vector<std::string> listFolderNames(const std::string& folder, bool includeHidden) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!includeHidden && name.front() == '.') continue;
        if (isExcludedFolderName(name)) continue;
        if (isFolder(folder, entry)) names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return displayLess(a, b); });
    return names;
}

FolderTree::FolderTree(TreeOptions options) : options_(options) {}

// Ids are vector indexes handed out in insertion order; the parent must already exist, as its
// children list is indexed directly.
int FolderTree::addItem(int parent, std::string text, std::string path, int data) {
    TreeItem item;
    item.text = std::move(text);
    item.path = std::move(path);
    item.parent = parent;
    item.data = data;
    items_.push_back(std::move(item));
    const int id = static_cast<int>(items_.size() - 1);
    if (parent >= 0) items_[static_cast<size_t>(parent)].children.push_back(id);
    return id;
}

void FolderTree::build(const std::vector<Drive>& drives) {
    items_.clear();
    // The root is always the first item, so its id is kRoot (0); drive items get ids 1 to n in the
    // order given.
    addItem(-1, kRootItemText, "", kItemRoot);
    for (const Drive& drive : drives)
        addItem(kRoot, driveItemText(drive, options_.keepNetworkLabels), drive.mountPoint, kItemUnlisted);
}

void FolderTree::listSubfolders(int id) {
    // Only unlisted items are read, so the root and already listed folders are skipped and no
    // child is ever added twice.
    if (!valid(id) || items_[static_cast<size_t>(id)].data != kItemUnlisted) return;
    // Copied rather than referenced: addItem grows items_ and may reallocate it.
    const std::string folder = items_[static_cast<size_t>(id)].path;
    for (std::string& name : listFolderNames(folder, options_.showHiddenFolders)) {
        std::string path = joinPath(folder, name);
        addItem(id, std::move(name), std::move(path), kItemUnlisted);
    }
    items_[static_cast<size_t>(id)].data = kItemListed;
}

void FolderTree::expand(int id) {
    if (!valid(id)) return;
    // Copied: listing appends items and may move the vector that holds the children.
    const std::vector<int> children = items_[static_cast<size_t>(id)].children;
    for (int child : children) listSubfolders(child);
    items_[static_cast<size_t>(id)].expanded = true;
}

// An exact match anywhere beats an earlier case-folded one; among several case-folded matches the
// first in child order is kept.
int FolderTree::findChild(int parent, std::string_view name) const {
    if (!valid(parent)) return -1;
    int folded = -1;
    for (int child : item(parent).children) {
        if (item(child).text == name) return child;
        if (folded < 0 && equalsIgnoringAsciiCase(item(child).text, name)) folded = child;
    }
    return folded;
}

std::optional<FolderTree::DriveMatch> FolderTree::driveOf(std::string_view path) const {
    // Rejects relative paths and paths beginning with "//".
    if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) return std::nullopt;
    std::optional<DriveMatch> best;
    size_t bestLength = 0;
    // Before build there is no root item, and item(kRoot) would throw from at().
    if (items_.empty()) return best;
    for (int id : item(kRoot).children) {
        const std::string& mount = item(id).path;
        if (mount.empty()) continue;
        DriveMatch match;
        match.item = id;
        // The "/" mount holds every rooted path: for "/home/a" rest is "home/a" and separated is
        // true; for "/" itself rest is empty and separated is false.
        if (mount == "/") {
            match.rest = std::string(path.substr(1));
            match.separated = path.size() > 1;
        } else if (path == mount) {
            match.separated = false;
        } else if (path.size() > mount.size() && path.substr(0, mount.size()) == mount && path[mount.size()] == '/') {
            match.rest = std::string(path.substr(mount.size() + 1));
            match.separated = true;
        } else {
            continue;
        }
        // The longest mount wins: with "/" and "/media/usb" mounted, "/media/usb/x" maps to the
        // second with rest "x". Equal lengths keep the earlier drive.
        if (!best || mount.size() > bestLength) {
            best = match;
            bestLength = mount.size();
        }
    }
    return best;
}

// Lists the subfolders of each child of id before searching, so the match and its siblings show
// whether they expand. An empty component stops at id unmatched, so "a/" returns a's item with
// matchedAll false.
FolderTree::OpenResult FolderTree::openPath(int id, std::string_view relativePath) {
    const size_t slash = relativePath.find('/');
    const std::string_view component = relativePath.substr(0, slash);
    const std::vector<int> children = item(id).children;
    for (int child : children) listSubfolders(child);
    const int found = component.empty() ? -1 : findChild(id, component);
    if (found < 0) return {id, false};
    if (slash != std::string_view::npos) {
        // Recursion runs before expand(found), so each folder on the way is expanded from the
        // deepest upwards.
        OpenResult deeper = openPath(found, relativePath.substr(slash + 1));
        expand(found);
        return deeper;
    }
    // The last folder is not marked expanded, but its children are listed so each shows whether it
    // can be expanded.
    const std::vector<int> grandChildren = item(found).children;
    for (int child : grandChildren) listSubfolders(child);
    return {found, true};
}

}  // namespace pickers

// The drive and folder tree both pickers show: a root item, one item per drive below it, and
// folders listed lazily, once per item, when an item or its parent is expanded. Items are never
// removed, so an item's id (its index) stays valid for the life of the tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pickers/tree/drives.h"

namespace pickers {

// The item data of the tree: the root, a folder whose subfolders are not listed yet, a listed one.
inline constexpr int kItemUnlisted = 0;
inline constexpr int kItemListed = 1;
inline constexpr int kItemRoot = 2;

inline constexpr const char* kRootItemText = "My Computer";

struct TreeItem {
    std::string text;
    std::string path;  // the folder the item stands for; empty for the root
    int parent = -1;
    std::vector<int> children;
    int data = kItemUnlisted;
    bool expanded = false;
};

struct TreeOptions {
    bool showHiddenFolders = false;  // names starting with "." are hidden on Linux
    bool keepNetworkLabels = false;
};

class FolderTree {
public:
    static constexpr int kRoot = 0;

    FolderTree() = default;
    explicit FolderTree(TreeOptions options);

    // Starts over with the root item and one item per drive, in the order given.
    void build(const std::vector<Drive>& drives);

    const std::vector<TreeItem>& items() const { return items_; }
    const TreeItem& item(int id) const { return items_.at(static_cast<size_t>(id)); }
    bool valid(int id) const { return id >= 0 && static_cast<size_t>(id) < items_.size(); }

    // Adds the item's subfolders as children, once (data 0 -> 1); nothing for the root.
    void listSubfolders(int id);
    // Lists the subfolders of every child, so that each child shows whether it can be expanded,
    // and marks the item expanded.
    void expand(int id);

    // The child of `parent` named `name`: the exact name first, else one equal ignoring ASCII case.
    // -1 when none.
    int findChild(int parent, std::string_view name) const;

    // The drive whose mount point holds `path`: the longest mount point that is `path` itself or a
    // leading run of its folders. `rest` is what follows the mount point and its "/" separator;
    // `separated` tells whether the separator was there ("/media/usb/" yes, "/media/usb" no).
    struct DriveMatch {
        int item = -1;
        std::string rest;
        bool separated = false;
    };
    // Only a path that begins with a single "/" is rooted on a drive.
    std::optional<DriveMatch> driveOf(std::string_view path) const;

    // Opens a "/"-separated path below an item, folder by folder, listing as it goes. `item` is
    // the deepest item reached; `matchedAll` tells whether the last component was found too.
    struct OpenResult {
        int item = -1;
        bool matchedAll = false;
    };
    OpenResult openPath(int id, std::string_view relativePath);

private:
    int addItem(int parent, std::string text, std::string path, int data);

    TreeOptions options_;
    std::vector<TreeItem> items_;
};

// The subfolder names of a folder in display order; unreadable folders have none. "." and "..",
// and the recycle and volume-information folders are never listed; hidden ones only on request.
std::vector<std::string> listFolderNames(const std::string& folder, bool includeHidden);

// "parent/name" without doubling the "/" of the root folder.
std::string joinPath(std::string_view parent, std::string_view name);

// Display order of names: ignoring ASCII case, then by bytes.
bool displayLess(std::string_view a, std::string_view b);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace pickers

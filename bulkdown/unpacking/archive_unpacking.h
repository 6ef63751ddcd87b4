// The downloaded archive: decompressed from gzip (a plain tar passes through), then unpacked into
// the destination folder without overwriting what is already there. Both stream 512-byte pieces.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bulkdown {

// decompressArchive results.
inline constexpr int kDecompressed = 0;
inline constexpr int kDecompressMissingPath = -1;
inline constexpr int kDecompressFailed = -2;  // output not created or not written, input unreadable

// unpackArchive results below zero (zero or more is the number of entries unpacked).
inline constexpr int kUnpackArchiveUnreadable = -1;
inline constexpr int kUnpackOutputFailed = -2;
inline constexpr int kUnpackMissingPath = -3;
inline constexpr int kUnpackNoMemory = -4;
inline constexpr int kUnpackEmptyName = -5;

// Copies the gzip file's content into output. A truncated gzip stream gives what it holds (the
// unpacker then keeps the last entry in its partial state); damaged compressed data fails.
int decompressArchive(const std::string& compressed, const std::string& output);

// Told about a file written under a numbered name (the message made from the template).
using ClashNotice = std::function<void(const std::string& message)>;

// Unpacks every file entry into destinationFolder as one flat file (see flattenedName). GNU long
// names and pax "path" records name the entry that follows them; folder entries create nothing;
// links and devices are skipped with a line in the diagnostic log. An entry cut short by the end
// of the archive is removed and gives kUnpackOutputFailed. With
// renameOnClash an existing file is never replaced: the entry gets the first free "name(n).ext",
// and when a template is given the user is told in an information message box. Without it an
// existing file is replaced (never written through). `names` receives the entries' names as they
// stand in the headers, in archive order.
int unpackArchive(const std::string& archive, const std::string& destinationFolder, std::vector<std::string>& names,
                  bool renameOnClash, const char* messageTemplate);
// The same, with the message handed to `notice` instead of a message box.
int unpackArchive(const std::string& archive, const std::string& destinationFolder, std::vector<std::string>& names,
                  bool renameOnClash, const char* messageTemplate, const ClashNotice& notice);

// The file name an entry gets in the destination folder: "\", "/", ":", "*", "?", double quote,
// "<", ">" and "|" become "_", so folder paths are flattened into the name; a name that would
// still mean the folder itself or its parent ("." or "..") has its dots replaced by "_" as well.
std::string flattenedName(std::string_view archivedName);

// A name as it may be shown on a terminal or in a log: control bytes (below 0x20, and 0x7F) become
// "\xNN", so that no name can move the cursor or change what was printed before it.
std::string printableName(std::string_view name);

// "base(n).ext", or "name(n)" when the name has no ".".
std::string numberedName(std::string_view name, int number);

// The clash message: the template's first "%s" takes the archived name, the second the new
// path, "%%" gives "%"; anything else is copied as it stands.
std::string formatClashMessage(std::string_view messageTemplate, std::string_view archivedName,
                               std::string_view newPath);

}  // namespace bulkdown

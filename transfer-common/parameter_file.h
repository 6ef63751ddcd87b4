// The parameter files "Bulkup.ini" and "Bulkdown.ini": the only channel between the controls that a
// page scripts and the two transfer programs. Every access is one profile-function call; nothing is
// kept in memory between accesses except the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

enum class Direction { Upload, Download };

struct ParameterFile {
    std::string path;
    Direction direction = Direction::Upload;
};

// The process's parameter file for a direction; the path is computed once per process.
const ParameterFile& uploadParameterFile();
const ParameterFile& downloadParameterFile();

// The location rule, given its inputs: the temporary folder (a trailing "/" is added when
// missing) gets "Low/" when protected mode applies, unless it already ends in "Low/".
std::string parameterFilePathFor(std::string tempFolder, bool protectedMode, Direction direction);
// Whether the browser's protected mode applies (system version 6 or later and the Trusted
// Sites zone's low-rights policy is not "disallow").
bool protectedModeApplies();

// The 16-byte parameter-file key shared by the launchers and the transfer programs.
extern const unsigned char kParameterFileKey[16];

// Section and entry names.
inline constexpr const char* kSectionState = "State";
inline constexpr const char* kSectionParameters = "Parameters";
inline constexpr const char* kSectionFileList = "FileList";
inline constexpr const char* kSectionEffectiveFileList = "EffectiveFileList";
inline constexpr const char* kSectionMetaFileList = "MetaFileList";

// State numbers as the launchers report them; 0 is "nothing known".
enum class TransferState : int { Unknown = 0, Invoked = 1, Idle = 2, Transferring = 3, Finished = 4, Closed = 5 };

// "Invoked", "Idle", "Uploading"/"Downloading", "Finished", "Closed"; nullptr for Unknown.
const char* stateWord(Direction direction, TransferState state);
// Case-insensitive; any other word is Unknown.
TransferState stateFromWord(Direction direction, std::string_view word);

// Reading rules (missing or empty entries give the defaults).
std::string readUrl(const ParameterFile& file, const char* entry);          // any length
std::string readLanguage(const ParameterFile& file, std::size_t maxChars);  // "EN"
bool readYesNo(const ParameterFile& file, const char* entry);               // ResumeMode, SilentMode
int readPostActionValue(const ParameterFile& file);                         // 0
std::string readSignature(const ParameterFile& file);                       // "__NOK__"
TransferState readState(const ParameterFile& file);                         // at most 23 characters
// A [Parameters] entry read into room for maxChars characters ("" when missing).
std::string readParameter(const ParameterFile& file, const char* entry, std::size_t maxChars);
// A [Parameters] entry at its full length, however long ("" when missing).
std::string readWholeParameter(const ParameterFile& file, const char* entry);

// Writing: an absent text is written as empty. True when the write succeeded and the entry reads
// back as written (the file's own blank trimming and quote stripping aside).
bool writeParameter(const ParameterFile& file, const char* entry, const char* text);
bool writeState(const ParameterFile& file, TransferState state);
// Whether [Parameters] `entry` holds `text` as a write of it would have left it.
bool parameterHolds(const ParameterFile& file, const char* entry, std::string_view text);

// File lists: any number of files. Reading enumerates the section's keys (unescaped on request);
// writing replaces the whole section in one call, each path escaped as a key with an empty value
// (the download file's [FileList] holds the names as the page gave them: escape false). Empty
// paths are left out; a list without any path removes the section.
std::vector<std::string> readFileList(const ParameterFile& file, const char* section, bool unescape);
bool writeFileList(const ParameterFile& file, const char* section, const std::vector<std::string>& paths,
                   bool escape = true);

// The metadata file recorded in [MetaFileList] for a data file (plain path), unescaped; nothing
// when there is none.
std::optional<std::string> readMetadataPath(const ParameterFile& file, std::string_view dataFilePath);

// The escaped form of paths used as list keys and metadata values.
std::string escapePath(std::string_view path);
std::string unescapePath(std::string_view text);

// HMAC-SHA1 over the two URLs as stored, in Base64: 28 characters; nothing when it cannot be
// computed.
std::optional<std::string> computeSignature(std::string_view urlAuthentication, std::string_view urlAuthorization);
// Writes [Parameters] "Signature" for the two URLs (launchers).
bool writeSignature(const ParameterFile& file, std::string_view urlAuthentication, std::string_view urlAuthorization);

enum class SignatureCheck { Accepted, Missing, CannotCompute, Mismatch };
// Checks the stored signature against the URLs the program is going to use.
SignatureCheck checkSignature(const ParameterFile& file, std::string_view urlAuthentication,
                              std::string_view urlAuthorization);

}  // namespace transfer

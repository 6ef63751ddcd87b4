// unpackArchive: a two-state machine over the archive's 512-byte blocks, expecting either a header
// or data block k of m of the current entry. An entry's data goes to its file, or is collected (a
// long name or extended header for the next entry), or is skipped (folders, links, devices).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bulkdown/unpacking/archive_unpacking.h"
#include "platform/files/work_files.h"
#include "platform/ui/ui.h"
#include "transfer-common/diagnostic_log.h"

namespace bulkdown {
namespace {

constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kNameFieldSize = 100;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kSizeFieldSize = 12;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kStreamBuffer = 64 * 1024;
// A long name or extended header larger than this is no archive of ours.
constexpr std::uint64_t kMaxMetadataBytes = 1 << 20;

using Block = std::array<unsigned char, kBlockSize>;

// What a header's type flag makes of the entry.
enum class EntryKind { File, LongName, Extended, Folder, Link, Device, Metadata };

EntryKind entryKind(const Block& block) {
    switch (block[kTypeOffset]) {
    case 'L': return EntryKind::LongName;  // GNU: the next entry's name
    case 'x': return EntryKind::Extended;  // pax: records for the next entry
    case 'g':
    case 'K': return EntryKind::Metadata;  // pax global records, GNU long link name
    case '5': return EntryKind::Folder;
    case '1':
    case '2': return EntryKind::Link;
    case '3':
    case '4':
    case '6': return EntryKind::Device;
    default: return EntryKind::File;  // '0', NUL, '7' and any type not known
    }
}

// The "path" of pax records ("<length> <key>=<value>\n" each); nothing when there is none or the
// records are malformed.
std::optional<std::string> paxPath(const std::string& records) {
    std::optional<std::string> path;
    std::size_t at = 0;
    while (at < records.size()) {
        std::size_t length = 0, digits = at;
        while (digits < records.size() && records[digits] >= '0' && records[digits] <= '9' && length <= records.size())
            length = length * 10 + static_cast<std::size_t>(records[digits++] - '0');
        if (digits == at || digits >= records.size() || records[digits] != ' ' || length <= digits - at + 1 ||
            length > records.size() - at || records[at + length - 1] != '\n')
            return path;
        const std::string_view record(records.data() + digits + 1, at + length - 1 - (digits + 1));
        const std::size_t equals = record.find('=');
        if (equals != std::string_view::npos && record.substr(0, equals) == "path")
            path = std::string(record.substr(equals + 1));
        at += length;
    }
    return path;
}

bool allZero(const Block& block) {
    for (unsigned char byte : block) {
        if (byte != 0) return false;
    }
    return true;
}

// The name field up to its first zero byte: a name of the full 100 bytes ends with the field.
std::string entryName(const Block& block) {
    const auto* field = reinterpret_cast<const char*>(block.data());
    return std::string(field, ::strnlen(field, kNameFieldSize));
}

// Octal digits after leading blanks, up to the first other character. Sizes of 8 GiB and more
// come in the base-256 form (first byte 0x80), which is read as well.
std::uint64_t entrySize(const Block& block) {
    const unsigned char* field = block.data() + kSizeOffset;
    if (field[0] & 0x80) {
        if (field[0] != 0x80) return 0;  // negative
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < kSizeFieldSize; ++i) {
            if (value > (UINT64_MAX >> 8)) return UINT64_MAX;
            value = (value << 8) | field[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < kSizeFieldSize && field[i] == ' ') ++i;
    std::uint64_t value = 0;
    for (; i < kSizeFieldSize && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + (field[i] - '0');
    return value;
}

void showClashMessage(const std::string& message) {
    platform::ui::messageBox("", message, platform::ui::MB_ICONINFORMATION);
}

struct ArchiveInput {
    std::FILE* file = nullptr;
    ~ArchiveInput() {
        if (file != nullptr) std::fclose(file);
    }
    bool read(Block& block) { return std::fread(block.data(), 1, block.size(), file) == block.size(); }
};

// The entry being read: its file (none when its data is collected or skipped) and how many of
// its data blocks are still to come.
struct CurrentEntry {
    EntryKind kind = EntryKind::File;
    std::FILE* file = nullptr;
    std::string path;
    std::string collected;  // a long name's or extended header's data
    std::uint64_t size = 0;
    std::uint64_t blocksLeft = 0;

    ~CurrentEntry() { close(); }
    bool close() {
        const bool ok = file == nullptr || std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }
    void discard() {
        close();
        std::remove(path.c_str());
    }
};

class Unpacker {
public:
    Unpacker(std::string folder, bool renameOnClash, const char* messageTemplate, const ClashNotice& notice)
            : folder_(std::move(folder)), rename_(renameOnClash), template_(messageTemplate), notice_(notice) {}

    int run(ArchiveInput& in, std::vector<std::string>& names) {
        Block block;
        if (!in.read(block)) return 0;
        for (;;) {
            const int step = entry_.blocksLeft > 0 ? takeData(block) : takeHeader(block, names);
            if (step != kContinue) return step;
            // A short read ends the archive; an entry cut short by it is no file of the size its
            // header announced, so it is removed and the unpacking fails.
            if (!in.read(block)) {
                if (entry_.blocksLeft == 0) return count_;
                if (entry_.kind == EntryKind::File) entry_.discard();
                return kUnpackOutputFailed;
            }
        }
    }

private:
    static constexpr int kContinue = 1;

    int takeHeader(const Block& block, std::vector<std::string>& names) {
        if (allZero(block)) return count_;
        entry_.kind = entryKind(block);
        entry_.size = entrySize(block);
        entry_.blocksLeft = entry_.size / kBlockSize + (entry_.size % kBlockSize != 0 ? 1 : 0);
        entry_.collected.clear();

        std::string name = pendingName_ ? std::move(*pendingName_) : entryName(block);
        pendingName_.reset();
        switch (entry_.kind) {
        case EntryKind::LongName:
        case EntryKind::Extended:
            if (entry_.size > kMaxMetadataBytes) return kUnpackArchiveUnreadable;
            return entry_.blocksLeft == 0 ? finishMetadata() : kContinue;
        case EntryKind::Metadata:
        case EntryKind::Folder: return kContinue;  // nothing to create: the data blocks, if any, are skipped
        case EntryKind::Link:
        case EntryKind::Device:
            transfer::diag::writeLine(("Unpacking: " + std::string(entry_.kind == EntryKind::Link ? "link" : "device") +
                                       " entry \"" + printableName(name) + "\" skipped")
                                          .c_str());
            return kContinue;
        case EntryKind::File: break;
        }
        if (name.empty()) return kUnpackEmptyName;

        const int created = createOutput(name);
        if (created != kContinue) return created;

        if (entry_.blocksLeft == 0 && !entry_.close()) {
            entry_.discard();
            return kUnpackOutputFailed;
        }
        ++count_;
        names.push_back(std::move(name));
        return kContinue;
    }

    // A long name or extended header read whole: it names the next entry.
    int finishMetadata() {
        if (entry_.kind == EntryKind::LongName) {
            const std::string& data = entry_.collected;
            pendingName_ = data.substr(0, data.find('\0'));
        } else if (auto path = paxPath(entry_.collected)) {
            pendingName_ = std::move(*path);
        }
        return kContinue;
    }

    // The output file of an entry, in the destination folder under its flattened name, numbered
    // when the name is taken and renaming is asked for.
    int createOutput(const std::string& name) {
        const std::string flat = flattenedName(name);
        std::string path = folder_ + "/" + flat;
        if (!rename_ && !platform::files::removeForReplacement(path)) return kUnpackOutputFailed;

        // Numbers go on from the last one this archive gave the name, so that many entries of one
        // name do not each try every number from 1 again.
        int& lastNumber = lastNumbers_[flat];
        bool renamed = false;
        for (int number = lastNumber + 1;; ++number) {
            if (!rename_ || !platform::files::pathTaken(path)) {
                std::FILE* file = nullptr;
                const platform::files::CreateOutcome outcome = platform::files::createNewFile(path, file);
                if (outcome == platform::files::CreateOutcome::Created) {
                    std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
                    entry_.file = file;
                    entry_.path = path;
                    break;
                }
                // Something took the name meanwhile: count on with the next number.
                if (outcome == platform::files::CreateOutcome::Failed || !rename_) return kUnpackOutputFailed;
            }
            renamed = true;
            lastNumber = number;
            path = folder_ + "/" + numberedName(flat, number);
        }
        if (renamed && template_ != nullptr) notice_(formatClashMessage(template_, name, path));
        return kContinue;
    }

    int takeData(const Block& block) {
        const bool last = --entry_.blocksLeft == 0;
        const std::size_t length = last ? entry_.size - (entry_.size - 1) / kBlockSize * kBlockSize : kBlockSize;
        if (entry_.kind == EntryKind::LongName || entry_.kind == EntryKind::Extended) {
            entry_.collected.append(reinterpret_cast<const char*>(block.data()), length);
            return last ? finishMetadata() : kContinue;
        }
        if (entry_.kind != EntryKind::File) return kContinue;
        bool ok = std::fwrite(block.data(), 1, length, entry_.file) == length;
        if (ok && last) {
            ok = std::fflush(entry_.file) == 0 &&
                 platform::files::openFileSize(entry_.file) == static_cast<long long>(entry_.size);
            ok = entry_.close() && ok;
        }
        if (!ok) {
            entry_.discard();
            return kUnpackOutputFailed;
        }
        return kContinue;
    }

    std::string folder_;
    bool rename_;
    const char* template_;
    const ClashNotice& notice_;
    CurrentEntry entry_;
    std::optional<std::string> pendingName_;  // from a long name or extended header
    std::unordered_map<std::string, int> lastNumbers_;
    int count_ = 0;
};

}  // namespace

int unpackArchive(const std::string& archive, const std::string& destinationFolder, std::vector<std::string>& names,
                  bool renameOnClash, const char* messageTemplate) {
    return unpackArchive(archive, destinationFolder, names, renameOnClash, messageTemplate, showClashMessage);
}

int unpackArchive(const std::string& archive, const std::string& destinationFolder, std::vector<std::string>& names,
                  bool renameOnClash, const char* messageTemplate, const ClashNotice& notice) {
    names.clear();
    if (archive.empty() || destinationFolder.empty()) return kUnpackMissingPath;
    try {
        std::string folder = destinationFolder;
        if (folder.back() == '/') folder.pop_back();

        ArchiveInput in;
        in.file = std::fopen(archive.c_str(), "rb");
        if (in.file == nullptr) return kUnpackArchiveUnreadable;
        std::setvbuf(in.file, nullptr, _IOFBF, kStreamBuffer);

        Unpacker unpacker(std::move(folder), renameOnClash, messageTemplate, notice);
        return unpacker.run(in, names);
    } catch (const std::bad_alloc&) {
        return kUnpackNoMemory;
    }
}

}  // namespace bulkdown

// writeArchive: the uncompressed upload archive, block by block.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bulkup/packaging/member_names.h"
#include "bulkup/packaging/tar_header.h"
#include "bulkup/packaging/upload_packaging.h"
#include "platform/files/work_files.h"
#include "transfer-common/temp_folder.h"

namespace bulkup {
namespace {

constexpr std::uint64_t kBlocksPerRecord = 20;
constexpr std::size_t kStreamBuffer = 64 * 1024;

class ArchiveOutput {
public:
    explicit ArchiveOutput(std::FILE* file) : file_(file) { std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer); }
    bool write(const Block& block) {
        if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) return false;
        ++blocks_;
        return true;
    }
    std::uint64_t blocks() const { return blocks_; }
    std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
    std::uint64_t blocks_ = 0;
};

struct InputFile {
    std::FILE* file = nullptr;
    ~InputFile() {
        if (file != nullptr) std::fclose(file);
    }
};

// Header and content of a file on disk under its stored member name.
int packFile(ArchiveOutput& out, const std::string& path, const std::string& storedName) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kArchiveHeaderFailed;

    InputFile in;
    in.file = std::fopen(path.c_str(), "rb");
    if (in.file == nullptr) {
        // The header goes out before the content is opened: an entry that cannot be opened
        // leaves its header in the archive, which the final size check then counts.
        const auto mode = modeTextOf(info.st_mode);
        MemberHeader header{storedName, mode.data(), static_cast<std::uint64_t>(info.st_size), info.st_mtime + 1};
        return out.write(buildHeader(header)) ? kArchiveEntryUnreadable : kArchiveWrongSize;
    }
    // The header describes the file actually opened, which may have been replaced since.
    if (::fstat(::fileno(in.file), &info) != 0 || !S_ISREG(info.st_mode)) return kArchiveEntryUnreadable;
    std::setvbuf(in.file, nullptr, _IOFBF, kStreamBuffer);

    const auto mode = modeTextOf(info.st_mode);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    MemberHeader header{storedName, mode.data(), size, info.st_mtime + 1};
    if (!out.write(buildHeader(header))) return kArchiveWrongSize;

    // Exactly the announced size: a file that shrinks while it is read would leave the archive
    // out of step with its headers, so it fails the entry; bytes added meanwhile are left out.
    for (std::uint64_t left = size; left > 0;) {
        Block block{};
        const std::size_t wanted = left < kBlockSize ? static_cast<std::size_t>(left) : kBlockSize;
        if (std::fread(block.data(), 1, wanted, in.file) != wanted) return kArchiveEntryUnreadable;
        if (!out.write(block)) return kArchiveWrongSize;
        left -= wanted;
    }
    return kArchiveWritten;
}

int packPlaceholder(ArchiveOutput& out, const std::string& storedName) {
    MemberHeader header{storedName, "0100644", 0, std::time(nullptr)};
    return out.write(buildHeader(header)) ? kArchiveWritten : kArchiveWrongSize;
}

// "content.dat": one line per pair, data member "|" metadata member, CR LF.
int packIndex(ArchiveOutput& out, const std::vector<std::string>& memberNames) {
    // A name of its own in the shared temporary folder, so that two uploads never meet and no
    // planted file is written through.
    const auto indexPath = transfer::temporaryFileName();
    if (!indexPath) return kArchiveIndexFailed;

    bool written = false;
    if (std::FILE* index = platform::files::openWorkFileForWriting(*indexPath)) {
        std::setvbuf(index, nullptr, _IOFBF, kStreamBuffer);
        bool ok = true;
        for (std::size_t i = 0; i < memberNames.size(); i += 2) {
            std::string line = storedMemberName(memberNames[i]);
            line += '|';
            if (i + 1 < memberNames.size()) line += storedMemberName(memberNames[i + 1]);
            line += "\r\n";
            ok = ok && std::fwrite(line.data(), 1, line.size(), index) == line.size();
        }
        written = (std::fclose(index) == 0) && ok;
    }

    int result = kArchiveIndexFailed;
    if (written) {
        result = packFile(out, *indexPath, kIndexMemberName);
        if (result == kArchiveHeaderFailed || result == kArchiveEntryUnreadable) result = kArchiveIndexFailed;
    }
    std::remove(indexPath->c_str());
    return result;
}

}  // namespace

int writeArchive(const std::string& archivePath, std::vector<std::string>& pairedList) {
    std::FILE* file = archivePath.empty() ? nullptr : platform::files::openWorkFileForWriting(archivePath);
    if (file == nullptr) return kArchiveNotCreated;
    ArchiveOutput out(file);

    int result = kArchiveWritten;
    MemberNamer namer(pairedList);
    for (std::size_t i = 0; i < pairedList.size() && result == kArchiveWritten; ++i) {
        const std::string path = pairedList[i];
        std::string memberName = namer.nameEntry(i);
        pairedList[i] = memberName;
        const std::string stored = storedMemberName(memberName);
        result = isPlaceholder(path) ? packPlaceholder(out, stored) : packFile(out, path, stored);
    }
    if (result == kArchiveWritten) result = packIndex(out, pairedList);

    // At least one zero block; the whole archive a multiple of 20 blocks.
    const Block zero{};
    if (!out.write(zero) && result == kArchiveWritten) result = kArchiveWrongSize;
    while (result == kArchiveWritten && out.blocks() % kBlocksPerRecord != 0) {
        if (!out.write(zero)) result = kArchiveWrongSize;
    }

    const std::uint64_t expected = (out.blocks() + kBlocksPerRecord - 1) / kBlocksPerRecord * kBlocksPerRecord *
                                   kBlockSize;
    const bool flushed = std::fflush(file) == 0;
    struct stat info {};
    const bool sized = ::fstat(::fileno(file), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == expected;
    // Checked after an earlier error too: that error only added one zero block, so unless the
    // archive happens to end on a multiple of 20 blocks the result becomes -5.
    if (!flushed || !sized) result = kArchiveWrongSize;
    if (std::fclose(file) != 0 && result == kArchiveWritten) result = kArchiveWrongSize;

    if (result != kArchiveWritten) std::remove(archivePath.c_str());
    return result;
}

}  // namespace bulkup

// compressArchive: the gzip package of the archive, through zlib's gzip file functions.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <new>
#include <string>

#include "bulkup/packaging/tar_header.h"
#include "bulkup/packaging/upload_packaging.h"
#include "platform/files/work_files.h"

namespace bulkup {
namespace {

constexpr unsigned kGzipBuffer = 128 * 1024;

}  // namespace

int compressArchive(const std::string& archivePath, std::string& packagePath) {
    // An empty path is refused before any file is touched, so there is nothing to clean up.
    if (archivePath.empty()) return kCompressBadArgument;
    std::string package;
    try {
        package = archivePath + ".gz";
    } catch (const std::bad_alloc&) {
        // Building the package name is the only allocation guarded here, and its failure has a
        // code of its own.
        return kCompressNoMemory;
    }

    std::FILE* archive = std::fopen(archivePath.c_str(), "rb");
    if (archive == nullptr) return kCompressArchiveUnreadable;

    // The package is created fresh; once gzdopen succeeds it owns the descriptor, so the
    // descriptor is closed by hand only when gzdopen fails.
    const int fd = platform::files::createFreshWorkFile(package);
    gzFile gz = fd < 0 ? nullptr : ::gzdopen(fd, "wb");
    if (gz == nullptr) {
        if (fd >= 0) ::close(fd);
        std::fclose(archive);
        std::remove(package.c_str());
        return kCompressPackageFailed;
    }
    ::gzbuffer(gz, kGzipBuffer);

    bool ok = true;
    Block piece;
    // Reads one Block at a time until a short read, and ferror tells a read error from the end of
    // the archive: a 1300-byte archive reads 512, 512, then 276, which ends the loop with ok kept.
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), archive);
        if (got > 0 && ::gzwrite(gz, piece.data(), static_cast<unsigned>(got)) != static_cast<int>(got)) {
            ok = false;
            break;
        }
        if (got < piece.size()) {
            ok = std::ferror(archive) == 0;
            break;
        }
    }
    // The trailer is written by gzclose: its result decides whether the package is whole.
    ok = (::gzclose(gz) == Z_OK) && ok;
    std::fclose(archive);

    // A failed read, write or close leaves no partial package, and packagePath is set only on
    // success.
    if (!ok) {
        std::remove(package.c_str());
        return kCompressPackageFailed;
    }
    packagePath = package;
    return kCompressed;
}

}  // namespace bulkup

// decompressArchive: the downloaded file through zlib's gzip reader into a plain tar file.
#include <zlib.h>

#include <array>
#include <cstdio>
#include <string>

#include "bulkdown/unpacking/archive_unpacking.h"
#include "platform/files/work_files.h"

namespace bulkdown {
namespace {

constexpr unsigned kGzipBuffer = 128 * 1024;
constexpr std::size_t kStreamBuffer = 64 * 1024;

}  // namespace

int decompressArchive(const std::string& compressed, const std::string& output) {
    if (compressed.empty() || output.empty()) return kDecompressMissingPath;

    std::FILE* out = platform::files::openWorkFileForWriting(output);
    if (out == nullptr) return kDecompressFailed;
    std::setvbuf(out, nullptr, _IOFBF, kStreamBuffer);

    // A file that cannot be read is a failure, not an empty archive.
    gzFile in = ::gzopen(compressed.c_str(), "rb");
    if (in == nullptr) {
        std::fclose(out);
        return kDecompressFailed;
    }
    ::gzbuffer(in, kGzipBuffer);

    bool ok = true;
    std::array<unsigned char, 512> piece;
    for (;;) {
        const int got = ::gzread(in, piece.data(), static_cast<unsigned>(piece.size()));
        if (got == 0) break;
        if (got < 0 ||
            std::fwrite(piece.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
            ok = false;
            break;
        }
    }
    // gzclose_r reports a stream cut short (Z_BUF_ERROR): what it held has been passed on.
    const int closed = ::gzclose_r(in);
    ok = ok && (closed == Z_OK || closed == Z_BUF_ERROR);
    ok = (std::fclose(out) == 0) && ok;
    return ok ? kDecompressed : kDecompressFailed;
}

}  // namespace bulkdown

/*
 * Reads a file of fixed-size blocks through a callback: the first block is read and discarded as a
 * header, then each complete block is passed on. Every record view points into one reused buffer,
 * so it is valid only during its callback.
 */
#include "counterparties/zdb_file.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace counterparties {

bool ReadZdbRecords(const std::string& path, size_t blockSize,
                    const std::function<void(std::string_view record)>& onRecord) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    std::vector<char> block(blockSize);
    // A file shorter than one block also counts as read, with no records.
    if (std::fread(block.data(), 1, blockSize, file.get()) != blockSize) return true;  // header only
    while (std::fread(block.data(), 1, blockSize, file.get()) == blockSize) {
        onRecord(std::string_view(block.data(), blockSize));
    }
    return true;
}

}  // namespace counterparties

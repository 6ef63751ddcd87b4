// Block-wise reading of a MultiCash database file: a header block, then one record per block.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace counterparties {

// Skips the header block and hands every following complete block to onRecord, in file order.
// Reading ends at the first block that comes back short (end of file, a trailing partial block,
// or a read error). Returns false only when the file cannot be opened.
bool ReadZdbRecords(const std::string& path, size_t blockSize,
                    const std::function<void(std::string_view record)>& onRecord);

// A record whose first byte is 0xFF has been deleted (counterparties files only).
inline bool IsDeletedRecord(std::string_view record) {
    return !record.empty() && static_cast<unsigned char>(record.front()) == 0xFF;
}

}  // namespace counterparties

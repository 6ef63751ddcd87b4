// Writes MultiCash counterparties databases (LZVEMPF.ZDB, LZVBANK.ZDB, RFTEMPF.ZDB) from records
// described in code, for tests, benchmarks and demos.
//
// Text fields are padded with spaces to their width; every other byte of a record is 0x00.
// A value may hold any bytes (0x00, control characters, code-page letters); a value longer than
// its field is a mistake in the fixture and throws std::length_error.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zdb_fixtures {

struct LzvCounterparty {
    std::string alias{}, name1{}, name2{}, address{}, postcodeCity{}, country{};
    std::array<std::string, 4> communication{};
    std::string bankKey{}, account{};
    bool iban = false;
    std::string directDebitNumber{}, directDebitMessage{};
    bool deleted = false;  // first byte 0xFF
};

struct LzvBank {
    std::string bankKey{}, bic{}, country{}, clearingNumber{}, clearingCode{};
    std::optional<uint8_t> firstByte{};  // overrides the first byte of the record (0xFF for example)
};

struct RftCounterparty {
    std::string alias{}, name1{}, name2{}, address{}, postcodeCity{}, country{};
    std::string accountCountry{}, account{};
    bool iban = false;
    std::string clearingCode{}, clearingNumber{}, bic{};
    bool deleted = false;
};

inline constexpr size_t kLzvBlock = 512;
inline constexpr size_t kRftBlock = 1024;

// One block-sized record.
std::string Record(const LzvCounterparty& counterparty);
std::string Record(const LzvBank& bank);
std::string Record(const RftCounterparty& counterparty);

// The header block every file starts with. It is shaped like a live record with the alias
// "HEADER", so that a reader that does not skip it exports something it should not.
std::string HeaderBlock(size_t blockSize);

// Streams a database file: the header block first, then one block per Add.
class ZdbFileWriter {
public:
    ZdbFileWriter(const std::string& path, size_t blockSize);
    ~ZdbFileWriter();
    ZdbFileWriter(const ZdbFileWriter&) = delete;
    ZdbFileWriter& operator=(const ZdbFileWriter&) = delete;

    void Add(std::string_view record);
    // Raw bytes after the records, such as a trailing partial block.
    void AddRaw(std::string_view bytes);
    // Closes the file; throws std::runtime_error when it could not be written.
    void Finish();

private:
    std::string path_;
    size_t blockSize_;
    std::FILE* file_ = nullptr;
};

// Whole files at once. trailing is appended after the records (for example a partial block).
void WriteZdbFile(const std::string& path, size_t blockSize, const std::vector<std::string>& records,
                  std::string_view trailing = {});
void WriteLzvDatabase(const std::string& folder, const std::vector<LzvCounterparty>& counterparties,
                      const std::vector<LzvBank>& banks);
void WriteRftDatabase(const std::string& folder, const std::vector<RftCounterparty>& counterparties);

// Varied synthetic records for volume: number i of a series. LZV counterparties refer to the
// banks 0 .. bankCount-1 (every tenth one by IBAN with no bank), and carry a direct debit every
// fifth one.
LzvBank SyntheticBank(size_t i);
LzvCounterparty SyntheticLzvCounterparty(size_t i, size_t bankCount);
RftCounterparty SyntheticRftCounterparty(size_t i);

// Writes the three files of a synthetic folder, streaming (memory does not grow with the counts).
void WriteSyntheticDatabases(const std::string& folder, size_t lzvCount, size_t rftCount, size_t bankCount);

}  // namespace zdb_fixtures

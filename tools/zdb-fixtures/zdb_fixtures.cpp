/*
 * Builds fixed-size binary records in the LZV counterparty, LZV bank and RFT counterparty layouts,
 * and streams them into database files behind a header block. RecordBuilder starts each record as
 * zero bytes and writes space-padded text and one-byte flags at fixed offsets; the Record
 * overloads place struct fields at those offsets. ZdbFileWriter writes the header when it opens a
 * file and then one block per Add, and Finish must close the file so that write errors show up.
 * The Synthetic functions derive varied records from an index, and WriteSyntheticDatabases streams
 * them into the three files.
 */
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <iterator>
#include <stdexcept>

namespace zdb_fixtures {
namespace {

// Keeps one record in a byte string whose length never changes, because every write replaces
// exactly as many bytes as it covers.
class RecordBuilder {
public:
    explicit RecordBuilder(size_t size) : bytes_(size, '\0') {}

    void text(size_t offset, size_t width, std::string_view value) {
        if (value.size() > width) {
            throw std::length_error("fixture value \"" + std::string(value) + "\" is wider than its field");
        }
        // Pads the value with spaces to exactly width bytes, so the replaced range and the new
        // text are the same length; text(0, 10, "L3") stores "L3" and then eight spaces.
        bytes_.replace(offset, width, std::string(value).append(width - value.size(), ' '));
    }
    void flag(size_t offset, bool set) { bytes_[offset] = set ? '\x01' : '\0'; }
    // Overwrites byte 0, which is also the first byte of the alias or bank key, so callers apply
    // it after the text at offset 0.
    void first(uint8_t value) { bytes_[0] = static_cast<char>(value); }
    // Moves the bytes out and leaves the builder empty; call it once, last.
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

}  // namespace

// Bytes outside every field, such as 337 to 356 and 358 to 367, stay 0x00.
std::string Record(const LzvCounterparty& c) {
    RecordBuilder r(kLzvBlock);
    r.text(0, 10, c.alias);
    r.text(10, 35, c.name1);
    r.text(45, 35, c.name2);
    r.text(80, 35, c.address);
    r.text(115, 35, c.postcodeCity);
    r.text(150, 2, c.country);
    r.text(152, 35, c.communication[0]);
    r.text(187, 35, c.communication[1]);
    r.text(222, 35, c.communication[2]);
    r.text(257, 35, c.communication[3]);
    r.text(292, 10, c.bankKey);
    r.text(302, 35, c.account);
    r.flag(357, c.iban);
    r.text(368, 16, c.directDebitNumber);
    r.text(384, 35, c.directDebitMessage);
    // Applied after all text so that the alias written at offset 0 cannot overwrite the 0xFF
    // marker.
    if (c.deleted) r.first(0xFF);
    return r.take();
}

std::string Record(const LzvBank& b) {
    RecordBuilder r(kLzvBlock);
    r.text(0, 10, b.bankKey);
    r.text(150, 11, b.bic);
    r.text(163, 2, b.country);
    r.text(165, 21, b.clearingNumber);
    r.text(186, 2, b.clearingCode);
    // Only a set optional changes byte 0; an empty one keeps the first character of the bank key.
    if (b.firstByte) r.first(*b.firstByte);
    return r.take();
}

std::string Record(const RftCounterparty& c) {
    RecordBuilder r(kRftBlock);
    r.text(0, 10, c.alias);
    r.text(10, 25, "NOT READ");  // bytes 10 to 34 carry nothing the export uses
    r.text(35, 35, c.name1);
    r.text(70, 35, c.name2);
    r.text(105, 35, c.address);
    r.text(140, 35, c.postcodeCity);
    r.text(175, 2, c.country);
    r.text(328, 2, c.accountCountry);
    r.text(330, 35, c.account);
    r.flag(365, c.iban);
    r.text(367, 2, c.clearingCode);
    r.text(377, 25, c.clearingNumber);
    r.text(405, 11, c.bic);
    if (c.deleted) r.first(0xFF);
    return r.take();
}

std::string HeaderBlock(size_t blockSize) {
    // Any block size other than kRftBlock gets the LZV-shaped header, which is kLzvBlock bytes
    // long whatever blockSize was passed.
    if (blockSize == kRftBlock) {
        return Record(
            RftCounterparty{.alias = "HEADER", .name1 = "HEADER", .accountCountry = "BE", .account = "HEADER"});
    }
    // Valid as an LZV counterparty (IBAN, no bank key) and as a bank with the key "HEADER".
    return Record(LzvCounterparty{.alias = "HEADER", .name1 = "HEADER", .account = "BE00HEADER", .iban = true});
}

// "wb" truncates an existing file, and the header is written before the constructor returns, so it
// is always the first block.
ZdbFileWriter::ZdbFileWriter(const std::string& path, size_t blockSize) : path_(path), blockSize_(blockSize) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot create " + path);
    AddRaw(HeaderBlock(blockSize));
}

ZdbFileWriter::~ZdbFileWriter() {
    if (file_) std::fclose(file_);
}

void ZdbFileWriter::Add(std::string_view record) {
    // The header and trailing bytes go through AddRaw, so only records must be one block long.
    if (record.size() != blockSize_) throw std::length_error("record is not one block long");
    AddRaw(record);
}

void ZdbFileWriter::AddRaw(std::string_view bytes) {
    // Empty input returns before the closed-file check, so an empty trailing part is accepted even
    // after Finish.
    if (bytes.empty()) return;
    if (!file_) throw std::logic_error("written after Finish: " + path_);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        throw std::runtime_error("cannot write " + path_);
    }
}

void ZdbFileWriter::Finish() {
    // file_ is cleared before any check, so a second Finish throws and the destructor never closes
    // the same FILE again, even when fclose fails.
    std::FILE* file = file_;
    file_ = nullptr;
    if (!file) throw std::logic_error("finished twice: " + path_);
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path_);
}

// If an Add throws, the writer's destructor closes the file and the partly written file stays on
// disk.
void WriteZdbFile(const std::string& path, size_t blockSize, const std::vector<std::string>& records,
                  std::string_view trailing) {
    ZdbFileWriter writer(path, blockSize);
    for (const std::string& record : records) writer.Add(record);
    writer.AddRaw(trailing);
    writer.Finish();
}

void WriteLzvDatabase(const std::string& folder, const std::vector<LzvCounterparty>& counterparties,
                      const std::vector<LzvBank>& banks) {
    std::vector<std::string> records;
    for (const auto& c : counterparties) records.push_back(Record(c));
    WriteZdbFile(folder + "/LZVEMPF.ZDB", kLzvBlock, records);
    // Emptied before reuse so the bank file does not also receive the counterparty records.
    records.clear();
    for (const auto& b : banks) records.push_back(Record(b));
    WriteZdbFile(folder + "/LZVBANK.ZDB", kLzvBlock, records);
}

void WriteRftDatabase(const std::string& folder, const std::vector<RftCounterparty>& counterparties) {
    std::vector<std::string> records;
    for (const auto& c : counterparties) records.push_back(Record(c));
    WriteZdbFile(folder + "/RFTEMPF.ZDB", kRftBlock, records);
}

namespace {

struct ClearingSample {
    const char* country;
    const char* code;
    const char* number;
};

constexpr ClearingSample kClearingSamples[] = {
    {"DE", "BL", "370400440000"}, {"US", "FW", "0260095931234"}, {"GB", "SC", "40051512"},
    {"IT", "IT", "0306909606"},   {"CH", "SW", "00230"},         {"FR", "XX", "30004"},
};

std::string numbered(std::string_view prefix, size_t i) { return std::string(prefix) + std::to_string(i); }

}  // namespace

LzvBank SyntheticBank(size_t i) {
    // The samples repeat every six banks, so bank 7 uses the same sample as bank 1; bank 0 gets
    // the BIC "BANKDE2X", which fits the 11-byte field.
    const ClearingSample& sample = kClearingSamples[i % std::size(kClearingSamples)];
    return LzvBank{.bankKey = numbered("B", i),
                   .bic = "BANK" + std::string(sample.country) + "2X",
                   .country = sample.country,
                   .clearingNumber = sample.number,
                   .clearingCode = sample.code};
}

LzvCounterparty SyntheticLzvCounterparty(size_t i, size_t bankCount) {
    // The name prefix is 26 bytes and includes one byte above 0x7F, so indexes of up to nine
    // digits fit the 35-byte field; longer ones make Record throw std::length_error.
    LzvCounterparty c{.alias = numbered("L", i),
                      .name1 = numbered("Counterparty \xC9tienne & Co ", i),
                      .name2 = i % 2 ? "Second line" : "",
                      .address = numbered("Rue de la Loi ", i % 200),
                      .postcodeCity = "1000 Bruxelles",
                      .country = "BE",
                      .communication = {numbered("Invoice ", i), i % 3 ? "" : "Thank you", "", ""}};
    // With no banks, every counterparty pays by IBAN, which also keeps i % bankCount from dividing
    // by zero; with 5 banks, i = 12 refers to "B2".
    if (i % 10 == 9 || bankCount == 0) {
        c.account = "BE68539007547034";
        c.iban = true;
    } else {
        c.bankKey = numbered("B", i % bankCount);
        c.account = "539-0075470-34";
    }
    if (i % 5 == 0) {
        c.directDebitNumber = numbered("DD", i);
        c.directDebitMessage = "Monthly <fee>";
    }
    return c;
}

RftCounterparty SyntheticRftCounterparty(size_t i) {
    const ClearingSample& sample = kClearingSamples[i % std::size(kClearingSamples)];
    // The IBAN flag is set for indexes 0, 4, 8 and so on; i = 5 gets the account "ACC1000005", and
    // the fixed BIC fills its 11-byte field exactly.
    return RftCounterparty{.alias = numbered("R", i),
                           .name1 = numbered("Overseas Partner ", i),
                           .name2 = "Ltd",
                           .address = "1 Main Street",
                           .postcodeCity = "Springfield",
                           .country = sample.country,
                           .accountCountry = sample.country,
                           .account = numbered("ACC", 1000000 + i),
                           .iban = i % 4 == 0,
                           .clearingCode = sample.code,
                           .clearingNumber = sample.number,
                           .bic = "PARTNUS3XXX"};
}

void WriteSyntheticDatabases(const std::string& folder, size_t lzvCount, size_t rftCount, size_t bankCount) {
    // Each file is finished before the next one is opened; with bankCount 0 the bank file holds
    // only the header block.
    ZdbFileWriter banks(folder + "/LZVBANK.ZDB", kLzvBlock);
    for (size_t i = 0; i < bankCount; ++i) banks.Add(Record(SyntheticBank(i)));
    banks.Finish();
    ZdbFileWriter lzv(folder + "/LZVEMPF.ZDB", kLzvBlock);
    for (size_t i = 0; i < lzvCount; ++i) lzv.Add(Record(SyntheticLzvCounterparty(i, bankCount)));
    lzv.Finish();
    ZdbFileWriter rft(folder + "/RFTEMPF.ZDB", kRftBlock);
    for (size_t i = 0; i < rftCount; ++i) rft.Add(Record(SyntheticRftCounterparty(i)));
    rft.Finish();
}

}  // namespace zdb_fixtures

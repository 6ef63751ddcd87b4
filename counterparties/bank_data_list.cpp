#include "counterparties/bank_data_list.h"

#include "counterparties/export_tools.h"

namespace counterparties {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// The key as FindBank compares it: a key of ASCII characters with its letters in lower case; any
// other key converted from the ANSI code page and lowered letter by letter. A key holding bytes
// the code page leaves undefined keeps its bytes (ASCII letters lowered), so that two such keys
// never meet in the same replacement character.
std::string TBankDataList::foldedKey(std::string_view key) const {
    std::string folded(key);
    bool ascii = true;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) return folded;
    std::string converted = toUtf8_.convert(key);
    if (converted.find(kReplacementCharacter) != std::string::npos) return folded;
    return platform::text::lowerCaseUtf8(converted);
}

void TBankDataList::AddBankRecord(std::string_view record) {
    using namespace lzv_bank;
    TBankData& bank = banks_.emplace_back();
    bank.BankKey = GetField(record, kBankKey, kBankKeyWidth);
    bank.Bic = GetField(record, kBic, kBicWidth);
    bank.Country = GetField(record, kCountry, kCountryWidth);
    bank.ClearingNumber = GetField(record, kClearingNumber, kClearingNumberWidth);
    bank.ClearingCode = GetField(record, kClearingCode, kClearingCodeWidth);
    firstByFoldedKey_.try_emplace(foldedKey(bank.BankKey), banks_.size() - 1);
}

const TBankData* TBankDataList::FindBank(std::string_view key) const {
    if (key.empty()) return nullptr;
    auto found = firstByFoldedKey_.find(foldedKey(key));
    return found == firstByFoldedKey_.end() ? nullptr : &banks_[found->second];
}

}  // namespace counterparties

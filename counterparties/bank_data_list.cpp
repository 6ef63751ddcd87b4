#include "counterparties/bank_data_list.h"

#include "counterparties/export_tools.h"

namespace counterparties {
namespace {

// The key as FindBank compares it: ASCII letters in lower case.
std::string foldedKey(std::string_view key) {
    std::string folded(key);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace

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

// The banks of an LZV database ("LZVBANK.ZDB"), which complete its counterparties.
#pragma once

#include "platform/text/codepage.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace counterparties {

// Offsets and widths of the fields of a 512-byte bank record.
namespace lzv_bank {
inline constexpr size_t kBankKey = 0, kBankKeyWidth = 10;
inline constexpr size_t kBic = 150, kBicWidth = 11;
inline constexpr size_t kCountry = 163, kCountryWidth = 2;
inline constexpr size_t kClearingNumber = 165, kClearingNumberWidth = 21;
inline constexpr size_t kClearingCode = 186, kClearingCodeWidth = 2;
}  // namespace lzv_bank

// One bank record, decoded.
struct TBankData {
    std::string BankKey;
    std::string Bic;
    std::string Country;
    std::string ClearingCode;
    std::string ClearingNumber;
};

// The banks in file order, duplicates kept. Every record is loaded, whatever its first byte.
class TBankDataList {
public:
    // Decodes one bank record and appends it under its key.
    void AddBankRecord(std::string_view record);

    // The first bank whose key equals the given one without regard to letter case (the letters of
    // the workstation's ANSI code page, accented ones included); none for an empty key or when no
    // bank has that key. The pointer stays valid as long as the list.
    const TBankData* FindBank(std::string_view key) const;

    size_t Count() const { return banks_.size(); }
    const TBankData& operator[](size_t index) const { return banks_[index]; }

private:
    std::string foldedKey(std::string_view key) const;

    std::deque<TBankData> banks_;  // a deque keeps FindBank's pointers valid while banks are added
    std::unordered_map<std::string, size_t> firstByFoldedKey_;
    mutable platform::text::AnsiToUtf8 toUtf8_;
};

}  // namespace counterparties

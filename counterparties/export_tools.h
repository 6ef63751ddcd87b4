// Field decoding and account rules shared by the LZV and RFT readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace counterparties {

// A fixed-width text field of a record: the bytes up to the first 0x00 within the width, with
// every character of code 0x20 or lower removed from both ends. The result points into record.
// Bytes beyond the end of the record count as absent.
std::string_view GetField(std::string_view record, size_t offset, size_t width);

// A one-byte flag field: any non-zero value means set.
bool GetFlag(std::string_view record, size_t offset);

// Removes characters of code 0x20 or lower from both ends.
std::string_view TrimControls(std::string_view text);

// The two name lines joined by one space, trimmed (an empty second line leaves no blank).
std::string JoinName(std::string_view name1, std::string_view name2);

// The combined field is not split: (empty post code, whole text as the city).
std::pair<std::string_view, std::string_view> SplitPostcodeCity(std::string_view postcodeCity);

// Number of characters '0' to '9' anywhere in the text.
int CountDigits(std::string_view text);

// ASCII letters compared without regard to case; other bytes must be equal.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// A Belgian account in local form: account country "BE" (any case) and exactly 12 digits,
// whatever separators surround them.
bool IsBelgianLocalAccount(std::string_view account, std::string_view accountCountry);

// Looks the (country, code) pair up among the recognised clearing systems. When it is listed,
// the number is cut to the length that system uses (after trimming) and true is returned;
// otherwise the number stays as it is.
bool TruncateClearingNumber(std::string_view country, std::string_view code, std::string& number);

enum class AccountKind { Iban, Local, Free };

// Which of Account_IBAN, Account_Local and Account_Free receives the account.
AccountKind KindOfAccount(bool ibanFlag, std::string_view account, std::string_view accountCountry);

}  // namespace counterparties

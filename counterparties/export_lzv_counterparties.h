// Reader of the LZV (domestic payments) counterparties database of a folder.
#pragma once

#include "counterparties/xml_document_writer.h"

#include <string>

namespace counterparties {

// Offsets and widths of the fields of a 512-byte LZV counterparties record.
namespace lzv_counterparty {
inline constexpr size_t kAlias = 0, kAliasWidth = 10;
inline constexpr size_t kName1 = 10, kName2 = 45, kNameWidth = 35;
inline constexpr size_t kAddress = 80, kAddressWidth = 35;
inline constexpr size_t kPostcodeCity = 115, kPostcodeCityWidth = 35;
inline constexpr size_t kCountry = 150, kCountryWidth = 2;
inline constexpr size_t kCommunication[4] = {152, 187, 222, 257};
inline constexpr size_t kCommunicationWidth = 35;
inline constexpr size_t kBankKey = 292, kBankKeyWidth = 10;
inline constexpr size_t kAccount = 302, kAccountWidth = 35;
inline constexpr size_t kIbanFlag = 357;
inline constexpr size_t kDirectDebitNumber = 368, kDirectDebitNumberWidth = 16;
inline constexpr size_t kDirectDebitMessage = 384, kDirectDebitMessageWidth = 35;
}  // namespace lzv_counterparty

// Writes a Counterparty for every live record of the folder's "LZVEMPF.ZDB" whose account
// country can be derived, completed from "LZVBANK.ZDB". True when at least one was written;
// false when either file is missing or the counterparties file cannot be opened.
bool ExportLZVCounterparties(const std::string& folder, TXMLDocumentWriter& writer);

}  // namespace counterparties

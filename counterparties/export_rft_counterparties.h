// Reader of the RFT (international payments) counterparties database of a folder.
#pragma once

#include "counterparties/xml_document_writer.h"

#include <string>

namespace counterparties {

// Offsets and widths of the fields of a 1024-byte RFT counterparties record.
namespace rft_counterparty {
inline constexpr size_t kAlias = 0, kAliasWidth = 10;
inline constexpr size_t kName1 = 35, kName2 = 70, kNameWidth = 35;
inline constexpr size_t kAddress = 105, kAddressWidth = 35;
inline constexpr size_t kPostcodeCity = 140, kPostcodeCityWidth = 35;
inline constexpr size_t kCountry = 175, kCountryWidth = 2;
inline constexpr size_t kAccountCountry = 328, kAccountCountryWidth = 2;
inline constexpr size_t kAccount = 330, kAccountWidth = 35;
inline constexpr size_t kIbanFlag = 365;
inline constexpr size_t kClearingCode = 367, kClearingCodeWidth = 2;
inline constexpr size_t kClearingNumber = 377, kClearingNumberWidth = 25;
inline constexpr size_t kBic = 405, kBicWidth = 11;
}  // namespace rft_counterparty

// Writes a Counterparty for every live record of the folder's "RFTEMPF.ZDB". True when at least
// one was written; false when the file is missing or cannot be opened.
bool ExportRFTCounterparties(const std::string& folder, TXMLDocumentWriter& writer);

}  // namespace counterparties

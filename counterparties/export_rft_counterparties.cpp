/*
 * Turns each live record of the folder's RFT counterparties file into one Counterparty element.
 * ExportRFTCounterparties builds the path and lets ReadZdbRecords hand over each record. It skips
 * deleted records and passes the rest to WriteRFTCounterparty, which decodes the fixed-width
 * fields into CounterpartyElements and hands them to WriteCounterparty.
 */
#include "counterparties/export_rft_counterparties.h"

#include "counterparties/counterparty_elements.h"
#include "counterparties/database_files.h"
#include "counterparties/export_messages.h"
#include "counterparties/export_tools.h"
#include "counterparties/zdb_file.h"

namespace counterparties {
namespace {

void WriteRFTCounterparty(TXMLDocumentWriter& writer, std::string_view record) {
    using namespace rft_counterparty;
    CounterpartyElements c;
    // The account country is read first because both the account kind and the clearing cut depend
    // on it.
    c.accountCountry = GetField(record, kAccountCountry, kAccountCountryWidth);
    c.alias = GetField(record, kAlias, kAliasWidth);
    c.name = JoinName(GetField(record, kName1, kNameWidth), GetField(record, kName2, kNameWidth));
    c.address = GetField(record, kAddress, kAddressWidth);
    c.postcodeCity = GetField(record, kPostcodeCity, kPostcodeCityWidth);
    c.country = GetField(record, kCountry, kCountryWidth);
    c.account = GetField(record, kAccount, kAccountWidth);
    c.accountKind = KindOfAccount(GetFlag(record, kIbanFlag), c.account, c.accountCountry);
    std::string_view clearingCode = GetField(record, kClearingCode, kClearingCodeWidth);
    // This is a copy because TruncateClearingNumber rewrites it in place; an unlisted (country,
    // code) pair leaves the clearing element out entirely.
    std::string clearingNumber(GetField(record, kClearingNumber, kClearingNumberWidth));
    if (TruncateClearingNumber(c.accountCountry, clearingCode, clearingNumber)) {
        c.clearing.emplace(clearingCode, std::move(clearingNumber));
    }
    c.bankSwift = GetField(record, kBic, kBicWidth);
    // One empty communication entry is added because the RFT layout defines no communication
    // fields.
    c.communications.push_back({});
    WriteCounterparty(writer, c);
}

}  // namespace

bool ExportRFTCounterparties(const std::string& folder, TXMLDocumentWriter& writer) {
    std::string path = WithTrailingSeparator(folder) + std::string(kRFTCounterpartiesFile);
    if (!FileExists(path)) return false;

    bool exported = false;
    bool opened = ReadZdbRecords(path, kRFTBlockSize, [&](std::string_view record) {
        if (IsDeletedRecord(record)) return;
        WriteRFTCounterparty(writer, record);
        exported = true;
    });
    // A missing file returns false silently, but a file that exists and cannot be opened also
    // shows a message; records written before a failure still count.
    if (!opened) ShowMessage(kCannotOpenBeneficiariesFile);
    return exported;
}

}  // namespace counterparties

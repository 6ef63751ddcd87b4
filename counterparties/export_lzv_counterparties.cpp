/*
 * Reads one LZV database folder. The bank file's records are loaded first into a TBankDataList.
 * Then each live counterparty record is matched to its bank by key, its fixed-position fields are
 * read into CounterpartyElements, and WriteCounterparty writes them. A record is written only when
 * an account country can be found. A failure to open either file is reported by a message, and the
 * return value tells whether any counterparty was written.
 */
#include "counterparties/export_lzv_counterparties.h"

#include "counterparties/bank_data_list.h"
#include "counterparties/counterparty_elements.h"
#include "counterparties/database_files.h"
#include "counterparties/export_messages.h"
#include "counterparties/export_tools.h"
#include "counterparties/zdb_file.h"

namespace counterparties {
namespace {

// The bank's country when the bank is known (even empty); else the first two characters of an
// IBAN; else empty.
std::string_view AccountCountryOf(const TBankData* bank, bool ibanFlag, std::string_view account) {
    // A known bank decides even when its country is empty; the caller then skips the record.
    if (bank) return bank->Country;
    // For an IBAN-flagged account "BE12…" this gives "BE"; a shorter account gives whatever
    // characters it has.
    if (ibanFlag) return account.substr(0, 2);
    return {};
}

void WriteLZVCounterparty(TXMLDocumentWriter& writer, std::string_view record, const TBankData* bank,
                          std::string_view accountCountry) {
    using namespace lzv_counterparty;
    CounterpartyElements c;
    c.accountCountry = accountCountry;
    c.alias = GetField(record, kAlias, kAliasWidth);
    // The two name fields are joined by JoinName into one owned string.
    c.name = JoinName(GetField(record, kName1, kNameWidth), GetField(record, kName2, kNameWidth));
    c.address = GetField(record, kAddress, kAddressWidth);
    c.postcodeCity = GetField(record, kPostcodeCity, kPostcodeCityWidth);
    c.country = GetField(record, kCountry, kCountryWidth);
    c.account = GetField(record, kAccount, kAccountWidth);
    // The kind is chosen by KindOfAccount from the IBAN flag, the account and the account country.
    c.accountKind = KindOfAccount(GetFlag(record, kIbanFlag), c.account, accountCountry);
    if (bank) {
        std::string number = bank->ClearingNumber;
        // TruncateClearingNumber may shorten the copy. Only when it returns true is the pair
        // stored; otherwise both clearing elements are left out.
        if (TruncateClearingNumber(bank->Country, bank->ClearingCode, number)) {
            c.clearing.emplace(bank->ClearingCode, std::move(number));
        }
        c.bankSwift = bank->Bic;
    }
    c.communications.push_back(GetField(record, kCommunication[0], kCommunicationWidth));
    for (int line = 1; line < 4; ++line) {
        std::string_view communication = GetField(record, kCommunication[line], kCommunicationWidth);
        if (!communication.empty()) c.communications.push_back(communication);
    }
    std::string_view directDebitNumber = GetField(record, kDirectDebitNumber, kDirectDebitNumberWidth);
    // The direct debit block is written only when the record has a direct debit number.
    if (!directDebitNumber.empty()) {
        c.directDebit = DirectDebitElements{directDebitNumber,
                                            GetField(record, kDirectDebitMessage, kDirectDebitMessageWidth)};
    }
    WriteCounterparty(writer, c);
}

}  // namespace

bool ExportLZVCounterparties(const std::string& folder, TXMLDocumentWriter& writer) {
    std::string base = WithTrailingSeparator(folder);
    std::string counterpartiesPath = base + std::string(kLZVCounterpartiesFile);
    std::string bankPath = base + std::string(kLZVBankFile);
    // When either file is missing, the folder gives false and no message is shown.
    if (!FileExists(counterpartiesPath) || !FileExists(bankPath)) return false;

    TBankDataList banks;
    // A bank file that fails to open is reported, but the export goes on. FindBank then finds
    // nothing, so the account country can only come from an IBAN.
    if (!ReadZdbRecords(bankPath, kLZVBlockSize, [&](std::string_view record) { banks.AddBankRecord(record); })) {
        ShowMessage(kCannotOpenBankFile);
    }

    bool exported = false;
    bool opened = ReadZdbRecords(counterpartiesPath, kLZVBlockSize, [&](std::string_view record) {
        using namespace lzv_counterparty;
        // Deleted records are skipped without being counted.
        if (IsDeletedRecord(record)) return;
        const TBankData* bank = banks.FindBank(GetField(record, kBankKey, kBankKeyWidth));
        std::string_view accountCountry = AccountCountryOf(bank, GetFlag(record, kIbanFlag),
                                                           GetField(record, kAccount, kAccountWidth));
        // Records without an account country are not written at all.
        if (accountCountry.empty()) return;
        WriteLZVCounterparty(writer, record, bank, accountCountry);
        exported = true;
    });
    // The message is shown even when some records were read before the failure.
    if (!opened) ShowMessage(kCannotOpenBeneficiariesFile);
    return exported;
}

}  // namespace counterparties

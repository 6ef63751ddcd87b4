#include "golden_fixture.h"

#include "tools/zdb-fixtures/zdb_fixtures.h"

namespace counterparties_test {

using namespace zdb_fixtures;

std::string GoldenFilePath() {
    return std::string(QORDA_SOURCE_DIR) + "/tests/counterparties/golden/counterparties.xml";
}

void WriteGoldenFixture(const std::string& folder) {
    std::vector<LzvBank> banks = {
        {.bankKey = "KRED01", .bic = "KREDBEBB", .country = "BE"},
        {.bankKey = "DEUT",
         .bic = "DEUTDEFF",
         .country = "DE",
         .clearingNumber = "  370700600123",
         .clearingCode = "bl"},
        {.bankKey = "CITI", .bic = "CITIUS33", .country = "US", .clearingNumber = "021000089", .clearingCode = "XX"},
        {.bankKey = "NOCTRY", .bic = "NOCTRY22"},
    };
    std::vector<LzvCounterparty> lzv = {
        // Bank found, Belgian local account, four communication lines, direct debit, special
        // characters and accented letters.
        {.alias = "DUPONT",
         .name1 = "Soci\xE9t\xE9 G\xE9n\xE9rale & Fils",
         .name2 = "<D\xE9pt. \"Nord\">",
         .address = "Rue de l'\xC9"
                    "cluse 5",
         .postcodeCity = "1000 Bruxelles",
         .country = "BE",
         .communication = {"Facture 2023/001", "Ligne 2 &amp; suite", "Ligne 3", "Ligne 4 \x80 50"},
         .bankKey = "KRED01",
         .account = "734-0123456-78",
         .directDebitNumber = "DOM123456789",
         .directDebitMessage = "Cotisation \xE0 l'ann\xE9"
                               "e"},
        // Bank key in another case, recognised clearing pair, free account, only the third line.
        {.alias = "M\xDCLLER",
         .name1 = "M\xFCller GmbH",
         .address = "Hauptstra\xDF"
                    "e 1",
         .postcodeCity = "60311 Frankfurt",
         .country = "DE",
         .communication = {"", "", "Rechnung", ""},
         .bankKey = "deut",
         .account = "0123456789"},
        // Deleted.
        {.alias = "GONE",
         .name1 = "Deleted counterparty",
         .bankKey = "KRED01",
         .account = "BE68539007547034",
         .iban = true,
         .deleted = true},
        // No bank, IBAN with leading blanks: the account country comes from the IBAN.
        {.name1 = "Banque de France",
         .country = "FR",
         .bankKey = "NOPE",
         .account = "  FR7630006000011234567890189",
         .iban = true},
        // Bank found with no country: skipped even with an IBAN.
        {.alias = "SKIP1", .name1 = "Skipped one", .bankKey = "NOCTRY", .account = "BE68539007547034", .iban = true},
        // No bank and no IBAN: skipped.
        {.alias = "SKIP2", .name1 = "Skipped two", .bankKey = "NOPE", .account = "12345"},
        // Bank found, unrecognised clearing pair.
        {.alias = "ACME",
         .name1 = "Acme Corp.",
         .address = "1 Wall St",
         .postcodeCity = "New York NY 10005",
         .country = "US",
         .communication = {"PO 42"},
         .bankKey = "CITI",
         .account = "4711-0815"},
    };
    WriteLzvDatabase(folder, lzv, banks);

    std::vector<std::string> rft = {
        // Recognised pair, number cut to 9 characters; free account; 0x00 ends the address.
        Record(RftCounterparty{.alias = "OVERSEAS",
                               .name1 = "Overseas Trading",
                               .name2 = "Inc.",
                               .address = std::string("500 Main St\0garbage", 19),
                               .postcodeCity = "Boston MA",
                               .country = "US",
                               .accountCountry = "US",
                               .account = "987654321",
                               .clearingCode = "FW",
                               .clearingNumber = "026009593123",
                               .bic = "BOFAUS3N"}),
        // IBAN; pair given in lower case.
        Record(RftCounterparty{.alias = "LONDON",
                               .name1 = "London Supplies Ltd",
                               .postcodeCity = "London",
                               .country = "GB",
                               .accountCountry = "GB",
                               .account = "GB29NWBK60161331926819",
                               .iban = true,
                               .clearingCode = "sc",
                               .clearingNumber = "601613",
                               .bic = "NWBKGB2L"}),
        // Deleted.
        Record(RftCounterparty{
            .alias = "DELETED", .name1 = "Deleted", .accountCountry = "US", .account = "1", .deleted = true}),
        // Belgian local account, country in lower case; unlisted pair.
        Record(RftCounterparty{.alias = "BRUGGE",
                               .name1 = "Brugse Zot",
                               .postcodeCity = "8000 Brugge",
                               .country = "BE",
                               .accountCountry = "be",
                               .account = "001-2345678-90",
                               .clearingCode = "XX",
                               .clearingNumber = "123",
                               .bic = "GEBABEBB"}),
        // No account country: still exported.
        Record(RftCounterparty{.alias = "NOWHERE", .name1 = "No Country", .account = "ACC-1"}),
    };
    // A trailing partial block that would read as a record.
    std::string partial = Record(RftCounterparty{
                                     .alias = "PARTIAL", .name1 = "Partial", .accountCountry = "US", .account = "2"})
                              .substr(0, 700);
    WriteZdbFile(folder + "/RFTEMPF.ZDB", kRftBlock, rft, partial);
}

}  // namespace counterparties_test

#include "counterparties/bank_data_list.h"

#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <gtest/gtest.h>

namespace counterparties {
namespace {

using zdb_fixtures::LzvBank;
using zdb_fixtures::Record;

TEST(TBankDataList, DecodesEveryFieldOfABankRecord) {
    TBankDataList banks;
    std::string record = Record(LzvBank{.bankKey = " KEY1", .bic = "DEUTDEFF", .country = "DE",
                                        .clearingNumber = "370700600123", .clearingCode = "BL"});
    record[170] = '\0';  // the clearing number ends after its fifth digit
    banks.AddBankRecord(record);
    ASSERT_EQ(banks.Count(), 1u);
    EXPECT_EQ(banks[0].BankKey, "KEY1");
    EXPECT_EQ(banks[0].Bic, "DEUTDEFF");
    EXPECT_EQ(banks[0].Country, "DE");
    EXPECT_EQ(banks[0].ClearingNumber, "37070");
    EXPECT_EQ(banks[0].ClearingCode, "BL");
}

TEST(TBankDataList, FindsTheFirstBankWithTheKeyIgnoringCase) {
    TBankDataList banks;
    banks.AddBankRecord(Record(LzvBank{.bankKey = "Other", .country = "FR"}));
    banks.AddBankRecord(Record(LzvBank{.bankKey = "KrEd01", .country = "BE"}));
    banks.AddBankRecord(Record(LzvBank{.bankKey = "KRED01", .country = "NL"}));  // duplicate: kept, never found
    banks.AddBankRecord(Record(LzvBank{.bankKey = "", .country = "LU"}));
    banks.AddBankRecord(Record(LzvBank{.bankKey = "DELETED", .country = "AT", .firstByte = 0xFF}));

    EXPECT_EQ(banks.Count(), 5u);
    for (const char* key : {"kred01", "KRED01", "KrEd01"}) {
        const TBankData* bank = banks.FindBank(key);
        ASSERT_NE(bank, nullptr) << key;
        EXPECT_EQ(bank->Country, "BE") << key;
    }
    EXPECT_EQ(banks.FindBank(""), nullptr);  // the bank with an empty key is never found
    EXPECT_EQ(banks.FindBank("KRED0"), nullptr);
    EXPECT_EQ(banks.FindBank("KRED011"), nullptr);
    // A bank whose first byte is 0xFF is loaded like any other.
    const TBankData* marked = banks.FindBank("\xFF" "ELETED");
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->Country, "AT");
}

}  // namespace
}  // namespace counterparties

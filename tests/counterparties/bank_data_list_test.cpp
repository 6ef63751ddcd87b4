#include "counterparties/bank_data_list.h"

#include "counterparties_test_env.h"
#include "platform/registry/registry.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <gtest/gtest.h>

namespace counterparties {
namespace {

using zdb_fixtures::LzvBank;
using zdb_fixtures::Record;

// The list reads the workstation's code page from the registry: the test's own hives.
class TBankDataListTest : public counterparties_test::CounterpartiesTest {};

TEST_F(TBankDataListTest, DecodesEveryFieldOfABankRecord) {
    TBankDataList banks;
    std::string record = Record(LzvBank{.bankKey = " KEY1",
                                        .bic = "DEUTDEFF",
                                        .country = "DE",
                                        .clearingNumber = "370700600123",
                                        .clearingCode = "BL"});
    record[170] = '\0';  // the clearing number ends after its fifth digit
    banks.AddBankRecord(record);
    ASSERT_EQ(banks.Count(), 1u);
    EXPECT_EQ(banks[0].BankKey, "KEY1");
    EXPECT_EQ(banks[0].Bic, "DEUTDEFF");
    EXPECT_EQ(banks[0].Country, "DE");
    EXPECT_EQ(banks[0].ClearingNumber, "37070");
    EXPECT_EQ(banks[0].ClearingCode, "BL");
}

TEST_F(TBankDataListTest, FindsTheFirstBankWithTheKeyIgnoringCase) {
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
    const TBankData* marked = banks.FindBank(
        "\xFF"
        "ELETED");
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->Country, "AT");
}

TEST_F(TBankDataListTest, AccentedLettersOfTheCodePageMatchInEitherCase) {
    struct Case {
        const char* acp;  // nullptr: no registry value, Windows-1252
        std::string bankKey, lookedUp;
        bool found;
    } cases[] = {
        {nullptr,
         "CR\xC9"
         "DIT",
         "cr\xE9"
         "dit",
         true},  // É / é
        {nullptr,
         "\x8A"
         "PAR",
         "\x9A"
         "PAR",
         true},  // Š / š
        {nullptr,
         "\x9F"
         "X",
         "\xFF"
         "x",
         true},  // Ÿ / ÿ
        {nullptr,
         "\xD7"
         "1",
         "\xF7"
         "1",
         false},                             // × and ÷ are no pair of letters
        {nullptr, "A\x81", "a\x81", true},   // a byte Windows-1252 leaves undefined
        {nullptr, "A\x81", "A\x8D", false},  // two different undefined bytes
        {"1250",
         "\xA5"
         "GD",
         "\xB9"
         "gd",
         true},  // Windows-1250: Ą / ą
        {nullptr,
         "\xA5"
         "GD",
         "\xB9"
         "gd",
         false},  // Windows-1252: ¥ and ¹
    };
    for (const Case& c : cases) {
        namespace registry = platform::registry;
        constexpr const char* kCodePageKey = "System\\CurrentControlSet\\Control\\Nls\\CodePage";
        if (c.acp) {
            ASSERT_TRUE(registry::setString(registry::Hive::LocalMachine, kCodePageKey, "ACP", c.acp));
        } else {
            registry::deleteValue(registry::Hive::LocalMachine, kCodePageKey, "ACP");
        }
        TBankDataList banks;
        banks.AddBankRecord(Record(LzvBank{.bankKey = c.bankKey, .country = "BE"}));
        EXPECT_EQ(banks.FindBank(c.lookedUp) != nullptr, c.found) << c.bankKey << " / " << c.lookedUp;
    }
}

}  // namespace
}  // namespace counterparties

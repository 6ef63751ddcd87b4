/*
 * Tests the counterparty export end to end: each test writes LZV and RFT database files into its
 * own folder with the fixture writers, runs ExportCounterparties, ExportFromDir or
 * ExportFromAnyDir, and inspects the XML left at the fixed export path. The Export helper checks
 * the contract on every call. A returned path must equal ExportPath and hold well-formed XML, and
 * no path must mean no file. Message boxes raised during an export are read back from the journal,
 * so a test can check both the output and which errors were reported.
 */
#include "counterparties/export_counterparties.h"

#include "counterparties/export_lzv_counterparties.h"
#include "counterparties/export_rft_counterparties.h"
#include "counterparties_test_env.h"
#include "golden_fixture.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace counterparties {
namespace {

using namespace zdb_fixtures;
using counterparties_test::ExpectWellFormedXml;
using counterparties_test::ReadFile;
using counterparties_test::WriteFile;
namespace fs = std::filesystem;

class ExportTest : public counterparties_test::CounterpartiesTest {
protected:
    // The XML written for the list, checked for well-formedness; empty when nothing was exported.
    std::string Export(const FolderList& folders) {
        std::optional<std::string> path = ExportCounterparties(folders);
        // With no path the export file must not exist either. Returning an empty string lets tests
        // write EXPECT_EQ(..., "") for "nothing exported".
        if (!path) {
            EXPECT_FALSE(fs::exists(ExportPath())) << "a failed export leaves no file";
            return {};
        }
        EXPECT_EQ(*path, ExportPath());
        ExpectWellFormedXml(*path);
        return ReadFile(*path);
    }

    // Counts overlapping matches, because each search restarts one byte after the last hit. For
    // example, "aa" occurs twice in "aaa". Tests use it to count <Counterparty> elements.
    static int CountOf(const std::string& xml, const std::string& text) {
        int count = 0;
        for (size_t at = xml.find(text); at != std::string::npos; at = xml.find(text, at + 1)) ++count;
        return count;
    }

    // Only alias, bank key, account and IBAN flag vary. In these tests they are the fields that
    // decide whether an LZV record is exported and with which account country.
    static LzvCounterparty Lzv(std::string alias, std::string bankKey, std::string account, bool iban) {
        return LzvCounterparty{.alias = std::move(alias),
                               .name1 = "Name",
                               .bankKey = std::move(bankKey),
                               .account = std::move(account),
                               .iban = iban};
    }
    // Every RFT record gets the same country and account, so outputs are told apart by their
    // <Alias> alone.
    static RftCounterparty Rft(std::string alias) {
        return RftCounterparty{.alias = std::move(alias), .name1 = "Name", .accountCountry = "US", .account = "1"};
    }
};

// Compares the whole file with the checked-in one byte for byte, so any change of element order,
// indentation or line endings fails here. The golden input must raise no message box.
TEST_F(ExportTest, GoldenFileByteForByte) {
    std::string folder = MakeFolder("golden");
    counterparties_test::WriteGoldenFixture(folder);
    std::optional<std::string> path = ExportFromDir(folder);
    ASSERT_TRUE(path);
    ExpectWellFormedXml(*path);
    // After a deliberate change of the output: QORDA_UPDATE_GOLDEN=1 rewrites the checked-in file,
    // which must then be read through by hand before it is committed.
    if (std::getenv("QORDA_UPDATE_GOLDEN")) {
        // The copy is made before the golden file is read, so an updating run also passes its own
        // comparison.
        fs::copy_file(*path, counterparties_test::GoldenFilePath(), fs::copy_options::overwrite_existing);
    }
    std::string golden = ReadFile(counterparties_test::GoldenFilePath());
    // An empty read means the golden file is absent. Stopping here keeps the failure message to
    // that cause.
    ASSERT_FALSE(golden.empty()) << "golden file missing";
    EXPECT_EQ(ReadFile(*path), golden);
    EXPECT_TRUE(JournalLines().empty());
}

// Three kinds of input with nothing to export, each giving no file and no message box: files with
// no records, files whose only records are marked deleted, and an RFT file shorter than its header
// block.
TEST_F(ExportTest, HeaderOnlyFilesAndDeletedRecordsExportNothing) {
    std::string folder = MakeFolder("db");
    // An LZV database with a bank but no counterparties, and an RFT database with no records.
    WriteLzvDatabase(folder, {}, {{.bankKey = "B", .country = "BE"}});
    WriteRftDatabase(folder, {});
    EXPECT_EQ(Export({{folder, kBothDatabases}}), "");

    // The same files are rewritten in place, now holding one record each, marked deleted.
    WriteLzvDatabase(folder, {{.alias = "X", .bankKey = "B", .account = "1", .deleted = true}},
                     {{.bankKey = "B", .country = "BE"}});
    WriteRftDatabase(folder, {{.alias = "Y", .accountCountry = "US", .deleted = true}});
    EXPECT_EQ(Export({{folder, kBothDatabases}}), "");

    // Header block only, cut short: still nothing, and no error.
    WriteFile(folder + "/RFTEMPF.ZDB", std::string(100, ' '));
    // Only the RFT database is asked for, so only the truncated file is read.
    EXPECT_EQ(Export({{folder, kRFTDatabase}}), "");
    EXPECT_TRUE(JournalLines().empty());
}

// WriteZdbFile's last argument is a trailing piece cut from a full record. The bank is cut to 511
// bytes, the LZV record to 300 and the RFT record to 1023. Each piece must be ignored, while the
// whole records before it still count.
TEST_F(ExportTest, TrailingPartialBlocksAreIgnored) {
    std::string folder = MakeFolder("db");
    std::string bank = Record(LzvBank{.bankKey = "B", .bic = "PARTIAL", .country = "BE"});
    WriteZdbFile(folder + "/LZVBANK.ZDB", kLzvBlock, {}, bank.substr(0, 511));
    // LIVE has no bank key and an IBAN account, so it is exported without the bank file.
    std::string live = Record(Lzv("LIVE", "", "BE68539007547034", true));
    WriteZdbFile(folder + "/LZVEMPF.ZDB", kLzvBlock, {live, Record(Lzv("ONBANK", "B", "1", false))},
                 Record(Lzv("PARTIAL", "", "BE68539007547034", true)).substr(0, 300));
    WriteZdbFile(folder + "/RFTEMPF.ZDB", kRftBlock, {Record(Rft("R1"))}, Record(Rft("R2")).substr(0, 1023));

    std::string xml = Export({{folder, kBothDatabases}});
    EXPECT_EQ(CountOf(xml, "<Counterparty>"), 2);
    EXPECT_NE(xml.find("<Alias>LIVE</Alias>"), std::string::npos);
    EXPECT_NE(xml.find("<Alias>R1</Alias>"), std::string::npos);
    EXPECT_EQ(xml.find("PARTIAL"), std::string::npos);  // neither the partial bank nor the partial record
    // ONBANK refers to bank B, which exists only in the partial block. It has no IBAN either, so
    // with B ignored it is dropped.
    EXPECT_EQ(xml.find("ONBANK"), std::string::npos);
}

// The account country is found in this order. A bank found by key gives its own country; BANKWINS
// gets BE although its IBAN starts with FR, and "kred" matches bank KRED. A bank without a country
// drops the record (NOCOUNTRY). An unknown or empty bank key falls back on the IBAN's first two
// letters after leading blanks, case kept: FROMIBAN gives nl. No bank and no IBAN drops the record
// (NOTHING). The record whose alias starts with byte 0xFF is expected absent too.
TEST_F(ExportTest, AccountCountryOfAnLzvCounterparty) {
    std::string folder = MakeFolder("db");
    WriteLzvDatabase(folder,
                     {
                         Lzv("BANKWINS", "kred", "FR7630006000011234567890189", true),  // bank's country first
                         Lzv("NOCOUNTRY", "EMPTY", "BE68539007547034", true),           // bank without country
                         Lzv("FROMIBAN", "NONE", "   nl91ABNA0417164300", true),        // no bank: the IBAN's letters
                         Lzv("NOKEY", "", "LU280019400644750000", true),
                         Lzv("NOTHING", "NONE", "734-0123456-78", false),  // no bank, no IBAN
                         Lzv("\xFFGONE", "KRED", "1", false),
                     },
                     {{.bankKey = "KRED", .bic = "KREDBEBB", .country = "BE"}, {.bankKey = "EMPTY", .bic = "E"}});
    std::string xml = Export({{folder, kLZVDatabase}});
    EXPECT_EQ(CountOf(xml, "<Counterparty>"), 3);
    // The CRLF and six-space indent are matched literally, together with AccountCountry coming
    // right before Alias.
    EXPECT_NE(xml.find("<AccountCountry>BE</AccountCountry>\r\n      <Alias>BANKWINS</Alias>"), std::string::npos);
    EXPECT_NE(xml.find("<AccountCountry>nl</AccountCountry>\r\n      <Alias>FROMIBAN</Alias>"), std::string::npos);
    EXPECT_NE(xml.find("<AccountCountry>LU</AccountCountry>\r\n      <Alias>NOKEY</Alias>"), std::string::npos);
    EXPECT_NE(xml.find("<Account_IBAN>nl91ABNA0417164300</Account_IBAN>"), std::string::npos);
    // Three of the six records are expected in the output, so these three must not appear at all.
    for (const char* skipped : {"NOCOUNTRY", "NOTHING", "GONE"}) EXPECT_EQ(xml.find(skipped), std::string::npos);
}

// An LZV database that exists but whose every record is skipped must not end the export before the
// RFT database is read.
TEST_F(ExportTest, OnlySkippedLzvRecordsStillLetTheRftDatabaseThrough) {
    std::string folder = MakeFolder("db");
    WriteLzvDatabase(folder, {Lzv("SKIPPED", "NONE", "1", false)}, {});
    WriteRftDatabase(folder, {Rft("ONLY")});
    std::string xml = Export({{folder, kBothDatabases}});
    EXPECT_EQ(CountOf(xml, "<Counterparty>"), 1);
    EXPECT_NE(xml.find("<Alias>ONLY</Alias>"), std::string::npos);
}

// The output follows the list order. For kind both (or any unknown kind such as 7), LZV comes
// before RFT. A repeated entry exports twice, empty or missing folders add nothing, and a folder
// given with a trailing "/" works like one without.
TEST_F(ExportTest, FolderListOrderKindsAndRepeats) {
    std::string a = MakeFolder("a");
    std::string b = MakeFolder("b") + "/";  // given with its trailing separator
    for (const auto& [folder, name] : {std::pair{a, "A"}, std::pair{b, "B"}}) {
        WriteLzvDatabase(folder, {Lzv(std::string(name) + "-LZV", "", "BE68539007547034", true)}, {});
        WriteRftDatabase(folder, {Rft(std::string(name) + "-RFT")});
    }
    // Each case pairs a folder list with the aliases expected, in output order.
    struct Case {
        FolderList list;
        std::vector<std::string> aliases;
    } cases[] = {
        {{{a, kBothDatabases}}, {"A-LZV", "A-RFT"}},
        {{{a, 7}}, {"A-LZV", "A-RFT"}},  // any other kind means both
        {{{a, kRFTDatabase}, {a, kLZVDatabase}}, {"A-RFT", "A-LZV"}},
        {{{b, kRFTDatabase}, {a, kBothDatabases}, {b, kLZVDatabase}}, {"B-RFT", "A-LZV", "A-RFT", "B-LZV"}},
        {{{a, kBothDatabases}, {a, kBothDatabases}}, {"A-LZV", "A-RFT", "A-LZV", "A-RFT"}},  // twice
        {{{MakeFolder("empty"), kBothDatabases}, {root_ + "/missing", kBothDatabases}, {a, kLZVDatabase}}, {"A-LZV"}},
    };
    for (const Case& c : cases) {
        std::string xml = Export(c.list);
        std::string aliases;
        // Collects the text between each "<Alias>" (7 characters) and the next '<', joined by
        // blanks. The whole order can then be compared as one string.
        for (size_t at = xml.find("<Alias>"); at != std::string::npos; at = xml.find("<Alias>", at + 1)) {
            aliases += xml.substr(at + 7, xml.find('<', at + 7) - at - 7) + " ";
        }
        std::string expected;
        for (const std::string& alias : c.aliases) expected += alias + " ";
        EXPECT_EQ(aliases, expected);
    }
}

TEST_F(ExportTest, NothingToExportGivesNoPathAndNoFile) {
    std::string folder = MakeFolder("lzv-without-banks");
    WriteZdbFile(folder + "/LZVEMPF.ZDB", kLzvBlock, {Record(Lzv("X", "", "BE68539007547034", true))});
    EXPECT_EQ(Export({{folder, kBothDatabases}}), "");  // LZVBANK.ZDB missing: no LZV database
    EXPECT_EQ(Export({}), "");
    EXPECT_FALSE(ExportCounterparties(std::nullopt));
    EXPECT_FALSE(ExportFromAnyDir([] { return std::optional<FolderList>(); }));

    // A folder in place of a database file is no database either.
    fs::create_directory(folder + "/LZVBANK.ZDB");
    EXPECT_EQ(Export({{folder, kBothDatabases}}), "");
    EXPECT_TRUE(JournalLines().empty());
}

// ExportFromAnyDir must call the chooser and export exactly the list it returns.
TEST_F(ExportTest, ExportFromAnyDirExportsTheChosenList) {
    std::string folder = MakeFolder("db");
    WriteRftDatabase(folder, {Rft("CHOSEN")});
    bool asked = false;
    std::optional<std::string> path = ExportFromAnyDir([&] {
        asked = true;
        return std::optional<FolderList>(FolderList{{folder, kRFTDatabase}});
    });
    EXPECT_TRUE(asked);
    ASSERT_TRUE(path);
    ExpectWellFormedXml(*path);
    EXPECT_NE(ReadFile(*path).find("<Alias>CHOSEN</Alias>"), std::string::npos);
}

// Both exports return the same path. The second output holds no trace of the first, so the file is
// rewritten rather than added to.
TEST_F(ExportTest, ASecondExportReplacesTheFirstAtTheSamePath) {
    std::string first = MakeFolder("first");
    std::string second = MakeFolder("second");
    WriteRftDatabase(first, {Rft("FIRST"), Rft("FIRST2")});
    WriteRftDatabase(second, {Rft("SECOND")});
    std::optional<std::string> one = ExportFromDir(first);
    std::optional<std::string> two = ExportFromDir(second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, *two);
    ExpectWellFormedXml(*two);
    std::string xml = ReadFile(*two);
    EXPECT_EQ(xml.find("FIRST"), std::string::npos);
    EXPECT_NE(xml.find("SECOND"), std::string::npos);

    // And a failed export removes the file left by the one before.
    EXPECT_FALSE(ExportFromDir(MakeFolder("nothing")));
    EXPECT_FALSE(fs::exists(ExportPath()));
}

// A bank file that exists but cannot be opened shows one message box, and the export goes on. The
// IBAN record falls back on its IBAN letters, the local account LOCAL is dropped, and the RFT
// database is unaffected.
TEST_F(ExportTest, UnreadableBankFileShowsAMessageAndFallsBackOnIbans) {
    std::string folder = MakeFolder("db");
    WriteZdbFile(folder + "/LZVEMPF.ZDB", kLzvBlock,
                 {Record(Lzv("IBAN", "KRED", "BE68539007547034", true)), Record(Lzv("LOCAL", "KRED", "1", false))});
    fs::create_symlink("nowhere/LZVBANK.ZDB", folder + "/LZVBANK.ZDB");  // exists, cannot be opened
    WriteRftDatabase(folder, {Rft("RFT")});

    std::string xml = Export({{folder, kBothDatabases}});
    EXPECT_EQ(CountOf(xml, "<Counterparty>"), 2);
    EXPECT_NE(xml.find("<Alias>IBAN</Alias>"), std::string::npos);
    EXPECT_NE(xml.find("<Alias>RFT</Alias>"), std::string::npos);
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"messagebox\t\tImpossible to open bank file !\t0x0\tOK"});
}

// In the broken folder the bank file is valid, but both counterparty files cannot be opened: one
// is a link to itself, the other dangles. Each file shows its own message box, and the export
// moves on to the next list entry.
TEST_F(ExportTest, UnreadableCounterpartiesFilesShowAMessageAndYieldNothing) {
    std::string broken = MakeFolder("broken");
    WriteZdbFile(broken + "/LZVBANK.ZDB", kLzvBlock, {});
    fs::create_symlink("LZVEMPF.ZDB", broken + "/LZVEMPF.ZDB");  // a link to itself
    fs::create_symlink("nowhere", broken + "/RFTEMPF.ZDB");
    std::string good = MakeFolder("good");
    WriteRftDatabase(good, {Rft("GOOD")});

    EXPECT_EQ(Export({{broken, kBothDatabases}}), "");
    std::string xml = Export({{broken, kBothDatabases}, {good, kRFTDatabase}});  // the other entries go on
    EXPECT_EQ(CountOf(xml, "<Counterparty>"), 1);
    std::string line = "messagebox\t\tImpossible to open beneficiaries file !\t0x0\tOK";
    // Two exports over the broken folder, each reporting its two files once, give four identical
    // lines.
    EXPECT_EQ(JournalLines(), std::vector<std::string>(4, line));
}

// ExportPath lies in the temporary folder, and ExportFromDir must fail cleanly both when that name
// is a non-empty folder and when the folder set by TMPDIR does not exist.
TEST_F(ExportTest, AnOutputFileThatCannotBeMadeYieldsNothing) {
    std::string folder = MakeFolder("db");
    WriteRftDatabase(folder, {Rft("R")});

    // The fixed name is taken by something that cannot be removed: it is left alone.
    fs::create_directories(ExportPath() + "/inside");
    EXPECT_FALSE(ExportFromDir(folder));
    EXPECT_TRUE(fs::is_directory(ExportPath() + "/inside"));
    fs::remove_all(ExportPath());

    // No temporary folder.
    SetEnv("TMPDIR", root_ + "/no-such-folder");
    EXPECT_FALSE(ExportFromDir(folder));
}

// A path of 255 characters, counted with its trailing "/", is accepted. Paths of 256 and 300
// characters fail without writing anything into the folder.
TEST_F(ExportTest, ATemporaryFolderPathOf256CharactersOrMoreYieldsNothing) {
    std::string folder = MakeFolder("db");
    WriteRftDatabase(folder, {Rft("R")});
    // A temporary folder whose path, with its trailing "/", has exactly the given length.
    auto temporaryFolderOfLength = [&](size_t length) {
        // The lengths go into the folder name, so the folders made for different lengths never
        // collide.
        std::string path = root_ + "/" + std::to_string(length);
        // Each step adds "/" plus up to 200 't's, sized so that one trailing "/" lands exactly on
        // the length. For example, from 40 characters toward 255, the steps add 201 (to 241) and
        // then 13 (to 254), and 254 + 1 = 255. The 200 cap keeps each component under the usual
        // 255-byte name limit.
        while (path.size() + 1 < length) {
            path += "/" + std::string(std::min<size_t>(200, length - path.size() - 2), 't');
        }
        fs::create_directories(path);
        EXPECT_EQ(path.size() + 1, length);
        return path;
    };

    std::string longest = temporaryFolderOfLength(255);
    SetEnv("TMPDIR", longest);
    std::optional<std::string> path = ExportFromDir(folder);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, longest + "/Orvalis_Benef.xml");
    ExpectWellFormedXml(*path);

    for (size_t length : {256u, 300u}) {
        std::string tooLong = temporaryFolderOfLength(length);
        // Here TMPDIR is given with its trailing "/" and the 255 case without, so both forms are
        // covered.
        SetEnv("TMPDIR", tooLong + "/");
        EXPECT_FALSE(ExportFromDir(folder)) << length;
        // The folder being empty shows the export gave up before creating any file.
        EXPECT_TRUE(fs::is_empty(tooLong)) << length;
    }
}

}  // namespace
}  // namespace counterparties

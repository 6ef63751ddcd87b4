// The collector program's batch mode, run as a process.
#include "counterparties_test_env.h"
#include "golden_fixture.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <filesystem>

namespace {

using counterparties_test::ExpectWellFormedXml;
using counterparties_test::ProcessResult;
using counterparties_test::ReadFile;
using counterparties_test::RunProcess;
namespace fs = std::filesystem;

// Run puts this path in front of every argument list, so each test passes only the collector's
// options.
const std::string kCollector = std::string(QORDA_BIN_DIR) + "/QordaCounterpartiesCollector";

// Runs the collector as a separate process inside the shared test environment, then inspects the
// files it leaves in the test's root and temporary folder.
class CollectorBatchTest : public counterparties_test::CounterpartiesTest {
protected:
    ProcessResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kCollector);
        return RunProcess(arguments);
    }
    // tmp_ is the folder SetUp gives as TMPDIR, so an empty folder after a run shows that the
    // collector removed everything it wrote there.
    bool TemporaryFolderEmpty() const { return fs::is_empty(tmp_); }
};

TEST_F(CollectorBatchTest, WritesTheGoldenXmlToTheOutputFileAndRemovesTheTemporaryOne) {
    std::string folder = MakeFolder("data");
    counterparties_test::WriteGoldenFixture(folder);
    std::string output = root_ + "/exported.xml";
    // 100000 bytes is more than the export is expected to be, so any leftover tail after the run
    // would show the file was appended to or only partly overwritten.
    counterparties_test::WriteFile(output, std::string(100000, 'x'));  // replaced, not appended to

    // A success needs exit 0, exactly one line on stdout and nothing on stderr; the file must
    // match the golden XML byte for byte and pass xmllint.
    ProcessResult result = Run({"--from-dir", folder, "--output", output});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Extraction finished successfully\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(output), ReadFile(counterparties_test::GoldenFilePath()));
    ExpectWellFormedXml(output);
    EXPECT_TRUE(TemporaryFolderEmpty());

    // The same with the --name=value spelling and the options the other way round.
    fs::remove(output);
    // The output is removed first, so this second comparison cannot pass on the file from the
    // first run.
    result = Run({"--output=" + output, "--from-dir=" + folder});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(output), ReadFile(counterparties_test::GoldenFilePath()));
    EXPECT_TRUE(TemporaryFolderEmpty());
}

TEST_F(CollectorBatchTest, NothingExportedExitsWithOne) {
    std::string output = root_ + "/exported.xml";
    // An empty folder and a folder that does not exist are both treated as nothing exported: exit
    // 1, the cancel message on stderr and no output file.
    for (const std::string& folder : {MakeFolder("empty"), root_ + "/missing"}) {
        ProcessResult result = Run({"--from-dir", folder, "--output", output});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "Process canceled: no extraction occurred !\n");
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(TemporaryFolderEmpty());
    }
}

TEST_F(CollectorBatchTest, UnwritableOutputExitsWithThreeAndCleansUp) {
    std::string folder = MakeFolder("data");
    zdb_fixtures::WriteRftDatabase(folder, {{.alias = "R", .accountCountry = "US", .account = "1"}});
    // The parent folder does not exist, so the final write fails after extraction; that gives exit
    // 3 and an error naming the path, and the temporary XML is still removed.
    ProcessResult result = Run({"--from-dir", folder, "--output", root_ + "/no-such-folder/out.xml"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("Cannot write " + root_ + "/no-such-folder/out.xml"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(TemporaryFolderEmpty());
}

TEST_F(CollectorBatchTest, AnOutputThatIsTheTemporaryFileItselfIsKept) {
    std::string folder = MakeFolder("data");
    counterparties_test::WriteGoldenFixture(folder);
    // tmp_ ends with a slash, so the second spelling reaches the same file through "./". Both runs
    // must leave the golden XML at that path, so cleanup must not delete the file that was just
    // produced.
    for (const std::string& output : {tmp_ + "Orvalis_Benef.xml", tmp_ + "./Orvalis_Benef.xml"}) {
        ProcessResult result = Run({"--from-dir", folder, "--output", output});
        EXPECT_EQ(result.exitCode, 0) << output << ": " << result.err;
        EXPECT_EQ(result.out, "Extraction finished successfully\n");
        EXPECT_EQ(ReadFile(output), ReadFile(counterparties_test::GoldenFilePath())) << output;
    }
}

TEST_F(CollectorBatchTest, BadArgumentsExitWithTwoAndTheUsage) {
    // Each case breaks the usage in one way: an option or its value is missing, the value is
    // empty, an option is repeated, a word is extra, a name is misspelt or it has a single dash.
    // Each must exit 2 with the usage on stderr and nothing on stdout.
    std::vector<std::vector<std::string>> cases = {
        {"--from-dir", "x"},
        {"--output", "y"},
        {"--from-dir", "x", "--output"},
        {"--from-dir", "x", "--output", ""},
        {"--from-dir", "x", "--from-dir", "z", "--output", "y"},
        {"--from-dir", "x", "--output", "y", "extra"},
        {"--frm-dir", "x", "--output", "y"},
        {"-from-dir", "x", "--output", "y"},
    };
    for (const auto& arguments : cases) {
        ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_NE(result.err.find("Usage: QordaCounterpartiesCollector --from-dir DIR --output FILE"),
                  std::string::npos)
            << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(fs::exists(root_ + "/y"));
}

TEST_F(CollectorBatchTest, HelpExplainsTheBatchMode) {
    // Both help spellings print the usage and the exit status section on stdout, exit 0 and write
    // nothing to stderr.
    for (const char* help : {"--help", "-h"}) {
        ProcessResult result = Run({help});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.out.find("Usage: QordaCounterpartiesCollector --from-dir DIR --output FILE"),
                  std::string::npos);
        EXPECT_NE(result.out.find("Exit status:"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace

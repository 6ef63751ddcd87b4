// qorda-package run as support staff run it: packages GNU tar agrees with, archives unpacked as the
// download program unpacks them, result codes as exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/mount.h>
#include <unistd.h>

#include "bulkdown/unpacking/archive_unpacking.h"
#include "sandbox.h"
#include "tar_blocks.h"
#include "transfer-common/language_module.h"

namespace packaging_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fixture that starts the qorda-package binary of this build as a real child process, so it runs
// with the sandbox's environment and its exit status and output come back in a RunResult.
class ToolTest : public SandboxTest {
protected:
    RunResult tool(std::vector<std::string> args) {
        // The tool path becomes argv[0], and the working folder is the sandbox root, so any
        // relative path the tool writes to stays inside the sandbox.
        args.insert(args.begin(), toolPath());
        return run(args, root_);
    }
};

TEST_F(ToolTest, PackThenUnpackGivesBackEveryFileAndTheIndex) {
    const std::string a = makeFile("in/a/Report.txt", sampleBytes(70000, 1));
    const std::string b = makeFile("in/b/report.txt", sampleBytes(5, 2));
    const std::string meta = makeFile("in/m/meta.xml", "<m/>");

    // "data:metadata" pairs a data file with its metadata file, while a lone path (b) gets the
    // empty metadata placeholder; of the two names that differ only in case, the earlier one is
    // the one numbered "1".
    const RunResult packed = tool({"pack", path("out.tgz"), a + ":" + meta, b});
    ASSERT_EQ(packed.status, 0) << packed.err;
    // The tool prints one "data|metadata" line per pair; content.dat holds the same lines with
    // \r\n endings, as checked below.
    EXPECT_THAT(splitLines(packed.out), ElementsAre("report.txt1|meta.xml", "report.txt|emptyfile.metadata"));
    // Packing must leave nothing in the sandbox TMPDIR; run() has already unlinked its own capture
    // files there when it returns.
    EXPECT_THAT(listFolder("tmp"), IsEmpty());

    const RunResult listed = run({"tar", "-tzf", path("out.tgz")}, root_);
    EXPECT_EQ(listed.status, 0) << listed.err;
    // GNU tar lists the members in pair order, with the index content.dat as the last member.
    EXPECT_THAT(splitLines(listed.out),
                ElementsAre("report.txt1", "meta.xml", "report.txt", "emptyfile.metadata", "content.dat"));

    fs::create_directories(path("dest"));
    // The destination must already exist; a missing one fails with 254 (see the failure table
    // below).
    const RunResult unpacked = tool({"unpack", path("out.tgz"), path("dest")});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_THAT(splitLines(unpacked.out),
                ElementsAre("report.txt1", "meta.xml", "report.txt", "emptyfile.metadata", "content.dat"));
    // Both data files must come back byte for byte, and so must the index with its \r\n line ends.
    EXPECT_EQ(readFile(path("dest/report.txt1")), sampleBytes(70000, 1));
    EXPECT_EQ(readFile(path("dest/report.txt")), sampleBytes(5, 2));
    EXPECT_EQ(readFile(path("dest/content.dat")), "report.txt1|meta.xml\r\nreport.txt|emptyfile.metadata\r\n");
    EXPECT_THAT(listFolder("tmp"), IsEmpty());
}

TEST_F(ToolTest, UnpackPrintsTheClashMessageOfTheLanguageModule) {
    makeFile("src/Relev\xC3\xA9 1.pdf", "new statement");
    // The download is made by GNU tar, so unpacking is checked against an archive the tool did not
    // write.
    ASSERT_EQ(run({"tar", "-czf", path("download.tgz"), "-C", path("src"), "Relev\xC3\xA9 1.pdf"}, root_).status, 0);
    // A file of the same name already sits in the destination, which forces a clash.
    makeFile("dest/Relev\xC3\xA9 1.pdf", "old statement");

    const RunResult unpacked = tool({"unpack", "--language", "EN", path("download.tgz"), path("dest")});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const auto catalog = transfer::LanguageModule::loadFile(std::string(QORDA_SOURCE_DIR) + "/lang/BulkdownEN.lang");
    ASSERT_TRUE(catalog && catalog->text(10025));
    // The expected message is built with the same formatter and catalog entry, from the member
    // name and the path the new file went to, so the test follows the catalog wording.
    const std::string message = bulkdown::formatClashMessage(*catalog->text(10025), "Relev\xC3\xA9 1.pdf",
                                                             path("dest/Relev\xC3\xA9 1(1).pdf"));
    EXPECT_EQ(unpacked.out, "message: " + message + "\nRelev\xC3\xA9 1.pdf\n");
    // The incoming file goes to the name with "(1)" inserted before the extension.
    EXPECT_EQ(readFile(path("dest/Relev\xC3\xA9 1(1).pdf")), "new statement");
}

// One failure row: a label, the arguments, the expected exit status and a text that stderr must
// contain ('@' is replaced there too).
struct ExitCase {
    const char* title;
    std::vector<std::string> args;  // "@" stands for the sandbox folder
    int status;
    const char* error;
};

// A file system of 64 KiB mounted for the test; false where mounting is not allowed.
bool mountSmallFileSystem(const std::string& folder) {
    fs::create_directories(folder);
    // A non-root run skips mount() altogether, and a failed mount also yields false; the folder is
    // created in both cases.
    return ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
}

// 251 is the low byte of -5 (256 - 5), the form in which a negative result code comes back as an
// exit status.
TEST_F(ToolTest, AFullFileSystemFailsThePackWithMinusFiveAndLeavesNoPartialPackage) {
    const std::string big = makeFile("in/big.bin", sampleBytes(400000, 9));
    const std::string small = path("small");
    if (mountSmallFileSystem(small)) {
        // The package made in the temporary folder, moved across to the full file system.
        RunResult result = tool({"pack", small + "/out.tgz", big});
        // The test relies on the compressed package of 400000 bytes not fitting in the 64 KiB file
        // system.
        EXPECT_EQ(result.status, 251);
        EXPECT_THAT(result.err, HasSubstr("cannot write " + small + "/out.tgz"));
        EXPECT_THAT(listFolder("small"), IsEmpty()) << "no partial package";
        EXPECT_THAT(listFolder("tmp"), IsEmpty());

        // The temporary folder itself fills up while the archive is written.
        ::setenv("TMPDIR", small.c_str(), 1);
        // TMPDIR already points at the small file system when run() starts, so run()'s capture
        // files also land there; it unlinks them before returning.
        result = tool({"pack", path("out.tgz"), big});
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        EXPECT_EQ(result.status, 251);
        EXPECT_FALSE(fs::exists(path("out.tgz")));
        EXPECT_THAT(listFolder("small"), IsEmpty());
        ::umount2(small.c_str(), MNT_DETACH);
    } else {
        // No mount here: a file size limit makes the writes fail the same way.
        const RunResult result = run(
            {"sh", "-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\"", toolPath(), "pack", path("out.tgz"), big},
            root_);
        EXPECT_EQ(result.status, 251) << result.err;
        EXPECT_FALSE(fs::exists(path("out.tgz")));
        EXPECT_THAT(listFolder("tmp"), IsEmpty());
    }
}

TEST_F(ToolTest, FailuresGiveTheResultCodeAndOneLineOnStderr) {
    makeFile("present.txt", "x");
    // tarMember copies no name bytes for "", so the second header's name field is all zero.
    makeFile("bad.tar", tarMember("ok.txt", "ok") + tarMember("", "x") + tarEnd());
    const ExitCase cases[] = {
        {"missing file", {"pack", "@/out.tgz", "@/present.txt", "@/gone.txt"}, 250, "file not found: @/gone.txt"},
        {"missing metadata", {"pack", "@/out.tgz", "@/present.txt:@/gone.meta"}, 250, "file not found: @/gone.meta"},
        {"package not readable", {"unpack", "@/gone.tgz", "@"}, 254, "cannot decompress"},
        {"destination missing", {"unpack", "@/bad.tar", "@/no/such"}, 254, "cannot be written"},
        {"empty name", {"unpack", "@/bad.tar", "@"}, 251, "empty name"},
        {"no command", {"frobnicate"}, 2, "usage"},
    };
    for (const ExitCase& c : cases) {
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            // Every '@' in an argument is replaced, so "@/out.tgz" becomes root_ + "/out.tgz".
            for (std::size_t at; (at = arg.find('@')) != std::string::npos;) arg.replace(at, 1, root_);
            args.push_back(arg);
        }
        std::string error = c.error;
        // Each error text holds at most one '@', so replacing the first one is enough.
        if (const auto at = error.find('@'); at != std::string::npos) error.replace(at, 1, root_);

        const RunResult result = tool(args);
        EXPECT_EQ(result.status, c.status) << c.title;
        // Each failure must write exactly one line to stderr.
        EXPECT_EQ(splitLines(result.err).size(), 1u) << c.title << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(error)) << c.title;
        // No case may leave out.tgz behind, including the cases that never name it.
        EXPECT_FALSE(fs::exists(path("out.tgz"))) << c.title;
    }
    EXPECT_THAT(listFolder("tmp"), IsEmpty());
}

}  // namespace
}  // namespace packaging_test

// The download archive: archives made by GNU tar and by hand, unpacked into a destination folder
// that must never be left or have its files replaced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "bulkdown/unpacking/archive_unpacking.h"
#include "transfer-common/diagnostic_log.h"
#include "sandbox.h"
#include "tar_blocks.h"

namespace packaging_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Clash message with two %s: the archived name, then the full path the file was saved under. It is
// passed to every unpacking that should tell the user.
constexpr const char* kTemplate = "\"%s\" exists; saved as \"%s\".";

class UnpackingTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(path("dest"));
        dest_ = path("dest");
    }

    // Unpacks a plain archive file made of `bytes`.
    int unpackBytes(const std::string& bytes, std::vector<std::string>& names, bool rename = true) {
        // The archive lies at the sandbox root, which is why listFolder("") below also shows
        // archive.tar.
        const std::string archive = makeFile("archive.tar", bytes);
        return bulkdown::unpackArchive(archive, dest_, names, rename, kTemplate);
    }

    std::string dest_;
};

// --- Archives made by GNU tar ---------------------------------------------------------------

struct GnuTarCase {
    const char* format;
    bool compressed;
};

// gtest calls this to print a case in failure messages.
void PrintTo(const GnuTarCase& c, std::ostream* out) { *out << c.format << (c.compressed ? " gzip" : " plain"); }

class GnuTarArchiveTest : public UnpackingTest, public ::testing::WithParamInterface<GnuTarCase> {};

TEST_P(GnuTarArchiveTest, EveryFileArrivesWithItsContent) {
    const GnuTarCase& c = GetParam();
    // Covers an empty file, exactly one 512-byte block, and 100003 bytes. The last needs 196
    // blocks, the final one holding only 163 bytes. A multi-byte UTF-8 name is included too.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.txt", ""},
        {"one block.bin", sampleBytes(512, 1)},
        {"data.bin", sampleBytes(100003, 2)},
        {"Relev\xC3\xA9.pdf", sampleBytes(1500, 3)},
    };
    // -C src makes tar store the bare file names, so nothing needs flattening.
    std::vector<std::string> command{
        "tar", "--format=" + std::string(c.format), c.compressed ? "-czf" : "-cf", path("download"), "-C", path("src")};
    for (const auto& [name, content] : files) {
        makeFile("src/" + name, content);
        command.push_back(name);
    }
    const RunResult made = run(command, root_);
    ASSERT_EQ(made.status, 0) << made.err;

    const std::string archive = path("tmp/archive.tar");
    // The same call serves gzip and plain downloads; a plain file is copied unchanged.
    ASSERT_EQ(bulkdown::decompressArchive(path("download"), archive), bulkdown::kDecompressed);
    // A stale entry. names must come back holding only this archive's entries.
    std::vector<std::string> names{"left over from an earlier run"};
    // A trailing slash on the destination still writes into that folder.
    ASSERT_EQ(bulkdown::unpackArchive(archive, dest_ + "/", names, true, kTemplate), 4);

    std::vector<std::string> expected;
    for (const auto& [name, content] : files) {
        expected.push_back(name);
        EXPECT_EQ(readFile(path("dest/" + name)), content) << name;
    }
    EXPECT_THAT(names, ElementsAreArray(expected));
    // Exactly the four files, with nothing extra such as a partial or temporary file.
    EXPECT_THAT(listFolder("dest").size(), 4u);
    EXPECT_THAT(journal(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, GnuTarArchiveTest,
                         ::testing::Values(GnuTarCase{"ustar", true}, GnuTarCase{"ustar", false},
                                           GnuTarCase{"gnu", true}, GnuTarCase{"gnu", false}),
                         [](const auto& info) {
                             // The suffixes use underscores so that each case name is a valid test
                             // name.
                             return std::string(info.param.format) + (info.param.compressed ? "_gzip" : "_plain");
                         });

class GnuTarEntryTypesTest : public UnpackingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GnuTarEntryTypesTest, LongNamesArriveWholeFoldersAndLinksMakeNoFile) {
    // A name too long for the header field: GNU tar writes it as a long-name entry, pax as an
    // extended header; a folder entry, a symbolic and a hard link come along.
    const std::string longName = std::string(130, 'r') + ".pdf";
    // The content is checked on the long-named file to show that the long name reached the right
    // data.
    const std::string content = sampleBytes(2000, 5);
    makeFile("src/docs/" + longName, content);
    makeFile("src/docs/short.txt", "short");
    // Relative target: the link names its sibling in the same folder.
    fs::create_symlink("short.txt", path("src/docs/link.txt"));
    // The "zz-" prefix sorts the hard link after the file, so with --sort=name tar stores the file
    // first and then the link to it.
    fs::create_hard_link(path("src/docs/" + longName), path("src/docs/zz-hard.txt"));
    const RunResult made = run({"tar", std::string("--format=") + GetParam(), "--sort=name", "-cf",
                                path("download.tar"), "-C", path("src"), "docs"},
                               root_);
    ASSERT_EQ(made.status, 0) << made.err;

    fs::create_directories(path("log"));
    // Sends the diagnostic log to log/Download.log so that the skipped links can be checked. The
    // empty call afterwards stops logging into the sandbox.
    transfer::diag::setLogFolder(path("log"), "Download.log");
    std::vector<std::string> names;
    const int count = bulkdown::unpackArchive(path("download.tar"), dest_, names, true, kTemplate);
    transfer::diag::setLogFolder("", "");

    // Two files: the folder entry and both links make no file.
    EXPECT_EQ(count, 2);
    // names keep the archived path with its slash. Only the name on disk is flattened.
    EXPECT_THAT(names, ElementsAre("docs/" + longName, "docs/short.txt"));
    EXPECT_THAT(listFolder("dest"), ElementsAre("docs_" + longName, "docs_short.txt"));
    EXPECT_EQ(readFile(path("dest/docs_" + longName)), content);
    const std::string log = readFile(path("log/Download.log"));
    EXPECT_THAT(log, ::testing::HasSubstr("Unpacking: link entry \"docs/link.txt\" skipped"));
    EXPECT_THAT(log, ::testing::HasSubstr("Unpacking: link entry \"docs/zz-hard.txt\" skipped"));
}

INSTANTIATE_TEST_SUITE_P(Formats, GnuTarEntryTypesTest, ::testing::Values("gnu", "pax"));

// --- Clashes ----------------------------------------------------------------------------------

TEST_F(UnpackingTest, AClashingFileGetsTheFirstFreeNumberAndTheUserIsTold) {
    makeFile("dest/report.txt", "old");
    makeFile("dest/report(1).txt", "older");
    makeFile("dest/README", "old readme");
    std::vector<std::string> names;
    // Two entries, both clashing: one with an extension and one without.
    ASSERT_EQ(unpackBytes(tarMember("report.txt", "new") + tarMember("README", "new readme") + tarEnd(), names), 2);

    EXPECT_THAT(names, ElementsAre("report.txt", "README"));
    EXPECT_EQ(readFile(path("dest/report.txt")), "old");
    EXPECT_EQ(readFile(path("dest/report(1).txt")), "older");
    // "(1)" is taken, so the new file gets the first free number, 2.
    EXPECT_EQ(readFile(path("dest/report(2).txt")), "new");
    EXPECT_EQ(readFile(path("dest/README")), "old readme");
    // A name without an extension gets its number at the end.
    EXPECT_EQ(readFile(path("dest/README(1)")), "new readme");
    // Information icon (0x40), no caption of its own.
    EXPECT_THAT(journal(),
                ElementsAre("messagebox\t\t\"report.txt\" exists; saved as \"" + dest_ + "/report(2).txt\".\t0x40\tOK",
                            "messagebox\t\t\"README\" exists; saved as \"" + dest_ + "/README(1)\".\t0x40\tOK"));
}

// rename=false: the existing file is overwritten and no message box is shown.
TEST_F(UnpackingTest, WithoutRenamingAnExistingFileIsReplacedAndNobodyIsTold) {
    makeFile("dest/report.txt", "old");
    std::vector<std::string> names;
    const std::string archive = makeFile("archive.tar", tarMember("report.txt", "new") + tarEnd());
    ASSERT_EQ(bulkdown::unpackArchive(archive, dest_, names, false, kTemplate), 1);
    EXPECT_EQ(readFile(path("dest/report.txt")), "new");
    EXPECT_THAT(listFolder("dest"), ElementsAre("report.txt"));
    EXPECT_THAT(journal(), IsEmpty());
}

// With a null template, a clash is still renamed but no message box is shown.
TEST_F(UnpackingTest, NoTemplateNoMessage) {
    makeFile("dest/a.txt", "old");
    std::vector<std::string> names;
    const std::string archive = makeFile("archive.tar", tarMember("a.txt", "new") + tarEnd());
    ASSERT_EQ(bulkdown::unpackArchive(archive, dest_, names, true, nullptr), 1);
    EXPECT_EQ(readFile(path("dest/a(1).txt")), "new");
    EXPECT_THAT(journal(), IsEmpty());
}

TEST(ClashMessageTest, OnlyTheTwoNamesAreSubstituted) {
    // The archived name and the saved path fill the two %s in order.
    EXPECT_EQ(bulkdown::formatClashMessage("%s -> %s", "a.txt", "/d/a(1).txt"), "a.txt -> /d/a(1).txt");
    // Directives a translator may have left in a catalog are never interpreted.
    EXPECT_EQ(bulkdown::formatClashMessage("%d %n %s 100%% %s %s %", "a", "b"), "%d %n a 100% b %s %");
}

// --- Names: flattening and the destination's bounds -------------------------------------------

struct NameCase {
    std::string archived;
    std::string written;  // file name in the destination folder
};

// Every '/', '\\' and : * ? " < > | becomes '_', so every entry ends up as one name inside the
// destination. For example "../escape.txt" becomes ".._escape.txt". A bare "." or ".." is turned
// into underscores, because as a name it would mean the folder itself or its parent.
const NameCase kNameCases[] = {
    {"dir/x:y.txt", "dir_x_y.txt"},
    {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
    {"..", "__"},
    {".", "_"},
    {"../escape.txt", ".._escape.txt"},
    {"../../../../outside.txt", ".._.._.._.._outside.txt"},
    {"/absolute.txt", "_absolute.txt"},
    {"a/../../b", "a_.._.._b"},
    {"./..", "._.."},
    {"sub/", "sub_"},
};

// Runs once with renaming and once with replacing; no case may clash in either.
class NameTest : public UnpackingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NameTest, EveryNameStaysAFileInTheDestinationFolder) {
    const bool rename = GetParam();
    std::string bytes;
    // Each content names its entry, so a misrouted entry shows up as wrong content.
    for (const NameCase& c : kNameCases) bytes += tarMember(c.archived, "content of " + c.archived);
    std::vector<std::string> names;
    // One file per case, ten in all.
    ASSERT_EQ(unpackBytes(bytes + tarEnd(), names, rename), static_cast<int>(std::size(kNameCases)));

    std::vector<std::string> archived;
    std::vector<std::string> written;
    for (const NameCase& c : kNameCases) {
        archived.push_back(c.archived);
        written.push_back(c.written);
        EXPECT_EQ(readFile(path("dest/" + c.written)), "content of " + c.archived) << c.archived;
    }
    // Sorted before comparing with the folder listing.
    std::sort(written.begin(), written.end());
    // names report the archived names as they were, not the flattened ones.
    EXPECT_THAT(names, ElementsAreArray(archived));
    EXPECT_THAT(listFolder("dest"), ElementsAreArray(written));
    // Nothing was written outside dest, either beside it or above it.
    EXPECT_THAT(listFolder(""), ElementsAre("archive.tar", "dest", "home", "machine", "runtime", "tmp", "user"));
    EXPECT_THAT(journal(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Renaming, NameTest, ::testing::Bool());

// A file already carrying the flattened name is a clash, even though the archived name differs.
TEST_F(UnpackingTest, AFileWithTheFlattenedNameIsProtectedToo) {
    makeFile("dest/dir_x.txt", "mine");
    std::vector<std::string> names;
    ASSERT_EQ(unpackBytes(tarMember("dir/x.txt", "theirs") + tarEnd(), names), 1);
    EXPECT_EQ(readFile(path("dest/dir_x.txt")), "mine");
    EXPECT_EQ(readFile(path("dest/dir_x(1).txt")), "theirs");
    // The message gives the archived path with its slash and the flattened path it was saved
    // under.
    EXPECT_THAT(journal(),
                ElementsAre("messagebox\t\t\"dir/x.txt\" exists; saved as \"" + dest_ + "/dir_x(1).txt\".\t0x40\tOK"));
}

TEST_F(UnpackingTest, ALinkPlantedInTheDestinationIsNeverWrittenThrough) {
    const std::string victim = makeFile("victim.txt", "keep me");
    // A link in dest that points at a file outside it.
    fs::create_symlink(victim, path("dest/report.txt"));
    // A dangling link counts as a clash too; it is judged by the link, not its target.
    fs::create_symlink(path("nowhere.txt"), path("dest/dangling.txt"));
    const std::string archive = makeFile(
        "archive.tar", tarMember("report.txt", "new") + tarMember("dangling.txt", "new too") + tarEnd());

    std::vector<std::string> names;
    // With renaming, both entries go to numbered names. Neither the victim nor the link's missing
    // target is touched.
    ASSERT_EQ(bulkdown::unpackArchive(archive, dest_, names, true, kTemplate), 2);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::exists(path("nowhere.txt")));
    EXPECT_EQ(readFile(path("dest/report(1).txt")), "new");
    EXPECT_EQ(readFile(path("dest/dangling(1).txt")), "new too");

    // Replacing instead of renaming replaces the link itself.
    ASSERT_EQ(bulkdown::unpackArchive(archive, dest_, names, false, kTemplate), 2);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::exists(path("nowhere.txt")));
    EXPECT_FALSE(fs::is_symlink(path("dest/report.txt")));
    EXPECT_EQ(readFile(path("dest/report.txt")), "new");
    EXPECT_EQ(readFile(path("dest/dangling.txt")), "new too");
}

// --- Entries and the end of the archive --------------------------------------------------------

TEST_F(UnpackingTest, AnEmptyEntryMakesAnEmptyFile) {
    std::vector<std::string> names;
    // An entry of size 0 has no data block, so the next header follows at once. after.txt shows
    // that the position stays right.
    ASSERT_EQ(unpackBytes(tarMember("empty.txt", "") + tarMember("after.txt", "x") + tarEnd(), names), 2);
    EXPECT_TRUE(fs::is_regular_file(path("dest/empty.txt")));
    EXPECT_EQ(fs::file_size(path("dest/empty.txt")), 0u);
    EXPECT_EQ(readFile(path("dest/after.txt")), "x");
}

TEST_F(UnpackingTest, AnEntryCutShortFailsTheUnpackingAndLeavesNoShorterFile) {
    // 3000 bytes take 6 blocks. The second header lies at 1024–1536 and its data at 1536–4608.
    const std::string second = sampleBytes(3000, 4);
    const std::string whole = tarMember("first.txt", "complete") + tarMember("second.bin", second) + tarEnd();
    struct Cut {
        const char* where;
        std::size_t length;
        int result;
    };
    // Cutting at 3172 (1024+512+3*512+100) or at 1536 ends inside the data or before any of it,
    // which fails the output. Cutting at 1224 leaves a partial header, read as the end of the
    // archive, so 1 entry. Cutting at 4608 leaves all the data but no end blocks, so 2 entries.
    const Cut cuts[] = {
        {"inside the second entry's fourth block", 1024 + 512 + 3 * 512 + 100, bulkdown::kUnpackOutputFailed},
        {"right after its header", 1536, bulkdown::kUnpackOutputFailed},
        {"inside its header: the archive ends before it", 1024 + 200, 1},
        {"after its last block, without end blocks", 1024 + 512 + 6 * 512, 2},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.where);
        // Each cut starts from an empty destination, so that a file from an earlier cut cannot
        // pass.
        fs::remove_all(dest_);
        fs::create_directories(dest_);
        std::vector<std::string> names;
        EXPECT_EQ(unpackBytes(whole.substr(0, cut.length), names), cut.result);
        EXPECT_EQ(readFile(path("dest/first.txt")), "complete");
        // Only the cut that keeps all of the data may leave second.bin, and then whole. A failed
        // entry leaves no file at all.
        if (cut.result == 2) EXPECT_EQ(readFile(path("dest/second.bin")), second);
        else EXPECT_FALSE(fs::exists(path("dest/second.bin")));
    }

    // A download cut short in its gzip stream gives what arrived.
    const std::string complete = makeFile("complete.tar", whole);
    // -k keeps complete.tar beside the .gz, so both can be read afterwards.
    ASSERT_EQ(run({"gzip", "-1", "-k", complete}, root_).status, 0);
    const std::string compressed = readFile(complete + ".gz");
    // Dropping 20 bytes removes gzip's 8-byte trailer and part of the compressed data.
    const std::string cutGzip = makeFile("cut.tar.gz", compressed.substr(0, compressed.size() - 20));
    ASSERT_EQ(bulkdown::decompressArchive(cutGzip, path("tmp/cut.tar")), bulkdown::kDecompressed);
    // The output is a prefix of the archive, whatever its length turns out to be.
    EXPECT_EQ(readFile(path("tmp/cut.tar")), whole.substr(0, readFile(path("tmp/cut.tar")).size()));
}

TEST_F(UnpackingTest, ManyEntriesOfOneNameGetRunningNumbers) {
    // 8,000 entries of one name into a folder that already holds it and its first numbered name.
    constexpr int kEntries = 8000;
    std::string archive;
    // Each entry's content is its index, so the numbering can be traced.
    for (int i = 0; i < kEntries; ++i) archive += tarMember("same.txt", std::to_string(i));
    archive += tarEnd();
    writeFile(path("dest/same.txt"), "mine");
    writeFile(path("dest/same(2).txt"), "mine too");

    std::vector<std::string> names;
    int notices = 0;
    // The callback is called once for each clash notice; it counts them.
    const int count = bulkdown::unpackArchive(makeFile("many.tar", archive), dest_, names, true, kTemplate,
                                              [&](const std::string&) { ++notices; });
    EXPECT_EQ(count, kEntries);
    // same.txt exists from the start, so every one of the 8000 entries clashes.
    EXPECT_EQ(notices, kEntries);
    EXPECT_EQ(names.size(), std::size_t{kEntries});
    EXPECT_EQ(listFolder("dest").size(), std::size_t{kEntries + 2});
    EXPECT_EQ(readFile(path("dest/same.txt")), "mine");
    EXPECT_EQ(readFile(path("dest/same(2).txt")), "mine too");
    // Entry 0 takes "(1)". Entry 1 skips the existing "(2)" and takes "(3)". From then on entry i
    // takes i+2, so the last, 7999, takes "(8001)".
    EXPECT_EQ(readFile(path("dest/same(1).txt")), "0");
    EXPECT_EQ(readFile(path("dest/same(3).txt")), "1");
    EXPECT_EQ(readFile(path("dest/same(8001).txt")), "7999");
}

TEST_F(UnpackingTest, NamesAreShownWithoutControlBytes) {
    // Bytes below 0x20 and 0x7F appear as \x and two uppercase hex digits. Bytes from 0x80, as in
    // UTF-8, pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\x1B[2Jb.txt", "a\\x1B[2Jb.txt"},
        {std::string("nul\0tab\tdel\x7F", 12), "nul\\x00tab\\x09del\\x7F"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(bulkdown::printableName(name), shown);
}

TEST_F(UnpackingTest, ResultCodes) {
    // A stale entry. The early refusals are not checked for clearing it.
    std::vector<std::string> names{"stale"};
    const std::string good = makeFile("good.tar", tarMember("a.txt", "a") + tarEnd());
    // An empty archive path or an empty destination is refused before anything is opened.
    EXPECT_EQ(bulkdown::unpackArchive("", dest_, names, true, kTemplate), bulkdown::kUnpackMissingPath);
    EXPECT_EQ(bulkdown::unpackArchive(good, "", names, true, kTemplate), bulkdown::kUnpackMissingPath);
    EXPECT_EQ(bulkdown::unpackArchive(path("missing.tar"), dest_, names, true, kTemplate),
              bulkdown::kUnpackArchiveUnreadable);
    // A missing destination folder is not created; it fails as output.
    EXPECT_EQ(bulkdown::unpackArchive(good, path("no/such/folder"), names, true, kTemplate),
              bulkdown::kUnpackOutputFailed);

    // A first block cut short: nothing to unpack.
    names = {"stale"};
    // 300 bytes are less than one 512-byte header, so there are 0 entries and names is emptied.
    EXPECT_EQ(unpackBytes(std::string(300, 'x'), names), 0);
    EXPECT_THAT(names, IsEmpty());

    // An empty name ends the unpacking; what came before stays.
    EXPECT_EQ(
        unpackBytes(tarMember("kept.txt", "k") + tarMember("", "lost") + tarMember("b.txt", "b") + tarEnd(), names),
        bulkdown::kUnpackEmptyName);
    EXPECT_EQ(readFile(path("dest/kept.txt")), "k");
    EXPECT_FALSE(fs::exists(path("dest/b.txt")));
}

TEST_F(UnpackingTest, ANameFillingItsWholeFieldEndsWithTheField) {
    // 100 bytes fill the ustar name field with no NUL. The name must stop at the field's end
    // instead of running into the next field.
    const std::string name(100, 'n');
    std::vector<std::string> names;
    ASSERT_EQ(unpackBytes(tarMember(name, "full") + tarEnd(), names), 1);
    EXPECT_THAT(names, ElementsAre(name));
    EXPECT_EQ(readFile(path("dest/" + name)), "full");
}

TEST_F(UnpackingTest, SizesInBlanksLeadingOctalAndBase256) {
    // Offset 124 is the 12-byte size field of a ustar header.
    std::string blanks = tarHeader("blanks.txt", 0);
    std::memcpy(blanks.data() + 124, "      5\0    ", 12);  // leading blanks, stops at the NUL
    std::string base256 = tarHeader("base256.txt", 0);
    // A first byte with its high bit set marks a base-256 size; the remaining bytes give 7 as a
    // big-endian number.
    std::memcpy(base256.data() + 124, "\x80\0\0\0\0\0\0\0\0\0\0\x07", 12);
    std::vector<std::string> names;
    // Each entry is followed by one full block. Only 5 and 7 bytes of it are written, and the rest
    // is skipped to reach the next header.
    const std::string content(512, 'c');
    ASSERT_EQ(unpackBytes(blanks + content + base256 + content + tarEnd(), names), 2);
    EXPECT_EQ(readFile(path("dest/blanks.txt")), std::string(5, 'c'));
    EXPECT_EQ(readFile(path("dest/base256.txt")), std::string(7, 'c'));
}

// --- Decompression ----------------------------------------------------------------------------

TEST_F(UnpackingTest, DecompressionPassesPlainFilesAndRefusesDamage) {
    // A file that is not gzip is copied unchanged.
    const std::string plain = makeFile("plain.tar", tarMember("a.txt", "a") + tarEnd());
    EXPECT_EQ(bulkdown::decompressArchive(plain, path("tmp/out1")), bulkdown::kDecompressed);
    EXPECT_EQ(readFile(path("tmp/out1")), readFile(plain));

    EXPECT_EQ(bulkdown::decompressArchive("", path("tmp/out2")), bulkdown::kDecompressMissingPath);
    EXPECT_EQ(bulkdown::decompressArchive(plain, ""), bulkdown::kDecompressMissingPath);
    // A missing input and a missing output folder both fail, with no distinct code.
    EXPECT_EQ(bulkdown::decompressArchive(path("missing.gz"), path("tmp/out3")), bulkdown::kDecompressFailed);
    EXPECT_EQ(bulkdown::decompressArchive(plain, path("no/such/folder/out")), bulkdown::kDecompressFailed);

    // Damaged compressed data (not merely cut short) fails.
    const std::string data = makeFile("data.bin", sampleBytes(200000, 6));
    ASSERT_EQ(run({"gzip", "-k", data}, root_).status, 0);
    std::string damaged = readFile(data + ".gz");
    // Inverts 64 bytes in the middle of the stream, so the data is damaged and not just cut short.
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    EXPECT_EQ(bulkdown::decompressArchive(makeFile("damaged.gz", damaged), path("tmp/out4")),
              bulkdown::kDecompressFailed);

    // The output is never written through a planted link.
    const std::string victim = makeFile("victim.txt", "keep me");
    // A link at the output path, pointing at a file outside tmp.
    fs::create_symlink(victim, path("tmp/linked"));
    // The link is refused instead of written through, and the victim keeps its text.
    EXPECT_EQ(bulkdown::decompressArchive(plain, path("tmp/linked")), bulkdown::kDecompressFailed);
    EXPECT_EQ(readFile(victim), "keep me");
}

}  // namespace
}  // namespace packaging_test

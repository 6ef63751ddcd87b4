// The upload package as GNU tar and gzip read it: member names, header fields, content, padding,
// and the result codes of every stage.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>

#include "bulkup/packaging/member_names.h"
#include "bulkup/packaging/tar_header.h"
#include "bulkup/packaging/upload_packaging.h"
#include "sandbox.h"
#include "tar_blocks.h"

namespace packaging_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One line of `tar -tv --numeric-owner --full-time`.
struct Listed {
    // Fields are split at whitespace, so a name containing a blank would be cut at that blank; the
    // escaped stored names never contain one.
    std::string mode, owner, size, date, time, name;
};

std::vector<Listed> parseListing(const std::string& text) {
    std::vector<Listed> members;
    for (const std::string& line : splitLines(text)) {
        std::istringstream fields(line);
        Listed member;
        // A listing line reads: mode, "uid/gid" (numeric), size, date, time, name.
        fields >> member.mode >> member.owner >> member.size >> member.date >> member.time >> member.name;
        members.push_back(member);
    }
    return members;
}

std::vector<std::string> namesOf(const std::vector<Listed>& members) {
    std::vector<std::string> names;
    for (const Listed& member : members) names.push_back(member.name);
    return names;
}

// Runs `body` in a child process (for process-wide limits) and returns its result code.
int inChild(const std::function<int()>& body) {
    // fork gives the body its own process, so any limit it sets stays in the child.
    const pid_t pid = ::fork();
    // _exit skips atexit handlers and stdio flushing in the copy; only the low byte of the result
    // survives.
    if (pid == 0) ::_exit(body() & 0xFF);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The cast to signed char restores negative codes (-5 → 251 → -5). A child that did not exit
    // normally gives 1000, which no byte can produce.
    return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : 1000;
}

// Writes beyond `bytes` fail in the calling process, as on a full disk.
void limitFileSize(rlim_t bytes) {
    // With SIGXFSZ ignored, a write past the limit fails with an error (EFBIG) instead of killing
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

class UploadPackagingTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    RunResult tar(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"tar"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, root_);
    }
    std::vector<Listed> listPackage(const std::string& package) {
        // EXPECT rather than ASSERT, so a failed listing still returns whatever was parsed.
        const RunResult listed = tar({"-tvzf", package, "--numeric-owner", "--full-time"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        return parseListing(listed.out);
    }
};

// --- Member names ---------------------------------------------------------------------------

struct NamingCase {
    const char* title;
    // Data file and its metadata file (relative paths; "" for none), with their contents.
    std::vector<std::pair<std::string, std::string>> files;
    // Member names keep the case given and the placeholder's own spelling.
    std::vector<std::string> memberNames;  // the paired list after packing
    // Stored names are lowercased and escaped, and the numbering is kept.
    std::vector<std::string> storedNames;  // as GNU tar lists them, content.dat left out
};

// Clashing names are compared ignoring case, and the earlier one gets "1". Placeholders are
// numbered from their second occurrence on. Escapes are decimal per byte, e.g. blank → &#32; and
// '|' → &#124;, and each byte of the two-byte accented letter is escaped on its own
// (&#195;&#169;).
const NamingCase kNamingCases[] = {
    {"same name in two folders: the earlier one is numbered",
     {{"a/Report.txt", ""}, {"b/report.txt", ""}},
     {"Report.txt1", "emptyFile.metadata", "report.txt", "emptyFile.metadata1"},
     {"report.txt1", "emptyfile.metadata", "report.txt", "emptyfile.metadata1"}},
    {"a data file named like the index",
     {{"a/Content.DAT", "m/Content.DAT.meta"}},
     {"Content.DAT1", "Content.DAT.meta"},
     {"content.dat1", "content.dat.meta"}},
    {"three files without metadata",
     {{"a/x.txt", ""}, {"a/y.txt", ""}, {"a/z.txt", ""}},
     {"x.txt", "emptyFile.metadata", "y.txt", "emptyFile.metadata1", "z.txt", "emptyFile.metadata2"},
     {"x.txt", "emptyfile.metadata", "y.txt", "emptyfile.metadata1", "z.txt", "emptyfile.metadata2"}},
    {"blanks, accents and reserved bytes are escaped",
     {{"a/my file.txt",
       "m/M\xC3\xA9tadonn\xC3\xA9"
       "es 1.xml"},
      {"a/x=1&y~2\"?.txt", ""}},
     {"my file.txt",
      "M\xC3\xA9tadonn\xC3\xA9"
      "es 1.xml",
      "x=1&y~2\"?.txt", "emptyFile.metadata"},
     {"my&#32;file.txt", "m&#195;&#169;tadonn&#195;&#169;es&#32;1.xml", "x&#61;1&#38;y&#126;2&#34;&#63;.txt",
      "emptyfile.metadata"}},
    {"a bar in a name cannot add a field to the index",
     {{"a/x|y.txt", "m/a|b|c.xml"}},
     {"x|y.txt", "a|b|c.xml"},
     {"x&#124;y.txt", "a&#124;b&#124;c.xml"}},
    {"metadata file with its data file's name",
     {{"a/order.xml", "m/order.xml"}},
     {"order.xml1", "order.xml"},
     {"order.xml1", "order.xml"}},
};

// gtest prints a parameter through this, so failures show the case title.
void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.title; }

class MemberNamingTest : public UploadPackagingTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(MemberNamingTest, GnuTarListsAndExtractsTheMembersUnderTheirNames) {
    const NamingCase& c = GetParam();
    std::vector<std::string> paired;
    std::vector<std::string> contents;
    unsigned seed = 1;
    for (const auto& [data, metadata] : c.files) {
        // Data files get 700, 1400, … bytes from seeds 1, 2, …; seed counts data files only.
        contents.push_back(sampleBytes(700 * seed, seed));
        paired.push_back(makeFile("in/" + data, contents.back()));
        ++seed;
        if (metadata.empty()) {
            // An empty content for a placeholder keeps contents aligned with storedNames: data at
            // even indexes, metadata at odd ones.
            contents.emplace_back();
            paired.push_back(bulkup::kEmptyMetadataPlaceholder);
        } else {
            contents.push_back("<meta>" + metadata + "</meta>");
            paired.push_back(makeFile("in/" + metadata, contents.back()));
        }
    }

    std::string package;
    // preparePackage rewrites paired in place into member names and sets package to the path of
    // the compressed package.
    ASSERT_EQ(bulkup::preparePackage(paired, package), bulkup::kPackagePrepared);
    EXPECT_THAT(paired, ElementsAreArray(c.memberNames));

    std::vector<std::string> expected = c.storedNames;
    expected.push_back("content.dat");
    EXPECT_THAT(namesOf(listPackage(package)), ElementsAreArray(expected));

    ASSERT_EQ(tar({"-xzf", package, "-C", path("tmp")}).status, 0);
    std::string index;
    for (std::size_t i = 0; i < c.storedNames.size(); ++i) {
        EXPECT_EQ(readFile(path("tmp/" + c.storedNames[i])), contents[i]) << c.storedNames[i];
        // The index is rebuilt from the stored names: an even index is followed by "|", an odd one
        // by "\r\n", e.g. "x.txt|emptyfile.metadata\r\n".
        index += c.storedNames[i] + (i % 2 == 0 ? "|" : "\r\n");
    }
    EXPECT_EQ(readFile(path("tmp/content.dat")), index);
}

INSTANTIATE_TEST_SUITE_P(Names, MemberNamingTest, ::testing::ValuesIn(kNamingCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct LongNameCase {
    const char* title;
    std::vector<std::string> names;    // data files, each without metadata
    std::vector<std::string> members;  // their member names
};

// Each expected name comes to 99 bytes in stored form: 94 x + ".pdf1" and 95 x + ".pdf" (the
// numbered one is cut one byte shorter); 19 blanks × 5 bytes ("&#32;") + ".txt"; 7 accented
// letters × 12 bytes + ".txt" = 88, where an eighth letter would give 100; 99 y; 10 + 1 + 88.
const LongNameCase kLongNameCases[] = {
    {"cut, keeping the extension; the earlier of two equal names is numbered",
     {"a/" + std::string(146, 'x') + ".pdf", "b/" + std::string(146, 'x') + ".pdf"},
     {std::string(94, 'x') + ".pdf1", std::string(95, 'x') + ".pdf"}},
    {"blanks count in their escaped form", {"a/" + std::string(100, ' ') + ".txt"}, {std::string(19, ' ') + ".txt"}},
    {"an accented letter is never split",
     {"a/" +
      [] {
          std::string s;
          for (int i = 0; i < 60; ++i) s += "\xC3\xA9";
          return s;
      }() +
      ".txt"},
     {[] {
         std::string s;
         for (int i = 0; i < 7; ++i) s += "\xC3\xA9";
         return s;
     }() +
      ".txt"}},
    {"no extension", {"a/" + std::string(120, 'y')}, {std::string(99, 'y')}},
    {"an overlong extension is cut like the rest",
     {"a/" + std::string(10, 'z') + "." + std::string(100, 'e')},
     {std::string(10, 'z') + "." + std::string(88, 'e')}},
};

void PrintTo(const LongNameCase& c, std::ostream* out) { *out << c.title; }

class LongNameTest : public UploadPackagingTest, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameTest, NamesFitTheNameFieldAndStayUnique) {
    const LongNameCase& c = GetParam();
    std::vector<std::string> paired;
    for (const std::string& name : c.names) {
        // Each file's content is its own relative name.
        paired.push_back(makeFile(name, name));
        paired.push_back(bulkup::kEmptyMetadataPlaceholder);
    }
    std::string package;
    ASSERT_EQ(bulkup::preparePackage(paired, package), bulkup::kPackagePrepared) << c.title;

    std::vector<std::string> members;
    // Even positions hold the data member names; odd positions hold placeholders.
    for (std::size_t i = 0; i < paired.size(); i += 2) members.push_back(paired[i]);
    EXPECT_THAT(members, ElementsAreArray(c.members)) << c.title;

    const auto listed = namesOf(listPackage(package));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string stored = bulkup::storedMemberName(members[i]);
        EXPECT_LE(stored.size(), bulkup::kMaxStoredNameBytes);
        // The listing alternates data and placeholder, so data member i is found at 2*i.
        EXPECT_EQ(listed[2 * i], stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, LongNameTest, ::testing::ValuesIn(kLongNameCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// --- Header fields and content ----------------------------------------------------------------

TEST_F(UploadPackagingTest, HeadersCarryModeSizeAndTimeAsGnuTarReadsThem) {
    const std::string data = makeFile("in/data.bin", sampleBytes(1000, 7));
    const std::string script = makeFile("in/run.sh", "#!/bin/sh\n");
    ::chmod(data.c_str(), 0640);
    ::chmod(script.c_str(), 0755);
    // Only the data file gets a fixed modification time.
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimensat(AT_FDCWD, data.c_str(), times, 0);

    std::vector<std::string> paired{data, bulkup::kEmptyMetadataPlaceholder, script, bulkup::kEmptyMetadataPlaceholder};
    // before and after bracket the packing, so the placeholder's timestamp can be checked against
    // them.
    const std::time_t before = std::time(nullptr);
    std::string package;
    ASSERT_EQ(bulkup::preparePackage(paired, package), bulkup::kPackagePrepared);
    const std::time_t after = std::time(nullptr);

    const auto listed = listPackage(package);
    // Five members: two data files, two placeholders and content.dat.
    ASSERT_EQ(listed.size(), 5u);
    // The modification time plus one second.
    EXPECT_EQ(
        listed[0].mode + " " + listed[0].owner + " " + listed[0].size + " " + listed[0].date + " " + listed[0].time,
        "-rw-r----- 0/0 1000 2020-09-13 12:26:41");
    EXPECT_EQ(listed[2].mode, "-rwxr-xr-x");
    EXPECT_EQ(listed[1].mode + " " + listed[1].size, "-rw-r--r-- 0");

    // The fields as bytes.
    const std::string archive = gunzip(package);
    // The whole archive is a multiple of 10240 bytes, i.e. 20 blocks of 512.
    ASSERT_EQ(archive.size() % 10240, 0u);
    const std::string dataHeader = archive.substr(0, 512);
    // The data mode includes the regular-file type bits and is written as six digits plus two
    // NULs; the placeholder below uses seven digits plus one NUL.
    EXPECT_EQ(dataHeader.substr(100, 8), std::string("100640\0\0", 8));
    // The uid and gid fields are all zero bytes, which tar lists as 0/0.
    EXPECT_EQ(dataHeader.substr(108, 16), std::string(16, '\0'));
    // 1000 in octal is 1750.
    EXPECT_EQ(dataHeader.substr(124, 12), std::string("00000001750\0", 12));
    // Octal 13727410001 is 1600000001, the set modification time plus one.
    EXPECT_EQ(dataHeader.substr(136, 12), std::string("13727410001\0", 12));
    EXPECT_EQ(dataHeader[156], '0');
    // This is the GNU magic and version ("ustar  \0"), not the POSIX "ustar\0" "00" that tarHeader
    // writes.
    EXPECT_EQ(dataHeader.substr(257, 8), std::string("ustar  \0", 8));
    unsigned sum = 256;
    // The checksum bytes 148–155 are skipped and counted as eight blanks (256); the result is
    // written as six octal digits followed by two NULs.
    for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 0 : static_cast<unsigned char>(dataHeader[i]);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    EXPECT_EQ(dataHeader.substr(148, 8), std::string(checksum, 6) + std::string(2, '\0'));

    // The 1000-byte data member takes a header plus two content blocks (0–2), so the placeholder
    // header is block 3.
    const std::string placeholder = archive.substr(3 * 512, 512);
    EXPECT_EQ(placeholder.substr(0, 19), std::string("emptyfile.metadata\0", 19));
    EXPECT_EQ(placeholder.substr(100, 8), std::string("0100644\0", 8));
    EXPECT_EQ(placeholder.substr(124, 12), std::string("00000000000\0", 12));
    // The first 11 bytes of the time field are read as octal.
    const std::time_t stamp = std::strtol(placeholder.substr(136, 11).c_str(), nullptr, 8);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST_F(UploadPackagingTest, GnuTarExtractsEveryContentUnchangedAndGzipAcceptsThePackage) {
    // The sizes cover empty, around one block boundary, and a size above 1 MiB that is not a
    // multiple of 512.
    const std::size_t sizes[] = {0, 1, 511, 512, 513, 1024 * 1024 + 3};
    std::vector<std::string> paired;
    for (std::size_t size : sizes) {
        // The seed equals the size, and the .meta text names the size, so a content that lands in
        // the wrong member is caught.
        paired.push_back(makeFile("in/f" + std::to_string(size), sampleBytes(size, static_cast<unsigned>(size))));
        paired.push_back(makeFile("in/f" + std::to_string(size) + ".meta", "meta " + std::to_string(size)));
    }
    std::string package;
    ASSERT_EQ(bulkup::preparePackage(paired, package), bulkup::kPackagePrepared);
    // gzip -t checks the whole compressed stream without writing anything.
    EXPECT_EQ(run({"gzip", "-t", package}, root_).status, 0);

    fs::create_directories(path("out"));
    const RunResult extracted = tar({"-xzf", package, "-C", path("out")});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (std::size_t size : sizes) {
        const std::string name = "f" + std::to_string(size);
        EXPECT_EQ(readFile(path("out/" + name)), sampleBytes(size, static_cast<unsigned>(size))) << name;
        EXPECT_EQ(readFile(path("out/" + name + ".meta")), "meta " + std::to_string(size));
    }
    // Only the package is left in the temporary folder: named like the archive with ".gz".
    const auto left = listFolder("tmp");
    // The uncompressed archive is gone, while the package itself stays in tmp until TearDown.
    ASSERT_THAT(left, ElementsAre(fs::path(package).filename().string()));
    EXPECT_EQ(left[0].substr(0, 3), "vlm");
    EXPECT_EQ(left[0].substr(left[0].size() - 7), ".tmp.gz");
}

// Members of 15 + 1 + 1 + 2 blocks (data, placeholder, content.dat) and of one block more.
struct PaddingCase {
    std::size_t dataBlocks;
    std::size_t archiveBlocks;
    std::size_t zeroBlocks;
};

void PrintTo(const PaddingCase& c, std::ostream* out) { *out << c.dataBlocks << " data blocks"; }

class PaddingTest : public UploadPackagingTest, public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(PaddingTest, ZeroBlocksMakeAMultipleOfTwentyBlocks) {
    const PaddingCase& c = GetParam();
    // A file of dataBlocks*512 - 100 bytes fills dataBlocks content blocks, the last one partly.
    // Fifteen blocks: 1 + 15 + placeholder 1 + content.dat 2 = 19, so one zero block makes 20.
    // Sixteen blocks: exactly 20, and a further 20 zero blocks are expected (40 in all).
    std::vector<std::string> paired{makeFile("in/d", std::string(c.dataBlocks * 512 - 100, 'd')),
                                    bulkup::kEmptyMetadataPlaceholder};
    const std::string archivePath = path("archive.tar");
    // writeArchive writes a plain tar to the given path, without compression.
    ASSERT_EQ(bulkup::writeArchive(archivePath, paired), bulkup::kArchiveWritten);

    const std::string archive = readFile(archivePath);
    ASSERT_EQ(archive.size(), c.archiveBlocks * 512);
    const std::size_t firstZero = archive.size() - c.zeroBlocks * 512;
    EXPECT_EQ(archive.substr(firstZero), std::string(c.zeroBlocks * 512, '\0'));
    // The last block of content.dat holds its text: the padding starts right after it.
    EXPECT_NE(archive.substr(firstZero - 512, 512), std::string(512, '\0'));
    const RunResult listed = tar({"-tf", archivePath});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(splitLines(listed.out), ElementsAre("d", "emptyfile.metadata", "content.dat"));
}

INSTANTIATE_TEST_SUITE_P(Blocks, PaddingTest, ::testing::Values(PaddingCase{15, 20, 1}, PaddingCase{16, 40, 20}));

// --- Failures ---------------------------------------------------------------------------------

TEST_F(UploadPackagingTest, AMissingFileEndsThePreparationBeforeAnythingIsWritten) {
    const std::string data = makeFile("in/a.txt", "a");
    const std::string meta = makeFile("in/a.meta", "m");
    fs::create_directories(path("in/folder"));
    const std::vector<std::vector<std::string>> lists = {
        {data, meta, path("in/deleted.txt"), bulkup::kEmptyMetadataPlaceholder},
        {data, path("in/deleted.meta")},
        {path("in/folder"), meta},
    };
    for (const auto& list : lists) {
        std::vector<std::string> paired = list;
        std::string package = "stale";
        bulkup::PreparationDetail detail;
        // A missing data file, a missing metadata file and a folder given as a data file all end
        // with kPackageFileMissing.
        EXPECT_EQ(bulkup::preparePackage(paired, package, detail), bulkup::kPackageFileMissing);
        // On failure the list keeps its original paths and the "stale" package path is cleared.
        EXPECT_EQ(paired, list);
        EXPECT_THAT(package, IsEmpty());
        // Only the prefix is checked, not which entry was reported.
        EXPECT_EQ(detail.missingFile.substr(0, path("in/").size()), path("in/"));
        EXPECT_THAT(listFolder("tmp"), IsEmpty());
    }
}

// How an entry or the index fails; the entry comes after a number of placeholders (one block
// each, nothing opened).
enum class Failure { Missing, Unopenable, NoIndexFolder };

struct FailureCase {
    const char* title;
    Failure failure;
    // Number of placeholder entries (one header block each) written before the failing entry.
    std::size_t placeholdersBefore;
    // The result writeArchive must return.
    int result;
};

// After a failure one zero block is added and the size check still runs: only an archive that
// then ends on a multiple of 20 blocks keeps the failure's own code.
const FailureCase kFailureCases[] = {
    {"missing file first", Failure::Missing, 0, bulkup::kArchiveWrongSize},
    {"missing file after 18 blocks", Failure::Missing, 18, bulkup::kArchiveWrongSize},
    {"missing file after 19 blocks", Failure::Missing, 19, bulkup::kArchiveHeaderFailed},
    {"unopenable file first", Failure::Unopenable, 0, bulkup::kArchiveWrongSize},
    {"unopenable file after 17 blocks", Failure::Unopenable, 17, bulkup::kArchiveWrongSize},
    {"unopenable file after 18 blocks: its header counts", Failure::Unopenable, 18, bulkup::kArchiveEntryUnreadable},
    {"no folder for content.dat", Failure::NoIndexFolder, 1, bulkup::kArchiveWrongSize},
    {"no folder for content.dat after 19 blocks", Failure::NoIndexFolder, 19, bulkup::kArchiveIndexFailed},
};

TEST_F(UploadPackagingTest, WriteArchiveResultCodesAndNoArchiveLeftBehind) {
    const std::string data = makeFile("in/a.txt", std::string(5000, 'a'));
    const std::string archive = path("archive.tar");

    std::vector<std::string> paired{data, bulkup::kEmptyMetadataPlaceholder};
    // A missing parent folder means the archive is never created.
    EXPECT_EQ(bulkup::writeArchive(path("no/such/folder/archive.tar"), paired), bulkup::kArchiveNotCreated);

    // Worked counts: 18 placeholders + one zero block = 19 → WrongSize; 19 + 1 = 20 keeps
    // HeaderFailed; an unopenable entry's header is already written, so 18 + 1 + 1 = 20; with no
    // index folder, 19 placeholders + 1 = 20.
    for (const FailureCase& c : kFailureCases) {
        std::vector<std::string> entries(c.placeholdersBefore, bulkup::kEmptyMetadataPlaceholder);
        int result = 0;
        switch (c.failure) {
        case Failure::Missing:
            entries.push_back(path("in/gone.txt"));
            result = bulkup::writeArchive(archive, entries);
            break;
        case Failure::Unopenable:
            // No descriptor is left for the entry once the archive is open.
            entries.push_back(data);
            result = inChild([&] {
                // dup returns the lowest free descriptor. Closing it and capping RLIMIT_NOFILE at
                // free + 1 leaves exactly that one descriptor, which the archive takes, so opening
                // the entry fails; this runs in the child so the cap does not reach the test
                // process.
                const int free = ::dup(0);
                ::close(free);
                const rlimit limit{static_cast<rlim_t>(free + 1), static_cast<rlim_t>(free + 1)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
                return bulkup::writeArchive(archive, entries);
            });
            break;
        case Failure::NoIndexFolder:
            ::setenv("TMPDIR", path("missing").c_str(), 1);
            ::setenv("HOME", path("missing/home").c_str(), 1);
            result = bulkup::writeArchive(archive, entries);
            ::setenv("TMPDIR", tmp_.c_str(), 1);
            break;
        }
        EXPECT_EQ(result, c.result) << c.title;
        // No failing case may leave the archive behind.
        EXPECT_FALSE(fs::exists(archive)) << c.title;
    }

    // The disk fills up while the archive is written.
    EXPECT_EQ(inChild([&] {
                  // The 3000-byte limit is below the 5000-byte data entry.
                  limitFileSize(3000);
                  auto entries = paired;
                  return bulkup::writeArchive(archive, entries);
              }),
              bulkup::kArchiveWrongSize);
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_THAT(listFolder("tmp"), IsEmpty());
}

TEST_F(UploadPackagingTest, CompressResultCodes) {
    std::string package = "unchanged";
    // An empty path is rejected; in both failures the package string stays untouched.
    EXPECT_EQ(bulkup::compressArchive("", package), bulkup::kCompressBadArgument);
    EXPECT_EQ(bulkup::compressArchive(path("missing.tar"), package), bulkup::kCompressArchiveUnreadable);
    EXPECT_EQ(package, "unchanged");

    const std::string archive = makeFile("big.tar", sampleBytes(200000, 3));
    EXPECT_EQ(inChild([&] {
                  // A 20000-byte limit against 200000 bytes of input: the partial .gz is removed
                  // and the input archive is kept.
                  limitFileSize(20000);
                  std::string out;
                  return bulkup::compressArchive(archive, out);
              }),
              bulkup::kCompressPackageFailed);
    EXPECT_FALSE(fs::exists(archive + ".gz"));
    EXPECT_TRUE(fs::exists(archive));
}

TEST_F(UploadPackagingTest, APlantedLinkAtThePackageNameIsNotFollowed) {
    const std::string victim = makeFile("victim.txt", "keep me");
    // The archive gets a name of the package's pattern in tmp, and a symbolic link to another file
    // is placed at its ".gz" name.
    const std::string archive = makeFile("tmp/vlm1.tmp", sampleBytes(4096, 9));
    fs::create_symlink(victim, archive + ".gz");

    std::string package;
    // Compression still succeeds, writing a regular file in place of the link and leaving the
    // link's target as it was.
    ASSERT_EQ(bulkup::compressArchive(archive, package), bulkup::kCompressed);
    EXPECT_EQ(package, archive + ".gz");
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(package));
    EXPECT_EQ(gunzip(package), sampleBytes(4096, 9));
}

TEST_F(UploadPackagingTest, AFailedPreparationLeavesNoArchiveAndNoPackage) {
    std::vector<std::string> paired{makeFile("in/a.bin", sampleBytes(300000, 5)), bulkup::kEmptyMetadataPlaceholder};
    EXPECT_EQ(inChild([&] {
                  // A 100000-byte limit against 300000 bytes of input: the preparation fails, and
                  // neither a temporary archive nor a partial package is left.
                  limitFileSize(100000);
                  std::string package;
                  return bulkup::preparePackage(paired, package);
              }),
              bulkup::kPackageFailed);
    EXPECT_THAT(listFolder("tmp"), IsEmpty());
}

// --- Pairing ----------------------------------------------------------------------------------

TEST_F(UploadPackagingTest, PairsEachFileWithItsMetadataFileOrThePlaceholder) {
    // Keys and values in [MetaFileList] are escaped (&#32;); other.txt has an empty value, and
    // b.txt is not listed at all.
    const std::string parameters = makeFile("Bulkup.ini",
                                            "[MetaFileList]\r\n"
                                            "/home/u/my&#32;file.txt=/tmp/meta&#32;1.tmp\r\n"
                                            "/home/u/other.txt=\r\n");
    const transfer::ParameterFile file{parameters, transfer::Direction::Upload};
    // The result alternates data path and metadata path with the escapes decoded; an empty value
    // and an unlisted file both get "?emptyFile.metadata".
    EXPECT_THAT(bulkup::pairWithMetadata(file, {"/home/u/my file.txt", "/home/u/other.txt", "/home/u/b.txt"}),
                ElementsAre("/home/u/my file.txt", "/tmp/meta 1.tmp", "/home/u/other.txt", "?emptyFile.metadata",
                            "/home/u/b.txt", "?emptyFile.metadata"));
    // An empty file list gives an empty result.
    EXPECT_THAT(bulkup::pairWithMetadata(file, {}), IsEmpty());
}

// --- Large sizes ------------------------------------------------------------------------------

TEST(TarHeaderTest, SizesBeyondElevenOctalDigitsUseBase256) {
    struct Case {
        std::uint64_t size;
        std::string field;
    };
    // 077777777777 is the largest size that fits 11 octal digits and is written as text plus a
    // NUL. 9 << 30 = 0x240000000 needs more, so it uses base 256: a 0x80 flag byte, then the value
    // big-endian in the remaining 11 bytes, ending 02 40 00 00 00.
    const Case cases[] = {
        {077777777777ULL, std::string("77777777777\0", 12)},
        {9ULL << 30, std::string("\x80\0\0\0\0\0\0\x02\x40\0\0\0", 12)},
    };
    for (const Case& c : cases) {
        const bulkup::Block block = bulkup::buildHeader({"big.bin", "100644", c.size, 0});
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 124, 12), c.field);
        unsigned sum = 256;
        for (std::size_t i = 0; i < block.size(); ++i) sum += (i >= 148 && i < 156) ? 0 : block[i];
        // strtoul reads the octal checksum up to its terminator, and it must equal the byte sum
        // with the checksum field counted as 256.
        EXPECT_EQ(std::strtoul(reinterpret_cast<const char*>(block.data()) + 148, nullptr, 8), sum);
    }
}

}  // namespace
}  // namespace packaging_test

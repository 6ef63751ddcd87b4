/*
 * Checks the INI profile functions against the Windows rules. Each test writes a file into its own
 * folder, calls a read or write function, and compares the returned count, the output buffer or
 * the file's new text. The read tests are tables of cases run against one shared file, with '#'
 * guard bytes after every buffer so that a write past the given size shows up. The write table
 * deletes and recreates one file for each case, so no case sees another's result. Reading a
 * missing file must not fail and must not create the file.
 */
#include "platform/profile/profile.h"
#include "platform_test_env.h"

#include <cstring>

namespace {

using platform_test::PlatformTest;
using platform_test::readFile;
using platform_test::writeFile;
using namespace platform::profile;

using ProfileTest = PlatformTest;

// Shared input for the read table: trimmed, quoted, unbalanced-quote, empty and keyless lines, a
// comment, a blank line and a section name with inner blanks, so that each row picks one of these
// lines by its key.
const char* const kProfile =
    "; written by hand\n"
    "[Alpha]\n"
    "Key1 = value one  \n"
    "KEY2=\"quoted value\"\n"
    "key3='single'\n"
    "key4=\"unbalanced\n"
    "key5=\n"
    "  spaced key\t= x y \n"
    "novalue\n"
    ";commented=1\n"
    "\n"
    "[ beta ]\n"
    "a=1\n";

// Builds a string of exactly n bytes so that expected buffers can hold embedded NULs; converting a
// plain literal would stop at the first NUL.
std::string S(const char* text, size_t n) { return std::string(text, n); }

TEST_F(ProfileTest, ReadsFollowTheWindowsRules) {
    // One row per call: a null section lists the section names, a null key lists the section's key
    // names, and otherwise one value is read; size is the buffer length passed to the call.
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        const char* defaultValue;
        uint32_t size;
        std::string expected;  // the buffer up to and including the list's final NUL
        // The count excludes the final NUL: for the list "Alpha\0beta\0\0" it is 11, which counts
        // the inner NULs but not the last one.
        uint32_t returned;
    };
    // Truncation differs by kind: a single value is cut to size - 1 characters plus a NUL (Key1 in
    // 5 bytes gives "valu" and 4), while a list is cut to size - 2 and closed with two NULs (11
    // bytes give "Alpha\0bet\0\0" and 9).
    const Case cases[] = {
        {"value, blanks trimmed", "Alpha", "Key1", "d", 64, S("value one", 10), 9},
        {"names without regard to case", "ALPHA", "key1", "d", 64, S("value one", 10), 9},
        {"names trimmed", " alpha ", " KEY1\t", "d", 64, S("value one", 10), 9},
        {"double quotes stripped", "Alpha", "key2", "d", 64, S("quoted value", 13), 12},
        {"single quotes stripped", "Alpha", "key3", "d", 64, S("single", 7), 6},
        {"unbalanced quote kept", "Alpha", "key4", "d", 64, S("\"unbalanced", 12), 11},
        {"empty value is no default", "Alpha", "key5", "d", 64, S("", 1), 0},
        {"key with inner blank", "Alpha", "spaced key", "d", 64, S("x y", 4), 3},
        {"line without = gives default", "Alpha", "novalue", "d", 64, S("d", 2), 1},
        {"comment is no key", "Alpha", ";commented", "d", 64, S("d", 2), 1},
        {"missing key, default trimmed", "Alpha", "nokey", "dflt  \t", 64, S("dflt", 5), 4},
        {"missing section", "Gamma", "a", "dflt", 64, S("dflt", 5), 4},
        {"null default is empty", "Alpha", "nokey", nullptr, 64, S("", 1), 0},
        {"empty key gives default", "Alpha", "", "dflt", 64, S("dflt", 5), 4},
        {"value truncated: size - 1", "Alpha", "Key1", "d", 5, S("valu", 5), 4},
        {"value just fits", "Alpha", "Key1", "d", 10, S("value one", 10), 9},
        {"default truncated", "Alpha", "nokey", "default", 4, S("def", 4), 3},
        {"section names", nullptr, nullptr, "d", 64, S("Alpha\0beta\0\0", 12), 11},
        {"section names just fit", nullptr, nullptr, "d", 12, S("Alpha\0beta\0\0", 12), 11},
        {"section names truncated: size - 2", nullptr, nullptr, "d", 11, S("Alpha\0bet\0\0", 11), 9},
        {"section names cut inside the first", nullptr, nullptr, "d", 5, S("Alp\0\0", 5), 3},
        {"key names", "alpha", nullptr, "d", 64, S("Key1\0KEY2\0key3\0key4\0key5\0spaced key\0\0", 37), 36},
        {"key names truncated: size - 2", "ALPHA", nullptr, "d", 8, S("Key1\0K\0\0", 8), 6},
        {"key names in room for nothing", "beta", nullptr, "d", 2, S("\0\0", 2), 0},
        {"key names just fit", "beta", nullptr, "d", 3, S("a\0\0", 3), 2},
    };
    std::string file = path("case.ini");
    writeFile(file, kProfile);
    for (const auto& c : cases) {
        // The eight spare '#' bytes past the declared size are the guard that the buffer[c.size]
        // check reads.
        std::vector<char> buffer(c.size + 8, '#');
        uint32_t returned = GetPrivateProfileString(c.section, c.key, c.defaultValue, buffer.data(), c.size,
                                                    file.c_str());
        EXPECT_EQ(returned, c.returned) << c.what;
        EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected) << c.what;
        EXPECT_EQ(buffer[c.size], '#') << c.what << ": wrote past the buffer";
    }
}

// A missing file reads as an empty one: the default comes back with its length (4 for "dflt"),
// lists come back as two NULs with a count of 0, and the file is not created.
TEST_F(ProfileTest, MissingFileReadsAsEmpty) {
    std::string file = path("absent.ini");
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", buffer, sizeof buffer, file.c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    // Refilling with '#' shows that the two NULs checked below were written by the list call and
    // were not left over from the previous read.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, sizeof buffer, file.c_str()), 0u);
    EXPECT_EQ(S(buffer, 2), S("\0\0", 2));
    EXPECT_EQ(GetPrivateProfileSection("S", buffer, sizeof buffer, file.c_str()), 0u);
    EXPECT_EQ(S(buffer, 2), S("\0\0", 2));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ProfileTest, SectionReadGivesKeyValueLines) {
    std::string file = path("section.ini");
    // CR LF ends, blanks, a keyless line and a comment; the section read returns trimmed key=value
    // lines with their quotes kept, skips the comment and stops at [B].
    writeFile(file, "[A]\r\n x = 1 \r\nflag\r\n;note\r\ny=\"q\"\r\n[B]\r\nz=2\r\n");
    char buffer[64];
    // 15 counts "x=1\0flag\0y=\"q\"\0" (4 + 5 + 6) without the list's last NUL; the keyless line
    // is kept as a bare entry.
    EXPECT_EQ(GetPrivateProfileSection("a", buffer, sizeof buffer, file.c_str()), 15u);
    EXPECT_EQ(S(buffer, 16), S("x=1\0flag\0y=\"q\"\0\0", 16));
    // With 7 bytes the list is cut to size - 2 = 5 characters, "x=1\0f", and then closed with two
    // NULs.
    EXPECT_EQ(GetPrivateProfileSection("A", buffer, 7, file.c_str()), 5u);
    EXPECT_EQ(S(buffer, 7), S("x=1\0f\0\0", 7));
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // The base file has a comment before any section, plus a comment and a blank line inside [S],
    // so each case shows which of these lines a write keeps.
    const char* base = "; head\n[S]\nKey=1\n; inside\n\n[T]\nx=2\n";
    // A new key goes after the section's last non-blank line, so the blank line before [T] stays
    // where it is; a null key removes the header and every line up to the next section, including
    // that blank line.
    const Case cases[] = {
        {"replace keeps first spelling", base, "s", "KEY", "9", "; head\n[S]\nKey=9\n; inside\n\n[T]\nx=2\n"},
        {"new key after the section's last line", base, "S", "new", "v",
         "; head\n[S]\nKey=1\n; inside\nnew=v\n\n[T]\nx=2\n"},
        {"new section at the end", base, "U", "k", "v", "; head\n[S]\nKey=1\n; inside\n\n[T]\nx=2\n[U]\nk=v\n"},
        {"null value deletes the key", base, "S", "key", nullptr, "; head\n[S]\n; inside\n\n[T]\nx=2\n"},
        {"null key deletes the section", base, "s", nullptr, nullptr, "; head\n[T]\nx=2\n"},
        {"deleting a missing key changes nothing", base, "S", "none", nullptr, base},
        {"names and leading value blanks trimmed", base, " T ", " y ", "  v w ",
         "; head\n[S]\nKey=1\n; inside\n\n[T]\nx=2\ny=v w \n"},
        {"CR LF file keeps its line ends", "[S]\r\nKey=1\r\n", "S", "b", "2", "[S]\r\nKey=1\r\nb=2\r\n"},
        {"last line without its end", "[S]\nKey=1", "S", "b", "2", "[S]\nKey=1\nb=2\n"},
        {"missing file is created", nullptr, "S", "k", "v", "[S]\nk=v\n"},
        {"value with a line break refused", base, "S", "Key", "a\nb", base},
        {"key that would start a section refused", base, "S", " [T]", "x", base},
        {"key with a line break refused", base, "S", "a\nb", "x", base},
    };
    for (const auto& c : cases) {
        std::string file = path("write.ini");
        // The same name is reused for every case, so the file is removed first; cases with a null
        // before then run with no file at all.
        std::filesystem::remove(file);
        if (c.before) writeFile(file, c.before);
        // The expected result follows from the inputs: a value with a line feed, or a key with '['
        // or a line feed, must be refused and leave the file unchanged, and every other case must
        // succeed.
        bool refused = (c.value && std::strchr(c.value, '\n')) || (c.key && std::strpbrk(c.key, "[\n"));
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()), !refused) << c.what;
        EXPECT_EQ(readFile(file), c.after) << c.what;
    }
}

TEST_F(ProfileTest, WrittenValuesReadBack) {
    std::string file = path("round.ini");
    ASSERT_TRUE(WritePrivateProfileString("State", "Status", "Invoked", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("FileList", "C:\\My&#32;Files\\a&#61;b.txt", "1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Parameters", "Quoted", "\"a b\"", file.c_str()));
    char buffer[64];
    EXPECT_EQ(GetPrivateProfileString("state", "STATUS", "", buffer, sizeof buffer, file.c_str()), 7u);
    EXPECT_STREQ(buffer, "Invoked");
    // With a null key the call lists the key names: 28 is the key's 27 characters plus its NUL,
    // not counting the list's final NUL.
    EXPECT_EQ(GetPrivateProfileString("FileList", nullptr, "", buffer, sizeof buffer, file.c_str()), 28u);
    EXPECT_STREQ(buffer, "C:\\My&#32;Files\\a&#61;b.txt");
    // The quotes written around the value are stripped on read, leaving "a b" with a count of 3.
    EXPECT_EQ(GetPrivateProfileString("Parameters", "Quoted", "", buffer, sizeof buffer, file.c_str()), 3u);
    EXPECT_STREQ(buffer, "a b");
}

TEST_F(ProfileTest, WholeSectionWriteReplacesTheList) {
    std::string file = path("list.ini");
    // The target section appears twice, the second time as [filelist]; the whole-section write
    // fills the first one and drops the later duplicate.
    writeFile(file, "[FileList]\nold1=1\n; note\nold2=2\n\n[Other]\nz=3\n[filelist]\nold3=3\n");
    // Keys that differ only in case are two files on Linux: both lines stay.
    const char list[] = "/x/a.txt=a\0 new2 = b\0no equals sign\0[Other]=\0/x/A.txt=c\0";
    // Entries without '=' and the one shaped like a section header are dropped, blanks around
    // names and values are trimmed, the old comment goes, and the header's first spelling and the
    // blank line before [Other] stay.
    ASSERT_TRUE(WritePrivateProfileSection("FILELIST", list, file.c_str()));
    EXPECT_EQ(readFile(file), "[FileList]\n/x/a.txt=a\nnew2=b\n/x/A.txt=c\n\n[Other]\nz=3\n");

    // A section that is not yet in the file is appended at the end.
    ASSERT_TRUE(WritePrivateProfileSection("Fresh", "k=v\0", file.c_str()));
    EXPECT_EQ(readFile(file), "[FileList]\n/x/a.txt=a\nnew2=b\n/x/A.txt=c\n\n[Other]\nz=3\n[Fresh]\nk=v\n");

    // A list holding only its terminating NUL empties the section but keeps its header.
    ASSERT_TRUE(WritePrivateProfileSection("FileList", "\0", file.c_str()));
    EXPECT_EQ(readFile(file), "[FileList]\n\n[Other]\nz=3\n[Fresh]\nk=v\n");
    // A null list removes the section, header included.
    ASSERT_TRUE(WritePrivateProfileSection("Other", nullptr, file.c_str()));
    EXPECT_EQ(readFile(file), "[FileList]\n\n[Fresh]\nk=v\n");
}

}  // namespace

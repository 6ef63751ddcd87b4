// The entries of the file lists: size and date texts, and which directory entries are files.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <limits>

#include "picker_test_env.h"
#include "pickers/filesel/file_entries.h"

namespace picker_tests {
namespace {

TEST(SizeText, BytesKilobytesMegabytesRightAlignedInFour) {
    struct Case {
        uint64_t size;
        const char* text;
    } cases[] = {
        {0, "   0 bytes"},
        {1023, "1023 bytes"},
        {1024, "   1 kb"},
        {1025, "   2 kb"},
        {1048575, "1024 kb"},
        {1048576, "   1 Mb"},
        {1048577, "   1 Mb"},  // under 1 KiB over a whole MiB stays at that MiB
        {1049600, "   2 Mb"},
        {5368709120ull, "5120 Mb"},  // 5 GiB keeps its size: no 32-bit wrap
        {10485760000000ull, "10000000 Mb"},
    };
    for (const Case& c : cases) EXPECT_EQ(pickers::sizeText(c.size), c.text) << c.size;
}

TEST(DateText, DayMonthYearInUtc) {
    EXPECT_EQ(pickers::dateText(0), "01/01/70");
    EXPECT_EQ(pickers::dateText(1709596800), "05/03/24");      // 2024-03-05 00:00:00 UTC
    EXPECT_EQ(pickers::dateText(1709596800 - 1), "04/03/24");  // a second before, still the 4th in UTC
    EXPECT_EQ(pickers::dateText(946684799), "31/12/99");
    EXPECT_EQ(pickers::dateText(std::numeric_limits<std::time_t>::max()), "Date error");
}

TEST(EntryText, NameSizeDateSeparatedByTabs) {
    EXPECT_EQ(pickers::entryText("report.pdf", 2048, 1709596800), "report.pdf\t   2 kb\t05/03/24");
}

class FolderFilesTest : public PickerTest {};

TEST_F(FolderFilesTest, RegularFilesIncludingHiddenInDisplayOrder) {
    const std::string d = drive("d");
    makeFile(d + "/b.txt", 1);
    makeFile(d + "/A.txt", 2048, 1709596800);
    makeFile(d + "/.profile", 0);
    fs::create_directory(d + "/folder");
    fs::create_symlink(d + "/b.txt", d + "/link.txt");
    fs::create_symlink(d + "/gone", d + "/broken");
    ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);

    std::vector<std::string> names;
    for (const auto& entry : pickers::listFolderFiles(d)) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{".profile", "A.txt", "b.txt", "link.txt"}));
    EXPECT_EQ(pickers::listFolderFiles(d).at(1).text, "A.txt\t   2 kb\t05/03/24");
    EXPECT_TRUE(pickers::listFolderFiles(d + "/missing").empty());
}

}  // namespace
}  // namespace picker_tests

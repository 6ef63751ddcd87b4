/*
 * Checks temporaryFolder and temporaryFileName against the scratch environment and against values
 * in the current user's Shell Folders registry key. The folder that TMPDIR names wins while it
 * exists. When it names nothing, the expected order is Local Settings, then AppData, then
 * personal, then the home folder, each with "Temp/" added. Returned folders always end in a slash.
 */
#include "transfer-common/temp_folder.h"

#include "platform/registry/registry.h"
#include "scratch_environment.h"

#include <gtest/gtest.h>

#include <regex>

namespace transfer {
namespace {

using platform::registry::Hive;

// Key under the current user hive whose values shellFolder writes.
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

class TempFolderTest : public testing::ScratchEnvironment {
protected:
    // The system temporary folder cannot be had: TMPDIR names nothing.
    void loseSystemTempFolder() { setenv("TMPDIR", path("gone").c_str(), 1); }
    void shellFolder(const char* name, const std::string& value) {
        // An ASSERT in a helper only leaves the helper, and the test goes on after a failed write.
        ASSERT_TRUE(platform::registry::setString(Hive::CurrentUser, kShellFolders, name, value));
    }
};

TEST_F(TempFolderTest, SystemTemporaryFolderComesFirst) {
    shellFolder("Local Settings", path("local").string());
    // TMPDIR's folder wins even when Local Settings is set.
    EXPECT_EQ(temporaryFolder(), path("tmp").string() + "/");
}

TEST_F(TempFolderTest, FallsBackThroughTheShellFolders) {
    loseSystemTempFolder();
    for (const char* sub : {"local", "appdata", "personal"}) std::filesystem::create_directory(path(sub));

    // Each value set below outranks the ones set before it. The personal value's trailing slash
    // still gives a single slash before Temp.
    EXPECT_EQ(temporaryFolder(), path("home").string() + "/Temp/") << "no value: the home folder";
    shellFolder("personal", path("personal").string() + "/");
    EXPECT_EQ(temporaryFolder(), path("personal").string() + "/Temp/");
    shellFolder("AppData", path("appdata").string());
    EXPECT_EQ(temporaryFolder(), path("appdata").string() + "/Temp/");
    shellFolder("Local Settings", path("local").string());
    EXPECT_EQ(temporaryFolder(), path("local").string() + "/Temp/");
    // The Temp subfolder is made by the call.
    EXPECT_TRUE(std::filesystem::is_directory(path("local/Temp")));
}

TEST_F(TempFolderTest, NoFolderWhenTheFallbackCannotBeCreated) {
    loseSystemTempFolder();
    writeWhole(path("not-a-folder"), "x");
    shellFolder("Local Settings", path("not-a-folder").string());
    // Local Settings names a plain file, so its Temp cannot be made, and the search ends there
    // without trying AppData.
    shellFolder("AppData", path("appdata").string());  // a later value is not tried
    EXPECT_EQ(temporaryFolder(), std::nullopt);
    EXPECT_EQ(temporaryFileName(), std::nullopt);
}

TEST_F(TempFolderTest, TemporaryFileNamesAreNewEmptyVlmFiles) {
    // Each of 20 calls must create a new empty file in the TMPDIR folder, named "vlm" plus one to
    // four hex digits plus ".tmp". No name may be given twice while the earlier files still exist.
    const std::regex name("vlm[0-9A-Fa-f]{1,4}\\.tmp");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::optional<std::string> file = temporaryFileName();
        ASSERT_TRUE(file);
        const std::filesystem::path made(*file);
        EXPECT_EQ(made.parent_path(), path("tmp"));
        EXPECT_TRUE(std::regex_match(made.filename().string(), name)) << *file;
        EXPECT_TRUE(std::filesystem::is_regular_file(made));
        EXPECT_EQ(std::filesystem::file_size(made), 0u);
        EXPECT_TRUE(seen.insert(*file).second) << "name given twice: " << *file;
    }
}

}  // namespace
}  // namespace transfer

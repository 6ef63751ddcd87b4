// The post-upload action and the deletion of the metadata files, on real files.
#include "bulkup/program/post_upload.h"

#include "bulkup/packaging/upload_packaging.h"
#include "tests/transfer-session/support/test_peers.h"
#include "platform/profile/profile.h"
#include "transfer-common/parameter_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bulkup {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Exercises savedFileName, postUploadAction and deleteMetadataFiles on real files in a scratch
// folder. The at helper builds a std::tm from calendar values, with tm_year counted from 1900 and
// tm_mon from 0, so that saved names can be checked against fixed times. The PostUpload fixture
// points a parameter file at the scratch root, makes a files folder, and turns data files into the
// list the two actions take through pairWithMetadata. Each test then checks the folder's sorted
// names, the files' contents and the log.
std::tm at(int year, int month, int day, int hour, int minute) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    return when;
}

// Each case keeps the directory part as it is, puts a "YYYYMMDD_HHMM_" prefix before the file name
// and appends ".SAV". For example, 9:05 on 8 November 2016 gives "20161108_0905_", with zero
// padding. A name without a directory gets no folder, and a path ending in "/" has an empty file
// name, which leaves only the prefix and the suffix.
TEST(SavedFileName, DatePrefixInTheFilesFolder) {
    const struct {
        const char* path;
        std::tm when;
        const char* saved;
    } cases[] = {
        {"/data/report.txt", at(2016, 11, 8, 9, 5), "/data/20161108_0905_report.txt.SAV"},
        {"report.txt", at(2016, 11, 8, 9, 5), "20161108_0905_report.txt.SAV"},
        {"/a b/c/x", at(2026, 12, 31, 23, 59), "/a b/c/20261231_2359_x.SAV"},
        {"/data/", at(2001, 1, 2, 3, 4), "/data/20010102_0304_.SAV"},
    };
    // Streaming the path names the failing case, because the loop shares one test.
    for (const auto& c : cases) EXPECT_EQ(savedFileName(c.path, c.when), c.saved) << c.path;
}

class PostUpload : public ::testing::Test {
protected:
    void SetUp() override {
        // The parameter file lives in the scratch root, so tests can write PostActionValue and
        // metadata entries without touching any real settings.
        parameters = {(env.root / "Bulkup.ini").string(), transfer::Direction::Upload};
        folder = env.root / "files";
        fs::create_directories(folder);
    }
    // Writes the file into the fixture's folder and returns its full path, so the result can go
    // straight into paired().
    fs::path file(const std::string& name, const std::string& text = "content") {
        qtest::writeText(folder / name, text);
        return folder / name;
    }
    std::vector<std::string> paired(const std::vector<fs::path>& files) {
        std::vector<std::string> list;
        for (const auto& f : files) list.push_back(f.string());
        // The actions take the paired list, not the plain paths, so every test builds its input
        // through this call.
        return pairWithMetadata(parameters, list);
    }
    std::vector<std::string> names() {
        std::vector<std::string> found;
        // directory_iterator yields entries in no set order; sorting lets the result be compared
        // with a fixed expected vector.
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    qtest::ScratchEnvironment env;
    transfer::ParameterFile parameters;
    fs::path folder;
};

TEST_F(PostUpload, ActionValueDecides) {
    std::tm local{};
    // The same now is passed to postUploadAction below, so the expected prefix and the names the
    // action produces come from one instant and cannot fall on different sides of a minute
    // boundary.
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    char prefix[32];
    // The format gives the 14-character prefix savedFileName adds, such as "20161108_0905_".
    std::strftime(prefix, sizeof prefix, "%Y%m%d_%H%M_", &local);
    const struct {
        const char* value;
        std::vector<std::string> left;
        const char* logged;
    } cases[] = {
        {"1", {"other.txt"}, "  Deleting 2 File(s), FileName details: \r\n"},
        {"2",
         {std::string(prefix) + "a.txt.SAV", std::string(prefix) + "b.txt.SAV", "other.txt"},
         "  Renaming 2 File(s), FileName details: \r\n"},
        {"0", {"a.txt", "b.txt", "other.txt"}, nullptr},
        {"3", {"a.txt", "b.txt", "other.txt"}, nullptr},
        {"", {"a.txt", "b.txt", "other.txt"}, nullptr},
    };
    // Only "1" deletes and only "2" renames; "0", "3" and an empty value leave all three files and
    // write nothing to the log. other.txt is never in the list, so it survives every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts from an empty folder and no log, so files and lines left by the
        // previous value cannot satisfy this one's checks.
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove(env.logFile);
        auto list = paired({file("a.txt"), file("b.txt")});
        file("other.txt");
        transfer::writeParameter(parameters, "PostActionValue", c.value);
        postUploadAction(parameters, list, now);
        EXPECT_EQ(names(), c.left);
        if (c.logged) {
            EXPECT_THAT(env.log(), HasSubstr(c.logged));
            // Both logging actions list every file of the list on its own indented line after the
            // count line.
            EXPECT_THAT(env.log(), HasSubstr("  " + (folder / "a.txt").string() + "\r\n"));
        } else {
            EXPECT_EQ(env.log(), "");
        }
    }
}

// One run renames with a target name already taken, then deletes, and both runs include a file
// that does not exist. Each failure is logged, and the files that exist keep their content.
TEST_F(PostUpload, FailuresAreLoggedAndNoFileIsLost) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    fs::path kept = file("kept.txt", "new");
    // The blocking name is computed with the same function and the same local time that
    // postUploadAction gets from now, so the rename is sure to hit it.
    fs::path taken = folder / fs::path(savedFileName(kept.string(), local)).filename();
    qtest::writeText(taken, "old");
    fs::path missing = folder / "missing.txt";
    auto list = paired({kept, missing});

    transfer::writeParameter(parameters, "PostActionValue", "2");
    postUploadAction(parameters, list, now);
    // The rename fails with error 17 (File exists), so neither file changes. An existing .SAV file
    // is never overwritten.
    EXPECT_EQ(qtest::readText(kept), "new");
    EXPECT_EQ(qtest::readText(taken), "old");
    EXPECT_THAT(env.log(), HasSubstr("  Renaming " + kept.string() + " to " + taken.string() +
                                     " failed: error 17 (File exists); the file keeps its name\r\n"));
    EXPECT_THAT(env.log(), HasSubstr("  Renaming " + missing.string() + " to "));

    // The same list is used again: kept.txt still has its name after the failed rename, so
    // deleting it succeeds, while missing.txt fails again, now with error 2.
    transfer::writeParameter(parameters, "PostActionValue", "1");
    postUploadAction(parameters, list, now);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_THAT(env.log(),
                HasSubstr("  Deleting " + missing.string() + " failed: error 2 (No such file or directory)\r\n"));
}

// Only metadata files whose data file is in the list are deleted. b.txt has no entry, and the
// entry for a path outside the list keeps its metadata file.
TEST_F(PostUpload, MetadataFilesOfTheListAreDeleted) {
    fs::path a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    fs::path metaA = file("a.meta"), metaC = file("c.meta"), foreign = file("foreign.meta");
    // Writes an entry in the metadata section of the parameter file, keyed by the escaped data
    // path and holding the escaped metadata path, which is where deleteMetadataFiles looks up what
    // to delete.
    auto meta = [this](const fs::path& data, const std::string& metadata) {
        ASSERT_TRUE(platform::profile::WritePrivateProfileString(
            transfer::kSectionMetaFileList, transfer::escapePath(data.string()).c_str(),
            transfer::escapePath(metadata).c_str(), parameters.path.c_str()));
    };
    meta(a, metaA.string());
    meta(c, metaC.string());
    meta("/elsewhere/x.txt", foreign.string());
    auto list = paired({a, b, c});
    deleteMetadataFiles(parameters, list);
    EXPECT_FALSE(fs::exists(metaA));
    EXPECT_FALSE(fs::exists(metaC));
    EXPECT_TRUE(fs::exists(foreign));
    // Deleting metadata never removes the data files themselves.
    EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(c));
}

}  // namespace
}  // namespace bulkup

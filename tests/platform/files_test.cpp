/*
 * Tests the platform layer's file helpers. They cover choosing and guarding a private temporary
 * folder, making unique temporary file names, updating a file under a lock, and opening work files
 * without ever writing through a symbolic link. Each test runs in PlatformTest's own folder, whose
 * TMPDIR points at its "tmp" subfolder. SharedTempTest repoints TMPDIR at a base that every user
 * may write in. Tests that need a second user run shell commands as user 65534 through setpriv,
 * and they skip unless the process is root.
 */
#include "platform/files/locked_file.h"
#include "platform/files/temp_files.h"
#include "platform/files/work_files.h"
#include "platform_test_env.h"

#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace {

using platform_test::PlatformTest;
namespace files = platform::files;

using TempFilesTest = PlatformTest;
using LockedFileTest = PlatformTest;
using WorkFilesTest = PlatformTest;

// A base owned by the user with mode 0755 is taken as it is, with or without its trailing slash.
// With TMPDIR unset or empty, the base falls back to the shared "/tmp/", so systemTempPath gives
// the private subfolder "/tmp/qorda-<euid>/" instead.
TEST_F(TempFilesTest, TempPathComesFromTmpdirWithTrailingSlash) {
    // A base that only the user can write in is used as it is.
    ::chmod(path("tmp").c_str(), 0755);
    setEnv("TMPDIR", path("tmp"));
    EXPECT_EQ(files::systemTempPath(), path("tmp") + "/");
    setEnv("TMPDIR", path("tmp") + "/");
    EXPECT_EQ(files::systemTempPath(), path("tmp") + "/");
    // The shared /tmp gives the user's own folder in it.
    const std::string own = "/tmp/qorda-" + std::to_string(::geteuid()) + "/";
    unsetEnv("TMPDIR");
    EXPECT_EQ(files::tempBase(), "/tmp/");
    EXPECT_EQ(files::systemTempPath(), own);
    setEnv("TMPDIR", "");
    EXPECT_EQ(files::systemTempPath(), own);
}

// A base every user can write in (mode 1777, as /tmp is).
class SharedTempTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        shared_ = path("shared");
        // Mode 01777 makes the folder writable by everyone with the sticky bit set, as /tmp is.
        // Opening the test root to 0755 lets user 65534 reach it in the tests that switch user.
        std::filesystem::create_directory(shared_);
        ::chmod(shared_.c_str(), 01777);
        ::chmod(path("").c_str(), 0755);  // others may enter the test folder
        setEnv("TMPDIR", shared_);
        // own_ is the private folder name the code is expected to pick inside the shared base:
        // "qorda-" followed by the effective user id.
        own_ = shared_ + "/qorda-" + std::to_string(::geteuid());
    }
    std::string shared_;
    std::string own_;
};

TEST_F(SharedTempTest, SharedBaseGivesAPrivateFolderOfTheUser) {
    EXPECT_EQ(files::systemTempPath(), own_ + "/");
    struct stat st {};
    // lstat is used, not stat, so a symlink at that name would fail S_ISDIR instead of passing as
    // its target.
    ASSERT_EQ(::lstat(own_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may enter, read or write the folder, and no special bits are set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(files::systemTempPath(), own_ + "/") << "an existing private folder is used again";

    // A base writable by its group is shared too.
    std::filesystem::create_directory(path("group"));
    ::chmod(path("group").c_str(), 01775);
    setEnv("TMPDIR", path("group"));
    EXPECT_EQ(files::systemTempPath(), path("group") + "/qorda-" + std::to_string(::geteuid()) + "/");

    // Shared without the sticky bit, others could rename the folder away: refused.
    std::filesystem::create_directory(path("open"));
    ::chmod(path("open").c_str(), 0777);
    setEnv("TMPDIR", path("open"));
    // On refusal, privateTempFolder reports an empty path plus a problem text, and it creates
    // nothing at the private name.
    const files::TempFolder refused = files::privateTempFolder();
    EXPECT_EQ(refused.path, "");
    EXPECT_NE(refused.problem.find("without the sticky bit"), std::string::npos) << refused.problem;
    EXPECT_FALSE(std::filesystem::exists(path("open/qorda-" + std::to_string(::geteuid()))));
}

TEST_F(SharedTempTest, UnsafeFolderAtThePrivateNameIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    // Each case puts something other than a fresh 0700 folder of the user at own_: a link (even
    // one to a private folder), a folder others can read and enter, and a regular file.
    const std::vector<Case> cases{
        {"a link to a folder of the user",
         [&](const std::string& name) {
             std::filesystem::create_directory(path("elsewhere"));
             ::chmod(path("elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(path("elsewhere"), name);
         }},
        {"a folder open to others",
         [](const std::string& name) {
             std::filesystem::create_directory(name);
             ::chmod(name.c_str(), 0755);
         }},
        {"a plain file", [](const std::string& name) { platform_test::writeFile(name, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's plant is removed first, so each case starts from a free name.
        std::filesystem::remove_all(own_);
        c.plant(own_);
        const files::TempFolder folder = files::privateTempFolder();
        EXPECT_EQ(folder.path, "");
        EXPECT_NE(folder.problem.find(own_), std::string::npos) << folder.problem;
        // systemTempPath gives "" whenever the private folder is refused, so callers never get a
        // path in the shared base itself.
        EXPECT_EQ(files::systemTempPath(), "");
    }
}

// Runs a shell command as the unprivileged user 65534; false when that is not possible here.
bool runAsOtherUser(const std::string& command) {
    // The command is wrapped in single quotes, so it must not contain any itself. std::system
    // returns 0 only when the shell exited with status 0, so any failing step gives false.
    const std::string line = "setpriv --reuid 65534 --regid 65534 --clear-groups sh -c '" + command + "'";
    return std::system(line.c_str()) == 0;
}

// Acting as another user needs root, and setpriv is looked for only at /usr/bin.
bool canSwitchUser() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

TEST_F(SharedTempTest, AnotherUserCannotPlantTheFolderOrFilesInIt) {
    if (!canSwitchUser()) GTEST_SKIP() << "needs root and setpriv to act as a second user";
    // The other user plants a parameter file and a link at a work-file name in the shared base.
    const std::string victim = path("victim.txt");
    platform_test::writeFile(victim, "precious");
    // Bulkdown.ini and a link named headerFile.txt are planted straight in the shared base, next
    // to the private folder rather than inside it.
    ASSERT_TRUE(runAsOtherUser("echo \"[Parameters]\" > " + shared_ + "/Bulkdown.ini && ln -s " + victim + " " +
                               shared_ + "/headerFile.txt"));
    const std::string folder = files::systemTempPath();
    ASSERT_EQ(folder, own_ + "/");
    // The work file is opened inside the private folder, so the planted link in the base is never
    // reached and the victim keeps its text.
    std::FILE* file = files::openWorkFile(folder + "headerFile.txt", "w+t");
    ASSERT_NE(file, nullptr);
    std::fputs("header", file);
    std::fclose(file);
    EXPECT_EQ(platform_test::readFile(victim), "precious");

    // The other user makes the private folder first, open to everyone: it is not used.
    std::filesystem::remove_all(own_);
    // User 65534 makes the private name first and opens it to everyone, so the name exists but
    // belongs to another user.
    ASSERT_TRUE(runAsOtherUser("mkdir -m 777 " + own_ + " && chmod 777 " + own_));
    const files::TempFolder refused = files::privateTempFolder();
    EXPECT_EQ(refused.path, "");
    EXPECT_NE(refused.problem.find("belongs to user 65534"), std::string::npos) << refused.problem;
    EXPECT_EQ(files::systemTempPath(), "");
    // The refusal comes before anything is written, so the planted folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(own_)) << "nothing written into the planted folder";
}

TEST_F(TempFilesTest, NamesArePrefixHexNumberDotTmpCreatedEmptyAndUnique) {
    std::string folder = path("tmp");
    // Every regex metacharacter in the folder path gets a backslash in front, so the path matches
    // literally. The expected name is "vlm", one to four upper-case hex digits and ".tmp", e.g.
    // "<folder>/vlm1A3.tmp".
    const std::regex shape(std::regex_replace(folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           "/vlm[0-9A-F]{1,4}\\.tmp");
    std::set<std::string> names;
    for (int i = 0; i < 300; ++i) {
        // A longer prefix is cut to three characters; the folder may come without its "/".
        auto name = files::createTempFileName(folder, "vlmXYZ");
        ASSERT_TRUE(name);
        EXPECT_TRUE(std::regex_match(*name, shape)) << *name;
        struct stat st {};
        // Each name is a created empty file, not just a free name; that file is what keeps later
        // calls from handing out the same name.
        ASSERT_EQ(::stat(name->c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        // set::insert returns false on a duplicate, so any name handed out twice in the 300 calls
        // fails here.
        EXPECT_TRUE(names.insert(*name).second) << "name given twice: " << *name;
    }
}

TEST_F(TempFilesTest, ProcessesCreatingNamesAtOnceNeverShareOne) {
    std::string folder = path("tmp") + "/";
    constexpr int kProcesses = 4, kNames = 100;
    std::vector<pid_t> children;
    // Four processes take 100 names each from the same folder at once. The folder starts empty and
    // every name is a file, so 400 entries remain only if no two calls claimed the same name.
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(platform_test::forkChild([&] {
            for (int i = 0; i < kNames; ++i) {
                if (!files::createTempFileName(folder, "mp")) return 1;
            }
            return 0;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(platform_test::waitChild(child), 0);
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, size_t{kProcesses * kNames});
}

TEST_F(TempFilesTest, FolderThatCannotTakeAFileGivesNothing) {
    EXPECT_FALSE(files::createTempFileName(path("no-such-folder"), "vlm"));
    platform_test::writeFile(path("plain-file"), "x");
    EXPECT_FALSE(files::createTempFileName(path("plain-file"), "vlm"));
    // Root ignores permission bits, so the read-only folder case is checked only for other users.
    if (::geteuid() != 0) {
        std::filesystem::create_directory(path("locked"));
        std::filesystem::permissions(path("locked"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(files::createTempFileName(path("locked"), "vlm"));
    }
}

// updateLocked hands the callback the current content, or nullopt when the file does not exist,
// and writes back what the callback leaves when it returns true. Here it also makes the missing
// folders a/b, keeps the 0640 mode set between updates, and leaves no ".new" file behind.
TEST_F(LockedFileTest, UpdateCreatesFoldersAndReplacesContentKeepingMode) {
    std::string file = path("a/b/data.txt");
    EXPECT_FALSE(files::readLocked(file));
    ASSERT_TRUE(files::updateLocked(file, [](std::optional<std::string>& content) {
        EXPECT_FALSE(content);
        content = "one";
        return true;
    }));
    EXPECT_EQ(files::readLocked(file), "one");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(files::updateLocked(file, [](std::optional<std::string>& content) {
        EXPECT_EQ(content, "one");
        *content += " two";
        return true;
    }));
    EXPECT_EQ(platform_test::readFile(file), "one two");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
}

TEST_F(LockedFileTest, DeclinedUpdateLeavesFileAloneAndEmptiedContentRemovesIt) {
    std::string file = path("data.txt");
    platform_test::writeFile(file, "kept");
    // A false return discards whatever the callback put into content, and updateLocked itself
    // returns false.
    EXPECT_FALSE(files::updateLocked(file, [](std::optional<std::string>& content) {
        content = "changed";
        return false;
    }));
    EXPECT_EQ(platform_test::readFile(file), "kept");
    EXPECT_TRUE(files::updateLocked(file, [](std::optional<std::string>& content) {
        // Emptying content and returning true removes the file rather than writing an empty one.
        content.reset();
        return true;
    }));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LockedFileTest, UpdateFailsWhenTheFolderCannotBeMade) {
    platform_test::writeFile(path("plain"), "x");
    // "plain" is a file, so "plain/sub" cannot be made and the update fails.
    EXPECT_FALSE(files::updateLocked(path("plain/sub/data.txt"), [](std::optional<std::string>& content) {
        content = "x";
        return true;
    }));
}

TEST_F(WorkFilesTest, WorkFilesNeverFollowAPlantedLink) {
    const std::string victim = path("victim.txt");
    platform_test::writeFile(victim, "precious");
    // For every mode starting with 'w', the link at the name is replaced by a new regular file of
    // mode 0600. For read and append modes, the open fails with ELOOP instead of following the
    // link. In every case the link's target keeps its text.
    for (const char* mode : {"w", "w+t", "wb", "a", "ab+", "r", "rb", "r+"}) {
        SCOPED_TRACE(mode);
        const std::string name = path("tmp/answer.out");
        // The name is cleared first, so the symlink can be planted afresh for each mode.
        std::filesystem::remove(name);
        std::filesystem::create_symlink(victim, name);
        std::FILE* file = files::openWorkFile(name, mode);
        if (mode[0] == 'w') {
            // The link is replaced by a new file of the user's own.
            ASSERT_NE(file, nullptr);
            std::fputs("answer", file);
            std::fclose(file);
            struct stat st {};
            ASSERT_EQ(::lstat(name.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(platform_test::readFile(name), "answer");
        } else {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(errno, ELOOP);
            if (file) std::fclose(file);
        }
        EXPECT_EQ(platform_test::readFile(victim), "precious");
    }
}

TEST_F(WorkFilesTest, WorkFileModesReadWriteAndAppendLikeFopen) {
    const std::string name = path("tmp/part.bin");
    platform_test::writeFile(name, "old content");
    std::FILE* file = files::openWorkFile(name, "w+b");
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    // rewind switches the same "w+b" stream from writing to reading, which the '+' allows.
    std::rewind(file);
    char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), 3u) << "the old content is gone";
    std::fclose(file);
    file = files::openWorkFile(name, "a");
    ASSERT_NE(file, nullptr);
    std::fputs("+more", file);
    std::fclose(file);
    EXPECT_EQ(platform_test::readFile(name), "new+more");
    // "wx" fails on an existing file with EEXIST. A folder at the name is never removed to make
    // room, and an unknown mode letter fails with EINVAL.
    EXPECT_EQ(files::openWorkFile(name, "wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(files::openWorkFile(path("tmp"), "w"), nullptr) << "a folder is never removed";
    EXPECT_EQ(files::openWorkFile(name, "q"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(WorkFilesTest, NoWriteEverGoesThroughAPlantedLink) {
    const std::string victim = path("victim");
    platform_test::writeFile(victim, "keep");
    const std::string planted = path("planted");
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    const std::string dangling = path("dangling");
    ASSERT_EQ(::symlink(path("nowhere").c_str(), dangling.c_str()), 0);

    // openWorkFileForWriting refuses a link. createNewFile treats any link, even one whose target
    // does not exist, as an existing name and creates nothing at its target.
    EXPECT_EQ(files::openWorkFileForWriting(planted), nullptr);
    std::FILE* file = nullptr;
    EXPECT_EQ(files::createNewFile(planted, file), files::CreateOutcome::Exists);
    EXPECT_EQ(files::createNewFile(dangling, file), files::CreateOutcome::Exists);
    EXPECT_EQ(platform_test::readFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::exists(path("nowhere")));

    // A fresh work file replaces the link itself, not what it points to.
    int fd = files::createFreshWorkFile(planted);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(std::filesystem::is_symlink(planted));
    EXPECT_EQ(platform_test::readFile(victim), "keep");
}

TEST_F(WorkFilesTest, ExistenceSizesAndReplacement) {
    const std::string dangling = path("dangling");
    ASSERT_EQ(::symlink(path("nowhere").c_str(), dangling.c_str()), 0);
    // exists follows links, so a dangling link counts as absent, while pathTaken looks at the name
    // itself and sees it taken.
    EXPECT_FALSE(files::exists(dangling));
    EXPECT_TRUE(files::pathTaken(dangling));

    platform_test::writeFile(path("five"), "12345");
    // regularFileSize gives the byte count only for a regular file, and -1 for a folder or a
    // missing name.
    EXPECT_EQ(files::regularFileSize(path("five")), 5);
    std::filesystem::create_directories(path("folder"));
    EXPECT_EQ(files::regularFileSize(path("folder")), -1);
    EXPECT_EQ(files::regularFileSize(path("missing")), -1);

    // removeForReplacement refuses to remove a folder. It counts a removed link, or a name that
    // was already free, as success.
    EXPECT_FALSE(files::removeForReplacement(path("folder")));
    EXPECT_TRUE(files::removeForReplacement(dangling));
    EXPECT_TRUE(files::removeForReplacement(path("missing")));
    EXPECT_FALSE(files::pathTaken(dangling));

    std::FILE* file = nullptr;
    ASSERT_EQ(files::createNewFile(path("new"), file), files::CreateOutcome::Created);
    std::fputs("abc", file);
    // fflush pushes the buffered "abc" into the file, so the size taken from the open file is 3
    // rather than 0.
    std::fflush(file);
    EXPECT_EQ(files::openFileSize(file), 3);
    std::fclose(file);
}

}  // namespace

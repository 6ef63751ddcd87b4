/*
 * Checks named mutexes built on lock files in a per-user folder under the runtime directory. The
 * first handle for a name owns it, later handles see that it already exists, and the name is freed
 * once the owner's handle is destroyed or its process dies. namedMutexExists probes a name without
 * taking it; one test runs it from another process to show that probing never costs a new handle
 * its ownership.
 */
#include "platform/sync/named_mutex.h"
#include "platform_test_env.h"

#include <csignal>
#include <sys/stat.h>

namespace {

using platform::sync::NamedMutex;
using platform::sync::namedMutexExists;
using platform_test::forkChild;
using platform_test::PlatformTest;
using platform_test::waitChild;

using NamedMutexTest = PlatformTest;

TEST_F(NamedMutexTest, LockFilesLiveInAPrivateFolderOfTheRuntimeDir) {
    // The folder path ends with the user id and a slash, so names are appended to it directly; the
    // folder's mode must be 0700.
    EXPECT_EQ(platform::sync::mutexFolder(), path("run") + "/qorda-mutex-" + std::to_string(::getuid()) + "/");
    NamedMutex mutex("BulkupMutexName");
    ASSERT_TRUE(mutex.owned());
    struct stat st {};
    ASSERT_EQ(::stat(platform::sync::mutexFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(platform::sync::mutexFolder() + "BulkupMutexName"));
}

TEST_F(NamedMutexTest, SecondHandleSeesAlreadyExistsUntilTheFirstIsGone) {
    EXPECT_FALSE(namedMutexExists("Local\\Bulkdown/Name"));
    {
        auto first = std::make_unique<NamedMutex>("Local\\Bulkdown/Name");
        ASSERT_TRUE(first->owned());
        EXPECT_TRUE(namedMutexExists("Local\\Bulkdown/Name"));
        NamedMutex second("Local\\Bulkdown/Name");
        EXPECT_TRUE(second.valid());
        EXPECT_TRUE(second.alreadyExists());
        EXPECT_FALSE(second.owned());
        // If '/' were turned into '_' these two names would share a file, so the second name must
        // not be found.
        EXPECT_FALSE(namedMutexExists("Local\\Bulkdown_Name")) << "names must not collide";
        // Destroying the owner frees the name at once, even though second still holds a handle.
        first.reset();
        EXPECT_FALSE(namedMutexExists("Local\\Bulkdown/Name"));
    }
    NamedMutex again("Local\\Bulkdown/Name");
    EXPECT_TRUE(again.owned());
}

TEST_F(NamedMutexTest, HolderInAnotherProcessUntilItIsKilled) {
    // The pipe makes the parent wait until the child reports that it owns the mutex, so the parent
    // never probes before the child locks.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = forkChild([&] {
        NamedMutex mutex("BulkupMutexName");
        char flag = mutex.owned() ? '1' : '0';
        if (::write(ready[1], &flag, 1) != 1) return 1;
        for (int i = 0; i < 3000; ++i) ::usleep(10000);  // bounded: killed long before
        return 0;
    });
    char flag = 0;
    ASSERT_EQ(::read(ready[0], &flag, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(flag, '1');

    EXPECT_TRUE(namedMutexExists("BulkupMutexName"));
    {
        NamedMutex mine("BulkupMutexName");
        EXPECT_TRUE(mine.alreadyExists());
        EXPECT_FALSE(mine.owned());
    }
    ::kill(holder, SIGKILL);
    // SIGKILL gives the child no chance to clean up, and waitChild gives -1 for a killed child;
    // the name must still be free afterwards.
    EXPECT_EQ(waitChild(holder), -1);
    EXPECT_FALSE(namedMutexExists("BulkupMutexName"));
    NamedMutex mine("BulkupMutexName");
    EXPECT_TRUE(mine.owned());
}

TEST_F(NamedMutexTest, ProbingNeverMakesAStartingProgramBelieveItRunsTwice) {
    const std::string stop = path("stop-probing");
    // The child probes the name in a loop for up to 30 seconds while the parent creates and
    // destroys 300 handles, each of which must own the name; the stop file ends the loop.
    pid_t prober = forkChild([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(stop) && std::chrono::steady_clock::now() < end)
            (void)namedMutexExists("ProbedMutex");
        return 0;
    });
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        NamedMutex mutex("ProbedMutex");
        if (!mutex.owned()) ++refused;
    }
    platform_test::writeFile(stop, "");
    EXPECT_EQ(waitChild(prober), 0);
    EXPECT_EQ(refused, 0);
}

TEST_F(NamedMutexTest, UnusableFolderGivesAnInvalidHandle) {
    platform_test::writeFile(path("plain"), "");
    // A runtime directory that is a plain file leaves no usable lock folder, so the handle is
    // invalid, owns nothing, and the probe finds nothing.
    setEnv("XDG_RUNTIME_DIR", path("plain"));
    NamedMutex mutex("Any");
    EXPECT_FALSE(mutex.valid());
    EXPECT_FALSE(mutex.owned());
    EXPECT_FALSE(namedMutexExists("Any"));
}

}  // namespace

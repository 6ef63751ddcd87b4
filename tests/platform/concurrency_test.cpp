// Several processes writing one profile file and one hive at once: no update may be lost, and a
// reader running meanwhile must always find a complete file.
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform_test_env.h"

#include <atomic>

namespace {

using platform_test::forkChild;
using platform_test::PlatformTest;
using platform_test::waitChild;
namespace reg = platform::registry;

using ConcurrentWritersTest = PlatformTest;

// Each of the 4 writers writes 30 keys, so 120 written values plus the anchor must survive.
constexpr int kWriters = 4;
constexpr int kKeysEach = 30;

// Names are unique per writer and key, e.g. writer 2 with key 7 gives "w2k7", so no two writers
// ever write the same Files entry.
std::string keyName(int writer, int key) { return "w" + std::to_string(writer) + "k" + std::to_string(key); }
std::string valueOf(int writer, int key) { return "value of " + keyName(writer, key); }

// Runs `write(writer)` in kWriters processes and `check()` in a reader process until they end;
// check returns false when it found a torn or shrunken file.
void runWritersAndReader(const std::function<bool(int)>& write, const std::function<bool()>& check,
                         const std::string& doneMarker) {
    // The reader is forked before the writers, so it can see the file from its first state on. It
    // exits with 1 on a bad read, or 2 when it never read during the run or its last read fails.
    // It gives up after 60 seconds even if the marker never appears.
    pid_t reader = forkChild([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int reads = 0;
        while (!std::filesystem::exists(doneMarker) && std::chrono::steady_clock::now() < end) {
            if (!check()) return 1;
            ++reads;
        }
        // A last check after the marker shows that the finished file passes too. reads > 0 shows
        // the reader overlapped at least part of the run.
        return check() && reads > 0 ? 0 : 2;
    });
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) writers.push_back(forkChild([&, w] { return write(w) ? 0 : 1; }));
    // All writers are waited for before the marker is written, so the reader's last check sees
    // every update.
    for (pid_t writer : writers) EXPECT_EQ(waitChild(writer), 0) << "a writer failed";
    platform_test::writeFile(doneMarker, "done");
    EXPECT_EQ(waitChild(reader), 0) << "the reader saw a torn or shrunken file";
}

TEST_F(ConcurrentWritersTest, ProfileWritersLoseNoUpdate) {
    std::string file = path("shared.ini");
    platform_test::writeFile(file, "; shared by all\n[State]\nStatus=Invoked\n");
    auto write = [&](int w) {
        for (int k = 0; k < kKeysEach; ++k) {
            // Each writer also keeps rewriting one key of its own, so that updates overlap.
            if (!platform::profile::WritePrivateProfileString("Files", keyName(w, k).c_str(), valueOf(w, k).c_str(),
                                                              file.c_str()) ||
                !platform::profile::WritePrivateProfileString("State", ("last" + std::to_string(w)).c_str(),
                                                              std::to_string(k).c_str(), file.c_str()))
                return false;
        }
        return true;
    };
    // After the fork, lastCount lives in the reader's own copy, so it tracks only what that
    // process has read.
    size_t lastCount = 0;
    auto check = [&] {
        // Read the bytes directly, without the lock: the rename alone must keep reads whole.
        std::string text = platform_test::readFile(file);
        // Every version on disk must keep the comment and the [State] section at its head and end
        // in a newline. Anything else is a torn or partly written file.
        if (text.rfind("; shared by all\n[State]\nStatus=Invoked\n", 0) != 0 || text.back() != '\n') return false;
        size_t count = 0;
        // This counts lines starting with "w", that is, the Files keys. ++pos moves past each
        // match, so the same newline is never found twice.
        for (size_t pos = 0; (pos = text.find("\nw", pos)) != std::string::npos; ++pos) ++count;
        // Keys are only ever added, so a count below the previous read means a write dropped keys
        // that another writer had added.
        if (count < lastCount) return false;
        lastCount = count;
        return true;
    };
    runWritersAndReader(write, check, path("done"));

    char buffer[64];
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeysEach; ++k) {
            platform::profile::GetPrivateProfileString("Files", keyName(w, k).c_str(), "", buffer, sizeof buffer,
                                                       file.c_str());
            EXPECT_EQ(std::string(buffer), valueOf(w, k));
        }
        platform::profile::GetPrivateProfileString("State", ("last" + std::to_string(w)).c_str(), "", buffer,
                                                   sizeof buffer, file.c_str());
        // Each writer's last round wrote k = kKeysEach - 1 = 29, so that value must be what
        // remains for its "last" key.
        EXPECT_EQ(std::string(buffer), std::to_string(kKeysEach - 1));
    }
}

TEST_F(ConcurrentWritersTest, RegistryWritersLoseNoUpdate) {
    const std::string key = "Software\\Orvalis\\Shared";
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, key, "Anchor", "kept"));
    auto write = [&](int w) {
        for (int k = 0; k < kKeysEach; ++k) {
            if (!reg::setString(reg::Hive::LocalMachine, key, keyName(w, k), valueOf(w, k)) ||
                !reg::setDword(reg::Hive::LocalMachine, key + "\\W" + std::to_string(w), "Count",
                               static_cast<uint32_t>(k)))
                return false;
        }
        return true;
    };
    size_t lastCount = 0;
    const std::string hive = reg::hiveFilePath(reg::Hive::LocalMachine);
    auto check = [&] {
        std::string text = platform_test::readFile(hive);
        // The hive file is read raw: it must begin with the export header and end with an empty
        // line, as a complete save does.
        if (text.rfind("Windows Registry Editor Version 5.00\n", 0) != 0 || !text.ends_with("\n\n")) return false;
        // The value was set as "Anchor" but is looked up as "anchor", so the test expects value
        // names to match regardless of case.
        if (reg::getString(reg::Hive::LocalMachine, key, "anchor") != "kept") return false;
        size_t count = reg::valueNames(reg::Hive::LocalMachine, key).size();
        if (count < lastCount) return false;
        lastCount = count;
        return true;
    };
    runWritersAndReader(write, check, path("done"));

    // 1 anchor + 4 × 30 values = 121 names; any lost update shows as fewer.
    EXPECT_EQ(reg::valueNames(reg::Hive::LocalMachine, key).size(), size_t{1 + kWriters * kKeysEach});
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeysEach; ++k)
            EXPECT_EQ(reg::getString(reg::Hive::LocalMachine, key, keyName(w, k)), valueOf(w, k));
        // The subkeys were written as "W<n>" with value "Count" and are read as "w<n>" and
        // "count", so key names are expected to match regardless of case too.
        EXPECT_EQ(reg::getDword(reg::Hive::LocalMachine, key + "\\w" + std::to_string(w), "count"),
                  uint32_t{kKeysEach - 1});
    }
}

}  // namespace

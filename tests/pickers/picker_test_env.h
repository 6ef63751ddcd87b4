// A private workstation per test for the pickers: registry hives and temporary folder under a new
// folder, and a few "drives" (plain folders standing for mount points) with files in them.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pickers/tree/drives.h"
#include "tests/support/run_program.h"
#include "transfer-common/parameter_file.h"

namespace picker_tests {

namespace fs = std::filesystem;

// Reads the whole file as bytes. If the file can't be opened, the stream fails and the result is
// an empty string.
inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// QORDA_BIN_DIR is a build-time macro naming the folder that holds the built programs and modules.
inline std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

// Each test gets a fresh folder from mkdtemp. It holds the machine and user hive folders, TMPDIR
// and the drives. Every environment change made through setEnv is undone in TearDown.
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = fs::temp_directory_path() / "qorda-pickers-XXXXXX";
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        root_ = base;
        for (const char* sub : {"machine", "user", "tmp", "drives"}) fs::create_directory(root_ / sub);
        setEnv("QORDA_MACHINE_DIR", (root_ / "machine").string());
        setEnv("QORDA_USER_DIR", (root_ / "user").string());
        setEnv("TMPDIR", (root_ / "tmp").string());
        // The parameter file, Bulkup.ini in the test's TMPDIR, uses the Upload direction. The
        // pickers commit their file list there and the tests read it back.
        parameterFile_ = {(root_ / "tmp" / "Bulkup.ini").string(), transfer::Direction::Upload};
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        // Owner permissions are added back first so remove_all can enter every folder. Errors are
        // collected and ignored, so cleanup does not throw.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    void setEnv(const std::string& name, const std::string& value) {
        // Only the first value seen for a name is saved, so repeated calls still restore the value
        // from before the test. nullopt records that the variable was unset.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // A folder standing for a mount point: <root>/drives/<name>.
    std::string drive(const std::string& name) {
        const fs::path path = root_ / "drives" / name;
        fs::create_directories(path);
        return path.string();
    }

    // A file of `size` bytes, last written at `when` (UTC seconds).
    static void makeFile(const std::string& path, std::size_t size, std::time_t when = 1700000000) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        // Access and modification times are both set to when, so every entry shows the same fixed
        // date.
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    const transfer::ParameterFile& parameterFile() const { return parameterFile_; }
    std::string parameterFileText() const { return readText(parameterFile_.path); }
    fs::path root() const { return root_; }

private:
    fs::path root_;
    transfer::ParameterFile parameterFile_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace picker_tests

// A fresh folder per test that stands in for the machine and user configuration, the temporary
// folder and the runtime folder, so that no test touches the real ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace transfer::testing {

// Redirects six environment variables into a unique mkdtemp root for the length of one test.
// TearDown puts every variable back and deletes the root.
class ScratchEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. The pattern is built from the caller's TMPDIR before it
        // is replaced below. mkdtemp fills in the XXXXXX in place, which is why the buffer is
        // passed with data().
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qorda-tc-XXXXXX";
        // A fatal failure here stops SetUp before any variable is saved or changed.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* sub : {"machine", "user", "tmp", "run", "home"})
            std::filesystem::create_directory(root_ / sub);
        for (const char* name :
             {"QORDA_MACHINE_DIR", "QORDA_USER_DIR", "TMPDIR", "XDG_RUNTIME_DIR", "HOME", "QORDA_LANG_DIR"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, so TearDown unsets it instead of setting it to
            // an empty string.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        setenv("HOME", (root_ / "home").c_str(), 1);
        // QORDA_LANG_DIR is removed rather than redirected, and it is restored with the rest.
        unsetenv("QORDA_LANG_DIR");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(root_, ignored);
    }

    // Joins the name under the root: path("tmp/Bulkup.ini") is <root>/tmp/Bulkup.ini.
    std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

    static std::string readWhole(const std::filesystem::path& file) {
        // Binary mode keeps the bytes untranslated. A file that cannot be opened reads as an empty
        // string.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void writeWhole(const std::filesystem::path& file, const std::string& text) {
        // trunc replaces any earlier content, and the file is created if it is missing.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace transfer::testing

// viewCertificate: the file in the log folder, the viewer started on it, the file removed at the
// next view. The desktop's viewer is stood in for by a script on PATH that records its argument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "epayment/dialogs/certificate_viewer.h"
#include "test_environment.h"

namespace epayment::dialogs {
namespace {

// Fixture that puts its own bin_ folder first on PATH, so a program placed there is found before
// any same-named program elsewhere. It also creates the log folder that viewCertificate writes
// into. TearDown puts the saved PATH back so later tests search the usual folders.
class CertificateViewer : public epayment::test::EPaymentTest {
protected:
    void SetUp() override {
        EPaymentTest::SetUp();
        const char* path = std::getenv("PATH");
        // getenv gives null when PATH is unset; an empty string is kept instead, so TearDown then
        // sets PATH to empty rather than passing null to setenv.
        savedPath_ = path ? path : "";
        bin_ = root_ / "viewer-bin";
        std::filesystem::create_directories(bin_);
        std::filesystem::create_directories(logFolder_);
        setenv("PATH", (bin_.string() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        EPaymentTest::TearDown();
    }
    std::string savedPath_;
    std::filesystem::path bin_;
};

TEST_F(CertificateViewer, WritesTheCertificateStartsTheViewerAndDeletesTheFileAtTheNextView) {
    // Nothing else is named gcr-viewer in bin_, so this script is the viewer that gets started; it
    // writes the argument it receives into the returned record file.
    const auto record = makeRecordingScript(bin_ / "gcr-viewer");
    const std::vector<uint8_t> der = {0x30, 0x03, 0x02, 0x01, 0x05};
    const std::string first = viewCertificate(der);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::filesystem::path(first).parent_path(), logFolder_);
    // rfind with position 0 only looks at the start, so a result of 0 means the file name begins
    // with the prefix.
    EXPECT_EQ(std::filesystem::path(first).filename().string().rfind("vlmsccsp", 0), 0u);
    EXPECT_EQ(waitForFile(record), first);
    EXPECT_EQ(readFile(first), std::string(der.begin(), der.end()));
    // The command holds the viewer found on PATH as an absolute path, then a space, then the file
    // path.
    EXPECT_EQ(certificateViewerCommand(first), (bin_ / "gcr-viewer").string() + " " + first);

    // The record is removed so the next wait can only see the argument from the second start.
    std::filesystem::remove(record);
    const std::string second = viewCertificate(der);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    // The second view deletes the file left by the first, while its own file goes in the same
    // folder under a new name.
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(waitForFile(record), second);
}

TEST_F(CertificateViewer, FallsBackToXdgOpenAndDeletesTheFileWhenNothingStarts) {
    // Only this folder on PATH, with the one program the recording script needs.
    setenv("PATH", bin_.c_str(), 1);
    std::filesystem::create_symlink("/bin/mv", bin_ / "mv");
    // With no gcr-viewer in bin_, xdg-open is the only viewer that can be found.
    const auto record = makeRecordingScript(bin_ / "xdg-open");
    const std::vector<uint8_t> der = {0x30, 0x00};
    const std::string viewed = viewCertificate(der);
    ASSERT_FALSE(viewed.empty());
    EXPECT_EQ(waitForFile(record), viewed);

    // Without xdg-open nothing on PATH can be started, so the next view fails.
    std::filesystem::remove(bin_ / "xdg-open");
    EXPECT_EQ(viewCertificate(der), "");
    EXPECT_FALSE(std::filesystem::exists(viewed));
    // The failure is logged in this exact form.
    EXPECT_TRUE(logged("Failed call to CreateProcess; ret code is 0x00000002"));
    // Counts prefixed files left in the log folder. Zero proves that the file written for the
    // failed attempt was also removed, not only the earlier one.
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder_))
        left += entry.path().filename().string().rfind("vlmsccsp", 0) == 0;
    EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace epayment::dialogs

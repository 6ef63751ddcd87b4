// Every man page renders with Debian's man without a warning.
#include <string>

#include "support.h"

namespace packaging_tests {
namespace {

const fs::path kManDir = fs::path(QORDA_SOURCE_DIR) / "packaging" / "man";

class ManPages : public Scratch {};

TEST_F(ManPages, RenderWithoutWarnings) {
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(kManDir)) {
        ++pages;
        // As lintian renders them: warnings on, UTF-8, 80 columns.
        RunResult r = sh("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                         quoted(entry.path().string()));
        EXPECT_EQ(r.status, 0) << entry.path();
        EXPECT_EQ(r.err, "") << entry.path();
        // The page's title line names the file's own section.
        const std::string text = readText(entry.path());
        const std::string section = entry.path().extension().string().substr(1);
        EXPECT_EQ(text.rfind(".TH ", 0), 0u) << entry.path();
        EXPECT_NE(text.find(" " + section + " \""), std::string::npos) << entry.path();
    }
    EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace packaging_tests

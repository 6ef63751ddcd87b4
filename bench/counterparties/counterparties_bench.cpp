// Export speed and memory: LZV and RFT counterparties (with a bank file of 1,000 banks) exported
// from one folder into the XML file. Memory must not grow with the number of records, so the
// peak resident size is taken after a small export and again after the large one.
#include "counterparties/export_counterparties.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Run {
    double seconds;
    uintmax_t xmlBytes;
};

Run ExportFolder(const std::string& root, const std::string& name, size_t count, size_t banks) {
    std::string folder = root + "/" + name;
    fs::create_directory(folder);
    zdb_fixtures::WriteSyntheticDatabases(folder, count, count, banks);
    auto start = std::chrono::steady_clock::now();
    std::optional<std::string> xml = counterparties::ExportFromDir(folder);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!xml) {
        std::fprintf(stderr, "export of %s failed\n", name.c_str());
        std::exit(1);
    }
    Run run{seconds, fs::file_size(*xml)};
    fs::remove(*xml);
    fs::remove_all(folder);
    return run;
}

}  // namespace

int main() {
    std::string root = (fs::temp_directory_path() / "qorda-counterparties-bench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    fs::create_directory(root + "/tmp");
    fs::create_directory(root + "/machine");
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    ::setenv("QORDA_MACHINE_DIR", (root + "/machine").c_str(), 1);  // default code page, Windows-1252

    constexpr size_t kBanks = 1000;
    constexpr size_t kSmall = 10000;
    constexpr size_t kLarge = 100000;

    Run small = ExportFolder(root, "small", kSmall, kBanks);
    long smallPeak = PeakResidentKiB();
    Run large = ExportFolder(root, "large", kLarge, kBanks);
    long largePeak = PeakResidentKiB();
    fs::remove_all(root);

    double rate = 2.0 * kLarge / large.seconds;
    std::printf(
        "export of %zu LZV + %zu RFT counterparties, %zu banks: %.3f s, %.0f counterparties/s, "
        "XML %.1f MB\n",
        kLarge, kLarge, kBanks, large.seconds, rate, large.xmlBytes / 1e6);
    std::printf("export of %zu LZV + %zu RFT counterparties: %.3f s\n", kSmall, kSmall, small.seconds);
    std::printf("peak resident memory: %ld KiB after %zu records, %ld KiB after %zu records\n", smallPeak, 2 * kSmall,
                largePeak, 2 * kLarge);
    std::printf("target 100000 counterparties/s: %s\n", rate >= 100000 ? "met" : "NOT met");
    return 0;
}

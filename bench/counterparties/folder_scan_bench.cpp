// The search of a disk for counterparties databases: a generated tree of 100,000 folders holding a
// few hundred databases, searched by the scan and by find(1) looking for the same file names, in
// alternating rounds on a warm cache. Target: the scan takes at most 1.2 times as long as find.
#include "counterparties/database_scan.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CountingObserver : public counterparties::ScanObserver {
public:
    void FolderEntered(const std::string&) override { ++folders; }
    void DatabaseFound(const std::string&, int) override { ++databases; }
    void Idle() override {}
    bool StopRequested() override { return false; }
    size_t folders = 0;
    size_t databases = 0;
};

// 10 x 10 x 10 x 99 leaf folders and 1,111 inner ones, 100,111 in all; every 331st leaf holds a
// database, of one kind, the other or both in turn.
size_t MakeTree(const std::string& root) {
    size_t leaf = 0;
    size_t databases = 0;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c) {
                std::string middle = root + "/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" +
                                     std::to_string(c);
                fs::create_directories(middle);
                for (int d = 0; d < 99; ++d, ++leaf) {
                    std::string folder = middle + "/folder" + std::to_string(d);
                    fs::create_directory(folder);
                    if (leaf % 331 != 0) continue;
                    int kind = static_cast<int>((leaf / 331) % 3);
                    if (kind != 1) {
                        zdb_fixtures::WriteZdbFile(folder + "/LZVEMPF.ZDB", zdb_fixtures::kLzvBlock, {});
                        zdb_fixtures::WriteZdbFile(folder + "/LZVBANK.ZDB", zdb_fixtures::kLzvBlock, {});
                        ++databases;
                    }
                    if (kind != 0) {
                        zdb_fixtures::WriteZdbFile(folder + "/RFTEMPF.ZDB", zdb_fixtures::kRftBlock, {});
                        ++databases;
                    }
                }
            }
    return databases;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::string root = (fs::temp_directory_path() / "qorda-scan-bench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    const std::string tree = root + "/disk";
    fs::create_directory(tree);
    size_t databases = MakeTree(tree);

    const std::string find = "find " + tree +
                             " -xdev \\( -name LZVEMPF.ZDB -o -name LZVBANK.ZDB -o -name RFTEMPF.ZDB \\) -print "
                             ">/dev/null";
    if (std::system(find.c_str()) != 0) return 1;  // warms the cache

    std::vector<double> scanTimes;
    std::vector<double> findTimes;
    CountingObserver counts;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        CountingObserver observer;
        counterparties::ScanFolderTree(tree, {}, observer);
        scanTimes.push_back(Seconds(start));
        counts = observer;

        start = std::chrono::steady_clock::now();
        if (std::system(find.c_str()) != 0) return 1;
        findTimes.push_back(Seconds(start));
    }
    fs::remove_all(root);

    double scan = Median(scanTimes);
    double viaFind = Median(findTimes);
    std::printf("tree of %zu folders with %zu databases: scan found %zu\n", counts.folders, databases,
                counts.databases);
    std::printf("scan %.3f s, find %.3f s (medians of 5): %.2f times find\n", scan, viaFind, scan / viaFind);
    std::printf("target at most 1.2 times find: %s\n", scan <= 1.2 * viaFind ? "met" : "NOT met");
    return counts.databases == databases ? 0 : 1;
}

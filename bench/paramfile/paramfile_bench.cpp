// Writes a [FileList] of 10,000 escaped paths and reads it back unescaped, in a fresh folder.
// Target: both together under 1 second.
#include "transfer-common/parameter_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main() {
    using clock = std::chrono::steady_clock;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorda-paramfile-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // The parameter file is Bulkup.ini in the fresh folder, for the upload direction.
    const transfer::ParameterFile file{folder + "/Bulkup.ini", transfer::Direction::Upload};

    constexpr int kFiles = 10000;
    std::vector<std::string> paths;
    paths.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        // Blanks, "&", "=" and bytes above 0x7F: every path needs escaping.
        paths.push_back("/home/user/Documents/Relev\xE9s de compte/Soci\xE9t\xE9 & fils/relev\xE9 n\xB0" +
                        std::to_string(i) + " =annexe\x80.pdf");
    }

    // Three clock readings split the write time from the read time, and together they give the
    // combined time.
    const auto start = clock::now();
    transfer::writeFileList(file, transfer::kSectionFileList, paths);
    const auto written = clock::now();
    const std::vector<std::string> read = transfer::readFileList(file, transfer::kSectionFileList, true);
    const auto done = clock::now();

    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // Compares the whole list in order, so a lost, reordered or altered path prints LIST DIFFERS
    // and makes the exit status 1.
    const bool same = read == paths;
    // The file's size is read before the folder is removed.
    std::printf("paramfile: %d paths, file %ju bytes\n", kFiles,
                static_cast<uintmax_t>(std::filesystem::file_size(file.path)));
    std::printf("  write [FileList]          %8.1f ms\n", ms(written - start));
    std::printf("  read back unescaped       %8.1f ms\n", ms(done - written));
    std::printf("  together                  %8.1f ms (target < 1000 ms)%s\n", ms(done - start),
                same ? "" : "  LIST DIFFERS");
    // The folder is removed whether or not the lists match.
    std::filesystem::remove_all(folder);
    return same ? 0 : 1;
}

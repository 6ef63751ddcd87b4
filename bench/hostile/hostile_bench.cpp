// Inputs shaped to hurt: 8,000 archive entries of one name, a hive line 40,000 keys deep, and
// 40,000 values in one key. Targets: each under 1 second, the deep line without growing memory;
// the unpacking is timed in the program's own processor time (under 0.5 s), since the wall clock
// of 8,000 file creations is the disk's.
#include "bulkdown/unpacking/archive_unpacking.h"
#include "platform/registry/registry.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time in the program itself: creating thousands of files costs the kernel and the disk
// what it costs, the work that grew with the square of the entries was ours.
double userSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One ustar member of a regular file with a short content.
std::string member(const std::string& name, const std::string& content) {
    std::string header(512, '\0');
    std::memcpy(header.data(), name.data(), name.size());
    std::snprintf(header.data() + 100, 8, "%07o", 0644);
    std::snprintf(header.data() + 124, 12, "%011o", static_cast<unsigned>(content.size()));
    header[156] = '0';
    std::memcpy(header.data() + 257, "ustar", 6);
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    std::string data = content;
    data.resize((content.size() + 511) / 512 * 512, '\0');
    return header + data;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "qorda-hostile-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "dest");
    fs::create_directories(root / "machine");
    ::setenv("QORDA_MACHINE_DIR", (root / "machine").c_str(), 1);
    int status = 0;

    {
        constexpr int kEntries = 8000;
        const auto unpackTimed = [&](const std::string& name) {
            std::string archive;
            for (int i = 0; i < kEntries; ++i) archive += member("same.txt", "x");
            archive += std::string(1024, '\0');
            writeText(root / (name + ".tar"), archive);
            fs::create_directories(root / name);
            std::vector<std::string> names;
            const double start = userSeconds();
            const int count = bulkdown::unpackArchive((root / (name + ".tar")).string(), (root / name).string(), names,
                                                      true, "%s %s", [](const std::string&) {});
            if (count != kEntries) status = 1;
            return userSeconds() - start;
        };
        const double clashing = unpackTimed("clashing");
        std::printf("unpack %d entries of one name      %7.3f s in the program (target < 0.5 s)%s\n", kEntries,
                    clashing, status == 0 ? "" : "  WRONG COUNT");
    }
    {
        std::string hive = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software";
        for (int i = 0; i < 40000; ++i) hive += "\\k";
        hive += "]\r\n\"x\"=\"y\"\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvalis]\r\n\"LogDir\"=\"/var/log\"\r\n";
        writeText(root / "machine" / "registry.reg", hive);
        const long before = peakKiB();
        const auto start = Clock::now();
        const auto value = platform::registry::getString(platform::registry::Hive::LocalMachine, "Software\\Orvalis",
                                                         "LogDir");
        std::printf("hive line 40,000 keys deep        %7.3f s, peak memory +%ld KiB (target < 1 s)%s\n",
                    secondsSince(start), peakKiB() - before, value == "/var/log" ? "" : "  WRONG VALUE");
        if (value != "/var/log") status = 1;
    }
    {
        std::string hive = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Many]\r\n";
        for (int i = 0; i < 40000; ++i) hive += "\"Value" + std::to_string(i) + "\"=dword:00000001\r\n";
        writeText(root / "machine" / "registry.reg", hive);
        const auto start = Clock::now();
        const auto names = platform::registry::valueNames(platform::registry::Hive::LocalMachine, "Software\\Many");
        const bool set = platform::registry::setDword(platform::registry::Hive::LocalMachine, "Software\\Many",
                                                      "value39999", 2);
        std::printf("40,000 values in one key, read and rewrite %7.3f s (target < 1 s)%s\n", secondsSince(start),
                    names.size() == 40000 && set ? "" : "  WRONG");
        if (names.size() != 40000 || !set) status = 1;
    }
    fs::remove_all(root);
    return status;
}

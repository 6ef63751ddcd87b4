// qorda-package: the upload packaging and the download unpacking of the transfer programs, from
// the command line, for support staff and benchmarks.
//
//   qorda-package pack PACKAGE FILE[:METAFILE]...
//   qorda-package unpack [--language CODE] PACKAGE DIR
//
// Exit status 0 on success, otherwise the programs' result code (as the low byte: -5 is 251),
// 2 for a wrong command line; the error is one line on stderr.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bulkdown/unpacking/archive_unpacking.h"
#include "bulkup/packaging/member_names.h"
#include "bulkup/packaging/upload_packaging.h"
#include "transfer-common/language_module.h"
#include "transfer-common/temp_folder.h"

namespace {

constexpr int kUsage = 2;
constexpr int kClashTextId = 10025;
constexpr const char* kClashTextFallback = "A file named \"%s\" already exists; the new file was saved as \"%s\".";

int usage() {
    std::cerr << "usage: qorda-package pack PACKAGE FILE[:METAFILE]... | "
                 "qorda-package unpack [--language CODE] PACKAGE DIR\n";
    return kUsage;
}

int fail(int code, const std::string& message) {
    std::cerr << "qorda-package: " << message << " (" << code << ")\n";
    return code & 0xFF;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// FILE[:METAFILE]: an argument that names a file as a whole has no metadata file; otherwise it
// is split at its last ":".
void addPair(const std::string& argument, std::vector<std::string>& paired) {
    const auto colon = argument.rfind(':');
    if (isRegularFile(argument) || colon == std::string::npos) {
        paired.push_back(argument);
        paired.push_back(bulkup::kEmptyMetadataPlaceholder);
    } else {
        paired.push_back(argument.substr(0, colon));
        paired.push_back(argument.substr(colon + 1));
    }
}

// Copies a file whole; false on any short read or write (errno tells why).
bool copyWhole(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put <= 0) {
                if (put == 0) errno = ENOSPC;
                ok = false;
            } else {
                done += put;
            }
        }
        if (!ok) break;
    }
    // A full disk may only show at the sync or the close.
    ok = ok && ::fsync(out) == 0;
    int saved = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    errno = saved;
    return ok;
}

// Moves the finished package to where it was asked for, copying across file systems. A copy cut
// short is removed: no partial package is ever left under the asked name.
bool movePackage(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    if (!copyWhole(from, to)) {
        const int saved = errno;
        std::remove(to.c_str());
        errno = saved;
        return false;
    }
    std::remove(from.c_str());
    return true;
}

std::string describeFailure(const bulkup::PreparationDetail& detail) {
    if (detail.noTemporaryName) return "no temporary file can be made";
    switch (detail.archiveResult) {
    case bulkup::kArchiveNotCreated: return "the archive cannot be created";
    case bulkup::kArchiveHeaderFailed: return "a file is no longer there";
    case bulkup::kArchiveEntryUnreadable: return "a file cannot be read";
    case bulkup::kArchiveIndexFailed: return "content.dat cannot be written";
    case bulkup::kArchiveWrongSize: return "the archive cannot be written";
    default: break;
    }
    if (detail.compressResult == bulkup::kCompressArchiveUnreadable) return "the archive cannot be read back";
    return "the package cannot be written";
}

int pack(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    std::vector<std::string> paired;
    for (std::size_t i = 1; i < args.size(); ++i) addPair(args[i], paired);

    std::string packagePath;
    bulkup::PreparationDetail detail;
    const int result = bulkup::preparePackage(paired, packagePath, detail);
    if (result == bulkup::kPackageFileMissing) return fail(result, "file not found: " + detail.missingFile);
    if (result != bulkup::kPackagePrepared) return fail(result, describeFailure(detail));
    if (!movePackage(packagePath, args[0])) {
        std::remove(packagePath.c_str());
        return fail(bulkup::kPackageFailed, "cannot write " + args[0] + ": " + std::strerror(errno));
    }
    // What content.dat says: one pair a line.
    for (std::size_t i = 0; i + 1 < paired.size(); i += 2) {
        std::cout << bulkup::storedMemberName(paired[i]) << '|' << bulkup::storedMemberName(paired[i + 1]) << '\n';
    }
    return 0;
}

int unpack(std::vector<std::string> args) {
    std::string language = "EN";
    if (args.size() >= 2 && args[0] == "--language") {
        language = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return usage();
    const std::string& package = args[0];
    const std::string& folder = args[1];

    const auto archive = transfer::temporaryFileName();
    if (!archive) return fail(bulkdown::kUnpackArchiveUnreadable, "no temporary file can be made");
    const int decompressed = bulkdown::decompressArchive(package, *archive);
    if (decompressed != bulkdown::kDecompressed) {
        std::remove(archive->c_str());
        return fail(decompressed, "cannot decompress " + package);
    }

    const std::string messageTemplate =
        transfer::LanguageModule::load("Bulkdown", language).textOr(kClashTextId, kClashTextFallback);
    std::vector<std::string> names;
    const int result = bulkdown::unpackArchive(
        *archive, folder, names, true, messageTemplate.c_str(), [](const std::string& message) {
            // The message's own line breaks stay; any other control byte is shown escaped.
            std::cout << "message: ";
            for (std::size_t start = 0;;) {
                const std::size_t end = message.find('\n', start);
                std::cout << bulkdown::printableName(std::string_view(message).substr(start, end - start));
                if (end == std::string::npos) break;
                std::cout << '\n';
                start = end + 1;
            }
            std::cout << '\n';
        });
    std::remove(archive->c_str());

    for (const std::string& name : names) std::cout << bulkdown::printableName(name) << '\n';
    switch (result) {
    case bulkdown::kUnpackArchiveUnreadable: return fail(result, "the archive cannot be read");
    case bulkdown::kUnpackOutputFailed: return fail(result, "a file cannot be written in " + folder);
    case bulkdown::kUnpackMissingPath: return fail(result, "no destination folder");
    case bulkdown::kUnpackNoMemory: return fail(result, "out of memory");
    case bulkdown::kUnpackEmptyName: return fail(result, "an entry has an empty name");
    default: return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "pack") return pack(args);
    if (command == "unpack") return unpack(args);
    return usage();
}

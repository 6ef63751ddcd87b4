// qorda-paramfile: shows and edits the parameter file of the upload or the download program, for
// support staff and demonstrations.
#include "transfer-common/parameter_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace transfer;

// Lists every command main accepts; the state words and numbers here are what parseState takes, a
// number only as a single digit from 1 to 5.
constexpr const char* kUsage =
    "usage: qorda-paramfile upload|download COMMAND\n"
    "commands:\n"
    "  show                 the file's path, state, parameters and lists\n"
    "  sign                 writes the Signature for the stored URLs\n"
    "  check                checks the Signature against the stored URLs (exit 0 when accepted)\n"
    "  set ENTRY VALUE      writes a [Parameters] entry\n"
    "  state WORD|NUMBER    writes the state (Invoked, Idle, Uploading/Downloading, Finished,\n"
    "                       Closed, or 1 to 5)\n"
    "  files PATH...        replaces [FileList] with the given paths\n";

// Exit status 2 always means a wrong command line. Exit 1 comes only from refused() and from a
// check that is not accepted.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Gives the one word the check command prints; main decides the exit status separately.
const char* checkName(SignatureCheck check) {
    switch (check) {
    case SignatureCheck::Accepted: return "accepted";
    case SignatureCheck::Missing: return "missing";
    case SignatureCheck::CannotCompute: return "cannot compute";
    case SignatureCheck::Mismatch: return "mismatch";
    }
    return "?";
}

// Reads the section once, prints a count line, and drops the plural s when exactly one path is
// listed; unescape goes straight to readFileList.
void showList(const ParameterFile& file, const char* section, bool unescape) {
    const std::vector<std::string> paths = readFileList(file, section, unescape);
    std::printf("[%s] %zu file%s\n", section, paths.size(), paths.size() == 1 ? "" : "s");
    for (const std::string& path : paths) std::printf("  %s\n", path.c_str());
}

// A write that failed or did not read back as written: exit status 1.
int refused(const ParameterFile& file) {
    std::fprintf(stderr, "qorda-paramfile: cannot write the parameter file %s\n",
                 file.path.empty() ? "(no private temporary folder)" : file.path.c_str());
    return 1;
}

// Every value is read from the file at the moment it is printed, so a show right after set or
// state shows what was written. This always returns 0.
int show(const ParameterFile& file) {
    const bool upload = file.direction == Direction::Upload;
    const TransferState state = readState(file);
    // stateWord can give null for a state that has no word in this direction; the number is
    // printed either way, with "unknown" in place of the word.
    const char* word = stateWord(file.direction, state);
    std::printf("File: %s\n", file.path.c_str());
    std::printf("State: %s (%d)\n", word ? word : "unknown", static_cast<int>(state));
    std::printf("[Parameters]\n");
    std::printf("  UrlAuthentication=%s\n", readUrl(file, "UrlAuthentication").c_str());
    std::printf("  UrlAuthorization=%s\n", readUrl(file, "UrlAuthorization").c_str());
    std::printf("  Language=%s\n", readLanguage(file, upload ? 15 : 7).c_str());
    std::printf("  ResumeMode=%s\n", readYesNo(file, "ResumeMode") ? "YES" : "NO");
    std::printf("  SilentMode=%s\n", readYesNo(file, "SilentMode") ? "YES" : "NO");
    if (upload) std::printf("  PostActionValue=%d\n", readPostActionValue(file));
    else std::printf("  DestinationDir=%s\n", readWholeParameter(file, "DestinationDir").c_str());
    std::printf("  Signature=%s\n", readSignature(file).c_str());
    // Upload paths in [FileList] are unescaped for display, and download paths are shown as
    // stored, which matches the escape flag the files command writes with.
    showList(file, kSectionFileList, upload);
    if (upload) {
        showList(file, kSectionEffectiveFileList, true);
        // This list is printed here rather than through showList because each entry is followed by
        // the metadata path readMetadataPath finds for it, or (none).
        const std::vector<std::string> dataFiles = readFileList(file, kSectionMetaFileList, true);
        std::printf("[%s] %zu file%s\n", kSectionMetaFileList, dataFiles.size(), dataFiles.size() == 1 ? "" : "s");
        for (const std::string& dataFile : dataFiles) {
            const auto metadata = readMetadataPath(file, dataFile);
            std::printf("  %s -> %s\n", dataFile.c_str(), metadata ? metadata->c_str() : "(none)");
        }
    }
    return 0;
}

std::optional<TransferState> parseState(Direction direction, const char* text) {
    // A single digit is cast straight to the state number, so "3" gives state 3; "0", "12" or a
    // word goes to stateFromWord, and Unknown there yields no value.
    if (std::strlen(text) == 1 && text[0] >= '1' && text[0] <= '5') return static_cast<TransferState>(text[0] - '0');
    const TransferState state = stateFromWord(direction, text);
    if (state == TransferState::Unknown) return std::nullopt;
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    // Each command below checks its own exact argument count, and any mismatch falls through to
    // usage at the end.
    if (argc < 3) return usage();
    const std::string which = argv[1];
    if (which != "upload" && which != "download") return usage();
    // The direction of the chosen file decides the state words, the list escaping and which
    // entries show prints.
    const ParameterFile& file = which == "upload" ? uploadParameterFile() : downloadParameterFile();
    const std::string command = argv[2];

    if (command == "show" && argc == 3) return show(file);
    if (command == "sign" && argc == 3) {
        // The Signature is computed from the URLs as they are stored now, so after changing either
        // URL with set, sign must run again.
        const std::string auth = readUrl(file, "UrlAuthentication");
        const std::string url = readUrl(file, "UrlAuthorization");
        if (!writeSignature(file, auth, url)) return refused(file);
        std::printf("Signature=%s\n", readSignature(file).c_str());
        return 0;
    }
    if (command == "check" && argc == 3) {
        const SignatureCheck check = checkSignature(file, readUrl(file, "UrlAuthentication"),
                                                    readUrl(file, "UrlAuthorization"));
        std::printf("%s\n", checkName(check));
        // Any outcome other than Accepted, including a missing signature, exits 1.
        return check == SignatureCheck::Accepted ? 0 : 1;
    }
    if (command == "set" && argc == 5) {
        return writeParameter(file, argv[3], argv[4]) ? 0 : refused(file);
    }
    if (command == "state" && argc == 4) {
        const auto state = parseState(file.direction, argv[3]);
        // A state that cannot be parsed is a usage error (exit 2), not a refused write.
        if (!state) return usage();
        return writeState(file, *state) ? 0 : refused(file);
    }
    // The given paths replace the whole section, so at least one path is required.
    if (command == "files" && argc >= 4) {
        // The download file holds the names as the page gave them.
        return writeFileList(file, kSectionFileList, std::vector<std::string>(argv + 3, argv + argc),
                             file.direction == Direction::Upload)
                   ? 0
                   : refused(file);
    }
    return usage();
}

/*
 * Runs the certificate installer: it parses the command line, sets up the console and log and
 * prints the start banner. It then reads the certificate file, checks that it is a self-issued
 * certificate of the required authority, offers to delete self-issued certificates of the same
 * issuer from the user's stores, and adds the certificate to the machine's root store. Batch mode
 * silences output and answers every question with yes. With /CONTROLPANEL the outcome is also
 * shown in a message box whose texts come from the language module. Every exit after the start
 * banner goes through finish, which closes the log.
 */
#include "rootplant/rootplant.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <vector>

#include "platform/certstore/cert_store.h"
#include "platform/ui/ui.h"
#include "rootplant/certificate_context.h"
#include "rootplant/command_line.h"
#include "rootplant/console.h"
#include "rootplant/panel_texts.h"
#include "rootplant/security_providers.h"

#ifndef QORDA_ROOTPLANT_VERSION
#error "QORDA_ROOTPLANT_VERSION comes from the build"
#endif

namespace rootplant {

namespace {

namespace certstore = platform::certstore;

constexpr const char* kUsage =
    "Usage is: rootplant /FILE:<certfile>\n"
    "                    [/BATCH] [/CONTROLPANEL [/LANGUAGEOFFSET] [/REGSCHANNEL]]\n"
    "                    [/LOGFILE:<logfile>]\n";

constexpr const char* kRequiredSubject = "Velmar Certification Authority";
// CertNameToStr writes into room for 80 characters.
constexpr std::size_t kSubjectRoom = 79;
constexpr std::size_t kSerialBytesShown = 6;
const char* const kUserStores[] = {"ROOT", "CA", "MY"};
constexpr const char* kMachineRoot = "ROOT";

// The program's file name as the start message shows it: after the last "/", upper-cased.
std::string programName(std::string_view token) {
    // "./bin/rootplant" gives "ROOTPLANT"; a token without a slash is used whole.
    const std::size_t slash = token.find_last_of('/');
    std::string name(slash == std::string_view::npos ? token : token.substr(slash + 1));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

void printStart(Console& console, std::string_view programToken) {
    console.print(
        format("Program %s version %s started.\n", programName(programToken).c_str(), QORDA_ROOTPLANT_VERSION));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills local in place, and the 16-character buffers hold "MM/DD/YY" and
    // "HH:MM:SS" with their terminators.
    localtime_r(&now, &local);
    char date[16] = "";
    char time[16] = "";
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    console.print(format("Current date (MM/DD/YY) and time: %s %s.\r\n", date, time));
}

// The current user's own certificates of a store: the registry-based system store of the user,
// without the local machine's certificates that the logical store also shows.
std::optional<std::vector<certstore::Certificate>> openUserStore(const char* name) {
    auto store = certstore::openSystemStore(certstore::Location::CurrentUser, name);
    if (!store) return std::nullopt;
    // The system store also lists machine certificates; dropping them keeps the deletion step away
    // from the machine's own copies.
    std::erase_if(*store,
                  [](const certstore::Certificate& c) { return c.location != certstore::Location::CurrentUser; });
    return store;
}

// Step 8: the file's bytes; nothing (reported) when it cannot be read.
std::optional<Bytes> readCertificateFile(Console& console, const std::string& path) {
    std::error_code ec;
    std::ifstream in;
    // A directory is never opened, so it fails like a missing file, with the opening message.
    if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
    if (!in) {
        console.print(format("Opening of certificate file %s failed.\n", path.c_str()));
        return std::nullopt;
    }
    Bytes bytes;
    try {
        // Reads in 1000-byte pieces; the gcount test keeps the last short piece, for which read
        // reports failure. A 2500-byte file takes two full reads and one of 500.
        char piece[1000];
        while (in.read(piece, sizeof piece) || in.gcount() > 0) bytes.insert(bytes.end(), piece, piece + in.gcount());
    } catch (const std::bad_alloc&) {
        console.print("Failed mallocation.\n");
        return std::nullopt;
    }
    if (in.bad()) {
        console.print(format("Reading of certificate file %s failed.\n", path.c_str()));
        return std::nullopt;
    }
    // An empty file counts as unopenable rather than as a bad certificate.
    if (bytes.empty()) {
        console.print(format("Opening of certificate file %s failed.\n", path.c_str()));
        return std::nullopt;
    }
    return bytes;
}

// Step 13: removes (on yes) the self-issued certificates of the same issuer from the user's stores.
void removeOlderCertificates(Console& console, const CertificateContext& certificate, bool batch) {
    for (const char* storeName : kUserStores) {
        auto store = openUserStore(storeName);
        if (!store) {
            console.print(format("Error 0x%08lX from CertOpenStore(%s).\n", E_ACCESSDENIED, storeName));
            continue;
        }
        // Only self-issued certificates whose issuer matches the new one's are offered, and each
        // match is asked about on its own.
        for (const certstore::Certificate& existing : *store) {
            auto issuer = certstore::encodedIssuer(existing.der);
            if (!issuer || !certstore::isSelfIssued(existing.der) ||
                !certstore::sameEncodedName(*issuer, certificate.issuer))
                continue;
            console.print(format("A certificate with the same Issuer exists in %s of HKLU.\n", storeName));
            const bool yes = batch || console.askYes("OK to delete it?  y | n (default) > ");
            if (!yes) {
                console.print("Continuing without certificate deletion.\n");
                continue;
            }
            if (certstore::deleteCertificate(certstore::Location::CurrentUser, storeName, existing.thumbprint))
                console.print("Certificate deleted.\n");
            else console.print(format("Error 0x%08lX from CertDeleteCertificateFromStore.\n", E_ACCESSDENIED));
        }
    }
}

// Steps 8 to 15: true when the certificate was installed.
bool install(Console& console, const std::string& path, bool batch) {
    auto bytes = readCertificateFile(console, path);
    if (!bytes) return false;

    unsigned long error = 0;
    auto certificate = createCertificateContext(*bytes, error);
    if (!certificate) {
        console.print(format("Error 0x%08lX from CertCreateCertificateContext.\n", error));
        return false;
    }
    console.print(format("Certificate context created from contents of file %s.\n", path.c_str()));

    // Self-issued is judged by issuer equal to subject; the required subject text is checked
    // afterwards, on the X.500 string.
    if (!certstore::sameEncodedName(certificate->issuer, certificate->subject)) {
        console.print("Error: the specified certificate is not a CA auto-certificate.\n");
        return false;
    }

    auto subject = certstore::nameToString(certificate->subject, certstore::NameFormat::X500);
    if (!subject) {
        console.print("Failed call to CertNameToStr.\n");
        return false;
    }
    // The subject is cut to 79 characters before the search, so the required name must fall within
    // them.
    if (subject->size() > kSubjectRoom) subject->resize(kSubjectRoom);
    console.print(format("The subject is %s.\n", subject->c_str()));
    if (subject->find(kRequiredSubject) == std::string::npos) {
        console.print(format("The specified CA is not %s.\n", kRequiredSubject));
        return false;
    }
    console.print(format("The serial number is %s.\n", serialPrefixHex(*certificate, kSerialBytesShown).c_str()));

    // Old certificates are removed before the confirmation to install, so answering no there still
    // leaves the deletions made.
    removeOlderCertificates(console, *certificate, batch);

    console.print("The specified CA auto-certif is going to be stored/replaced.\n");
    if (!batch && !console.askYes("OK to go on?  y | n (default) > ")) return false;

    // The machine store is opened here only to check that it can be read; addCertificate names the
    // store again.
    if (!certstore::openSystemStore(certstore::Location::LocalMachine, kMachineRoot)) {
        console.print(format("Error 0x%08lX from CertOpenStore(%s).\n", E_ACCESSDENIED, kMachineRoot));
        return false;
    }
    console.print(format("The %s HKLM store has been opened.\n", kMachineRoot));
    if (!certstore::addCertificate(certstore::Location::LocalMachine, kMachineRoot, certificate->der)) {
        console.print(format("Error 0x%08lX from CertAddCertificateContextToStore.\n", E_ACCESSDENIED));
        return false;
    }
    console.print("Certificate successfully installed in the Trusted Root Certificate Authorities store.\n");
    return true;
}

}  // namespace

int runRootplant(std::string_view programToken, std::string_view commandLine, std::FILE* out, std::istream& answers) {
    Console console(out, answers);
    const Options options = parseOptions(splitCommandLine(commandLine));
    // A command line without a non-empty argument prints the usage and exits with 0 before any log
    // is opened.
    if (!options.any) {
        console.print(kUsage);
        return 0;
    }
    // Quiet is set before the log is opened, so in batch mode everything from here on reaches only
    // the log copy.
    console.setQuiet(options.batch);

    // A log that cannot be opened is reported, but the run goes on without it.
    if (options.logFile) {
        if (options.logFile->empty()) {
            console.print("Empty /LOGFILE argument.\n");
            console.print(kUsage);
        } else if (!console.openLog(*options.logFile)) {
            console.print("The specified log file can not be opened.\n");
            console.print(kUsage);
        }
    }

    printStart(console, programToken);

    auto finish = [&](int code) {
        console.closeLog();
        return code;
    };

    // An invalid argument stops the run with exit code 0, even when /FILE was given.
    if (options.invalidArgument) {
        console.print(format("Invalid argument (%s).\n", options.invalidArgument->c_str()));
        console.print(kUsage);
        return finish(0);
    }

    if (options.registerSchannel) ensureSchannelListed(console);

    std::optional<transfer::LanguageModule> language;
    // Offset 0 means no language module. A failed load is reported, and then the texts keep the
    // default caption and empty success and failure texts.
    if (options.languageOffset != 0) {
        language = loadPanelLanguage();
        if (!language)
            console.print(format("Failed to load %s (error 0x%08lX).\n", kPanelLanguageModule, kModuleNotFound));
    }
    const PanelTexts texts = panelTexts(language ? &*language : nullptr, options.languageOffset);

    if (!options.certificateFile) {
        console.print("Missing /FILE argument.\n");
        console.print(kUsage);
        return finish(0);
    }

    // The exit code is 0 on success and 1 only when the installation itself fails; usage errors
    // exit with 0.
    if (install(console, *options.certificateFile, options.batch)) {
        if (options.controlPanel) platform::ui::messageBox(texts.caption, texts.success, platform::ui::MB_OK);
        return finish(0);
    }
    console.print("The installation has not succeeded.\n");
    if (options.controlPanel)
        platform::ui::messageBox(texts.caption, texts.failure, platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
    return finish(1);
}

}  // namespace rootplant

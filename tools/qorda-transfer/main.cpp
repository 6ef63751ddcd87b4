// qorda-transfer: runs one upload or one download against the bank the way the transfer programs do
// in silent mode (CA export from the ROOT store, authentication, package, chunks, completion; or
// the chunked download and its unpacking), printing the progress. For support staff and the demo.

#include "bulkdown/session/download_session.h"
#include "bulkup/packaging/upload_packaging.h"
#include "bulkup/session/upload_session.h"
#include "platform/files/temp_files.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/language_module.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/session/ca_certificates.h"
#include "transfer-common/session/http_session.h"
#include "transfer-common/startup/startup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Kept apart from 1, which main returns for any failed transfer.
constexpr int kExitBadArguments = 2;

void usage(FILE* out) {
    std::fputs(
        "Usage: qorda-transfer upload AUTH-URL UPLOAD-URL TOKEN FILE[:METAFILE]... [--proxy HOST:PORT]\n"
        "       qorda-transfer download AUTH-URL DOWNLOAD-URL TOKEN DESTINATION-DIR [--proxy HOST:PORT]\n"
        "\n"
        "Runs one transfer as the transfer programs do without their window: the platform's root\n"
        "certificates are exported from the ROOT store for the environment that HKLM\n"
        "\"Software\\Orvalis\" \"System\" selects, the token is authenticated, and the files are sent as\n"
        "one package in chunks (upload) or the bank's archive is fetched and unpacked into\n"
        "DESTINATION-DIR (download). The diagnostic log follows \"LogDir\" as for the programs.\n"
        "Without --proxy, each URL's proxy is discovered from the workstation's settings as the\n"
        "programs discover it (qorda-proxy shows the same look-up).\n"
        "\n"
        "Exit status: 0 the transfer succeeded; 1 it failed (the code is printed); 2 bad arguments.\n",
        out);
}

// The proxy of a URL: the one given on the command line, else the discovered one ("" for none);
// nothing when the discovery fails, which the programs treat as fatal.
std::optional<std::string> proxyFor(const std::string& url, const std::optional<std::string>& given, bool upload) {
    // A --proxy value is used for every URL as given, without discovery.
    if (given) return given;
    transfer::proxy::ProxyList list;
    std::optional<std::string> message;
    const char* agent = upload ? transfer::proxy::kUploadAgent : transfer::proxy::kDownloadAgent;
    // The discovery uses the upload or the download agent, matching the program whose transfer is
    // being run.
    if (!GetProxyUrlEx(url.c_str(), transfer::proxy::kServiceProtocol, agent, list, message)) {
        std::fprintf(stderr, "qorda-transfer: the proxy of %s cannot be determined: %s\n", url.c_str(),
                     message ? message->c_str() : "");
        return std::nullopt;
    }
    // An empty list means a direct connection, returned as an empty string rather than as a
    // failure.
    if (!list.first()) return std::string();
    std::printf("proxy for %s: %s\n", url.c_str(), list.first());
    return std::string(list.first());
}

// An empty proxy becomes null, which the sessions receive as no proxy.
const char* proxyText(const std::string& proxy) { return proxy.empty() ? nullptr : proxy.c_str(); }

int upload(const std::string& authUrl, const std::string& uploadUrl, const std::string& token,
           const std::vector<std::string>& fileArguments, const std::string& authProxy,
           const std::string& uploadProxy) {
    std::vector<std::string> paired;
    for (const std::string& argument : fileArguments) {
        // FILE:METAFILE, unless the whole argument names a file (":" is an ordinary character).
        size_t colon = argument.rfind(':');
        // The whole argument is tried as an existing path first, so "C:\data\a.csv" pairs with the
        // empty-metadata placeholder; otherwise it splits at the last colon, so
        // "/data/a.csv:/data/a.xml" gives "/data/a.csv" and "/data/a.xml".
        if (colon == std::string::npos || std::filesystem::exists(argument)) {
            paired.push_back(argument);
            paired.push_back(bulkup::kEmptyMetadataPlaceholder);
        } else {
            paired.push_back(argument.substr(0, colon));
            paired.push_back(argument.substr(colon + 1));
        }
    }
    std::string package;
    // paired holds each file followed by its metadata path; package receives the path of the
    // prepared package.
    int prepared = bulkup::preparePackage(paired, package);
    if (prepared != bulkup::kPackagePrepared) {
        std::fprintf(stderr, "qorda-transfer: the package cannot be prepared (%d)\n", prepared);
        return prepared;
    }
    std::printf("package: %s, %zu files\n", package.c_str(), fileArguments.size());

    int total = 0;
    bulkup::UploadSession session;
    // total receives the chunk count, which is printed before the chunk loop and again after it.
    int status = session.initialiseUpload(package.c_str(), authUrl.c_str(), proxyText(authProxy), uploadUrl.c_str(),
                                          proxyText(uploadProxy), token.c_str(), false, total);
    if (status != 0) {
        std::fprintf(stderr, "qorda-transfer: the upload could not be initialised (%d, refusal code %d)\n", status,
                     session.refusalCode());
        // The package file is removed on every path after it was prepared, whether the upload
        // fails at initialisation, in the chunks or at completion.
        std::remove(package.c_str());
        return status;
    }
    std::printf("session %s: %d chunks\n", session.sessionId().c_str(), total);
    bulkup::ChunkLoopHooks hooks;
    hooks.progress = [](int, int next, int chunks) { std::printf("  chunk %d of %d sent\n", next, chunks); };
    int loop = session.runChunkLoop(hooks);
    // Completion is attempted only when the chunk loop succeeded; a failed loop aborts the session
    // instead, and completion stays -1 in the message.
    int completion = loop < 0 ? -1 : session.completeUpload();
    if (loop < 0) session.abortUpload();
    std::remove(package.c_str());
    if (loop < 0 || completion != 0) {
        std::fprintf(stderr, "qorda-transfer: the upload failed (chunks %d, completion %d)\n", loop, completion);
        // Any failure here becomes exit status 1 in main.
        return -1;
    }
    std::printf("  chunk %d of %d sent\nupload completed: %zu files sent\n", total, total, fileArguments.size());
    return 0;
}

int download(const std::string& authUrl, const std::string& downloadUrl, const std::string& token,
             const std::string& destination, const std::string& authProxy, const std::string& downloadProxy) {
    const transfer::ParameterFile& parameters = transfer::downloadParameterFile();
    // The destination is written to the download parameter file as "DestinationDir" before the
    // run; main has already made it absolute.
    transfer::writeParameter(parameters, "DestinationDir", destination.c_str());

    transfer::LanguageModule texts = transfer::LanguageModule::load("Bulkdown", "EN");
    // Text 10025 of the English Bulkdown language module is the clash message template, and an
    // empty text leaves the template null; clashTemplate stays in scope for the whole run, so its
    // c_str pointer stays valid.
    std::string clashTemplate = texts.textOr(10025, "");
    bulkdown::DownloadRun run;
    run.token = token;
    run.authenticationUrl = authUrl;
    run.authenticationProxy = authProxy;
    run.downloadUrl = downloadUrl;
    run.downloadProxy = downloadProxy;
    run.clashMessageTemplate = clashTemplate.empty() ? nullptr : clashTemplate.c_str();
    // Only notification code 1 is printed, as a received chunk.
    run.notify = [](int code, int sequence, int total) {
        if (code == 1) std::printf("  chunk %d of %d received\n", sequence, total);
    };
    int result = bulkdown::runDownload(run);
    // The session is released whatever the result.
    bulkdown::releaseDownloadSession();
    if (result != bulkdown::kDownloadSucceeded) {
        std::fprintf(stderr, "qorda-transfer: the download failed (%d)\n", result);
        return result;
    }
    std::printf("download completed into %s:\n", destination.c_str());
    for (const std::string& name : run.unpackedNames) std::printf("  %s\n", name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // --help is recognised only as the first argument.
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        usage(stdout);
        return 0;
    }
    std::optional<std::string> proxy;
    // Only the first --proxy and its value are taken out, so the remaining arguments keep the same
    // positions with or without it.
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--proxy") continue;
        if (i + 1 == arguments.size()) {
            usage(stderr);
            return kExitBadArguments;
        }
        proxy = arguments[i + 1];
        arguments.erase(arguments.begin() + static_cast<long>(i), arguments.begin() + static_cast<long>(i) + 2);
        break;
    }
    // An upload needs at least one file after the token; a download takes exactly one destination.
    bool isUpload = arguments.size() >= 5 && arguments[0] == "upload";
    bool isDownload = arguments.size() == 5 && arguments[0] == "download";
    if (!isUpload && !isDownload) {
        usage(stderr);
        return kExitBadArguments;
    }
    // Paths are made absolute now because enterTemporaryFolder below changes the current folder,
    // after which relative paths would resolve against the temporary folder.
    if (isDownload) {
        std::error_code error;
        arguments[4] = std::filesystem::absolute(arguments[4], error).string();
    } else {
        for (size_t i = 4; i < arguments.size(); ++i) {
            std::error_code error;
            arguments[i] = std::filesystem::absolute(arguments[i], error).string();
        }
    }

    // The diagnostic log is set up for the upload or the download program before any start-up
    // step.
    transfer::diag::initialise(isUpload ? transfer::diag::Program::Upload : transfer::diag::Program::Download);
    // The work files of both protocols live in the current folder: the temporary folder.
    if (!transfer::startup::enterTemporaryFolder()) {
        std::fprintf(stderr, "qorda-transfer: no temporary folder\n");
        return 1;
    }
    // The CA file every HTTP handle trusts, as the programs make it at start-up.
    auto caFile = transfer::startup::CaFile::exportFor(transfer::startup::readEnvironment().number);
    if (!caFile.present()) {
        std::fprintf(stderr, "qorda-transfer: the platform's root certificates were not found (code %d)\n",
                     caFile.code());
        return 1;
    }
    caFile.publish();

    // Both proxies are resolved before any transfer starts; a --proxy value, when given, serves
    // both URLs.
    auto authProxy = proxyFor(arguments[1], proxy, isUpload);
    auto serviceProxy = proxyFor(arguments[2], proxy, isUpload);
    // Stays 1 when either proxy cannot be determined.
    int result = 1;
    if (authProxy && serviceProxy) {
        result = isUpload ? upload(arguments[1], arguments[2], arguments[3],
                                   std::vector<std::string>(arguments.begin() + 4, arguments.end()), *authProxy,
                                   *serviceProxy)
                          : download(arguments[1], arguments[2], arguments[3], arguments[4], *authProxy, *serviceProxy);
    }
    // Every failure code, including negative ones, is reported as exit status 1.
    return result == 0 ? 0 : 1;
}

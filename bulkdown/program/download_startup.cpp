/*
 * Prepares the program for a download and records the outcome in DownloadProgram: log, working
 * folder, language texts, token, environment, CA file, proxies, ResumeMode and destination.
 * Readiness is one flag that each failing step lowers. A missing CA file skips the proxy lookups,
 * and the CA file is published and ResumeMode read only when the whole secure path is ready. The
 * Idle state, the service URL check and the destination read happen whatever the flag, so a failed
 * start-up still leaves the destination filled. releaseProgram undoes the CA file and the texts at
 * the end.
 */
#include "bulkdown/program/download_startup.h"

#include "platform/ui/ui.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/proxy/proxy_lookup.h"

namespace bulkdown {
namespace {

namespace diag = transfer::diag;
namespace startup = transfer::startup;

constexpr int kTextCaption = 10000;
constexpr int kTextNoSecureConnection = 10024;
constexpr int kTextClash = 10025;
// Character limits passed to the parameter readers for the language code and for the destination
// folder.
constexpr std::size_t kLanguageChars = 7;
constexpr std::size_t kDestinationChars = 500;

}  // namespace

bool runStartup(DownloadProgram& program) {
    const transfer::ParameterFile& parameters = transfer::downloadParameterFile();
    diag::initialise(diag::Program::Download);
    diag::writeDebug(" ");
    diag::writeDebug("Start Bulkdown");
    diag::writeDebug("Exchange file", parameters.path.c_str());

    if (auto folder = startup::enterTemporaryFolder())
        diag::writeDebug("création répertoire de travail", folder->c_str());
    diag::writeLine(parameters.path.c_str());
    diag::writeLine("Multiple download WITH SSO !");

    program.texts = startup::loadLanguageModule("Bulkdown", transfer::readLanguage(parameters, kLanguageChars));
    program.caption = program.texts.text(kTextCaption).value_or("");
    program.settings.clashMessageTemplate = program.texts.text(kTextClash).value_or("");

    // Logs the command line as it came in, before tokenFromCommandLine rewrites it.
    diag::writeDebug("traite token", program.token.c_str());
    program.token = startup::tokenFromCommandLine(program.token);

    const startup::Environment environment = startup::readEnvironment();
    program.environment = environment.number;
    diag::writeDebug("retrouve le certificat", environment.systemValue.c_str());

    bool ready = true;
    program.caFile = startup::CaFile::exportFor(program.environment);
    if (!program.caFile.present()) ready = false;

    const std::string authenticationUrl = transfer::readUrl(parameters, "UrlAuthentication");
    const std::string downloadUrl = transfer::readUrl(parameters, "UrlAuthorization");
    program.settings.authenticationUrl = authenticationUrl;
    program.settings.downloadUrl = downloadUrl;
    if (ready) {
        auto authenticationProxy = startup::lookUpProxy(authenticationUrl, transfer::proxy::kDownloadAgent,
                                                        startup::kDownloadAuthenticationProxyTexts);
        auto downloadProxy = startup::lookUpProxy(downloadUrl, transfer::proxy::kDownloadAgent,
                                                  startup::kDownloadServiceProxyTexts);
        // Both proxies must be found. A missing one is stored as "", which runDownload turns into
        // nullptr and setRequest then skips.
        ready = authenticationProxy && downloadProxy;
        program.settings.authenticationProxy = authenticationProxy.value_or("");
        program.settings.downloadProxy = downloadProxy.value_or("");
    }

    if (ready) {
        program.caFile.publish();
        program.resumeMode = transfer::readYesNo(parameters, "ResumeMode");
    } else {
        // One message covers both the CA file failure and the proxy failures; resumeMode then
        // keeps its default of false.
        platform::ui::messageBox(program.caption, program.texts.text(kTextNoSecureConnection).value_or(""),
                                 platform::ui::MB_OK);
    }

    transfer::writeState(parameters, transfer::TransferState::Idle);
    // Runs even after an earlier failure and can only lower the flag, never raise it.
    if (!startup::checkServiceUrls(parameters, authenticationUrl, downloadUrl, program.environment)) ready = false;
    program.destination = transfer::readParameter(parameters, "DestinationDir", kDestinationChars);
    return ready;
}

void releaseProgram(DownloadProgram& program) {
    program.caFile.remove();
    program.texts = transfer::LanguageModule();
}

}  // namespace bulkdown

/*
 * Gathers the start-up steps of the transfer programs: the command-line token, the working folder,
 * the environment read from the registry, the language module, the proxy lookup, the CA file, and
 * the checks of the service URLs against each environment's allowed hosts and the parameters'
 * signature. CaFile owns a temporary PEM file. exportFor writes it, publish makes it the CA file
 * of new HTTP handles, and remove, which the destructor also runs, withdraws it and deletes the
 * file. A move hands both duties to the new owner.
 */
#include "transfer-common/startup/startup.h"

#include "allowed_hosts.h"
#include "platform/registry/registry.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/session/ca_certificates.h"
#include "transfer-common/session/http_session.h"
#include "transfer-common/session/log_text.h"
#include "transfer-common/temp_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace transfer::startup {
namespace {

namespace diag = transfer::diag;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> splitHosts(std::string_view list) {
    std::vector<std::string> hosts;
    std::size_t start = 0;
    // Running up to and including list.size() lets a last host with no closing ";" be taken. Empty
    // pieces are skipped, so "a;;b;" gives a and b, and "" gives none.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        if (end > start) hosts.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return hosts;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string tokenFromCommandLine(std::string_view commandLine) {
    // A leading and a trailing double quote are removed independently, so a token quoted on one
    // side only loses just that quote.
    if (!commandLine.empty() && commandLine.front() == '"') commandLine.remove_prefix(1);
    if (!commandLine.empty() && commandLine.back() == '"') commandLine.remove_suffix(1);
    return std::string(commandLine);
}

std::optional<std::string> enterTemporaryFolder() {
    std::optional<std::string> folder = temporaryFolder();
    if (!folder) return std::nullopt;
    std::error_code error;
    // The error_code overload reports a folder that cannot be entered as none, instead of
    // throwing.
    std::filesystem::current_path(*folder, error);
    if (error) return std::nullopt;
    return folder;
}

int environmentFromSystemValue(const std::optional<std::string>& systemValue) {
    // A missing System value counts as production. The comparison is in lower case, so "PROD" and
    // "Beta" match too.
    if (!systemValue) return kProduction;
    std::string value = lowerCase(*systemValue);
    if (value == "prod") return kProduction;
    if (value == "beta") return kCertification;
    return kOtherEnvironment;
}

Environment readEnvironment() {
    std::optional<std::string> system = platform::registry::getString(platform::registry::Hive::LocalMachine,
                                                                      "Software\\Orvalis", "System");
    // The name falls back to "prod", so it agrees with the environment chosen for a missing value.
    return {environmentFromSystemValue(system), system.value_or("prod")};
}

LanguageModule loadLanguageModule(std::string_view baseName, std::string code) {
    if (code.empty()) code = "EN";
    // The module name is built only for the log; the module itself is loaded from the base name
    // and the code.
    std::string moduleName = std::string(baseName) + code + ".lang";
    diag::writeDebug("Langue", code.c_str());
    diag::writeDebug("fichier langue", moduleName.c_str());
    return LanguageModule::load(baseName, code);
}

std::optional<std::string> lookUpProxy(const std::string& url, const char* agent, const ProxyLogTexts& texts) {
    proxy::ProxyList list;
    std::optional<std::string> message;
    bool found = GetProxyUrlEx(url.c_str(), proxy::kServiceProtocol, agent, list, message);
    if (!found) {
        // A failure that carries a message is logged as a failed fetch with that message; a
        // failure without one is logged with the out-of-memory text.
        if (message) {
            diag::writeLine(texts.fetchFailed);
            diag::writeLine(message->c_str());
        } else {
            diag::writeLine(texts.outOfMemory);
        }
        return std::nullopt;
    }
    diag::writeDebug(texts.urlLabel, url.c_str());
    if (list.first()) diag::writeDebug(texts.throughProxy, list.first());
    else diag::writeDebug(texts.noProxy);
    if (message) diag::writeLine(message->c_str());
    // An empty string, not none, means the lookup succeeded and found no proxy.
    return std::string(list.first() ? list.first() : "");
}

CaFile::~CaFile() { remove(); }

CaFile::CaFile(CaFile&& other) noexcept
        : path_(std::exchange(other.path_, {})),
          code_(other.code_),
          published_(std::exchange(other.published_, false)) {}

CaFile& CaFile::operator=(CaFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is withdrawn and deleted before this object takes over the other
        // one.
        remove();
        path_ = std::exchange(other.path_, {});
        code_ = other.code_;
        published_ = std::exchange(other.published_, false);
    }
    return *this;
}

CaFile CaFile::exportFor(int environment) {
    CaFile file;
    std::optional<std::string> path = temporaryFileName();
    int code = path ? session::exportCaCertificates(environment, path->c_str()) : session::kCaFileNotOpened;
    if (code == 0) {
        diag::writeDebug("Certificat trouvé: copié dans le fichier", path->c_str());
        file.path_ = *path;
        return file;
    }
    // A failed export may leave a partly written file, such as one holding only the first
    // certificate, so the file is deleted. code_ keeps the negative code.
    if (path) std::remove(path->c_str());
    diag::writeDebug(session::format("La recherche du certificat a échoué: code %d", code).c_str());
    file.code_ = code;
    return file;
}

void CaFile::publish() {
    if (path_.empty()) return;
    diag::writeDebug("Publie le certificat vers CUrl", path_.c_str());
    session::setCaFile(path_.c_str());
    published_ = true;
    diag::writeDebug("Certificat publié");
}

void CaFile::remove() {
    // The CA path is cleared only by the object that published it.
    if (published_) session::setCaFile(nullptr);
    published_ = false;
    if (!path_.empty()) std::remove(path_.c_str());
    path_.clear();
}

const std::vector<std::string>& allowedHosts(int environment) {
    // Each list is split once, on first use, and kept for the life of the program.
    static const std::vector<std::string> production = splitHosts(QORDA_HOSTS_PRODUCTION_LIST);
    static const std::vector<std::string> certification = splitHosts(QORDA_HOSTS_CERTIFICATION_LIST);
    static const std::vector<std::string> other = splitHosts(QORDA_HOSTS_OTHER_LIST);
    if (environment == kProduction) return production;
    if (environment == kCertification) return certification;
    return other;
}

bool urlHostAllowed(std::string_view url, int environment, const std::vector<std::string>& hosts) {
    if (url.size() < 10) {
        diag::writeLine("invalid url param ");
        return false;
    }
    // The scheme's eight characters are skipped unread: anything but "https://" leaves a wrong host.
    constexpr std::size_t kHostStart = 8;
    std::size_t slash = url.find('/', kHostStart);
    // A slash right after the scheme means an empty host.
    if (slash == std::string_view::npos || slash == kHostStart) {
        diag::writeLine("invalid url format");
        return false;
    }
    std::string_view host = url.substr(kHostStart, slash - kHostStart);
    host = host.substr(0, host.find(':'));
    for (const std::string& allowed : hosts)
        if (sameNoCase(host, allowed)) return true;
    session::logPlain("hostname in url <%.128s> not allowed in  environment <%d>", std::string(url).c_str(),
                      environment);
    return false;
}

bool urlHostAllowed(std::string_view url, int environment) {
    return urlHostAllowed(url, environment, allowedHosts(environment));
}

bool checkServiceUrls(const ParameterFile& parameters, const std::string& authenticationUrl,
                      const std::string& serviceUrl, int environment) {
    bool accepted = true;
    // Both hosts are checked before either result is tested, so each rejected URL is logged.
    bool authenticationHost = urlHostAllowed(authenticationUrl, environment);
    bool serviceHost = urlHostAllowed(serviceUrl, environment);
    // In the other environment, a host outside the list does not close the transfer. The signature
    // check below runs in every environment.
    if ((!authenticationHost || !serviceHost) && environment != kOtherEnvironment) {
        writeState(parameters, TransferState::Closed);
        accepted = false;
    }
    if (checkSignature(parameters, authenticationUrl, serviceUrl) != SignatureCheck::Accepted) {
        diag::writeLine(
            "Tampered with the \"UrlAuthentication\" or \"UrlAuthorization\" entries in INI-file! Rejected");
        writeState(parameters, TransferState::Closed);
        accepted = false;
    }
    return accepted;
}

}  // namespace transfer::startup

// The start-up pieces both transfer programs run before a transfer: the token from the command
// line, the working folder, the language module, the proxies of the two service URLs, the
// environment and its CA file, the host check of the URLs and the parameter signature. Each
// program runs them in its own order with its own texts; what they log is shared.
#pragma once

#include "transfer-common/language_module.h"
#include "transfer-common/parameter_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer::startup {

// The command line with one double quote removed at its start and one at its end, when present.
std::string tokenFromCommandLine(std::string_view commandLine);

// Makes the temporary folder the current folder (the work files are created there by name).
// The folder, or nothing when there is no usable temporary folder.
std::optional<std::string> enterTemporaryFolder();

// Environments selected by HKLM "Software\Orvalis" "System".
inline constexpr int kProduction = 0;
inline constexpr int kCertification = 1;
inline constexpr int kOtherEnvironment = 2;

struct Environment {
    int number = kProduction;
    std::string systemValue;  // as read ("prod" when missing), for the log
};

// Lower-cased "prod" is 0, "beta" 1, anything else 2; a missing value is production.
int environmentFromSystemValue(const std::optional<std::string>& systemValue);
Environment readEnvironment();

// Logs the debug lines "Langue" and "fichier langue" and loads "<baseName><code>" (falling back
// to EN). An empty code stands for "EN".
LanguageModule loadLanguageModule(std::string_view baseName, std::string code);

// The texts logged around the proxy look-up of one service URL.
struct ProxyLogTexts {
    const char* urlLabel;      // debug line with the URL
    const char* throughProxy;  // debug line with the proxy
    const char* noProxy;       // debug line
    const char* fetchFailed;   // plain line, followed by the look-up's message
    const char* outOfMemory;   // plain line when the failed look-up gave no message
};

inline constexpr ProxyLogTexts kUploadAuthenticationProxyTexts{
    "Authentication URL", "Authentication through proxy", "No proxy for authentication",
    "Error while fetching proxy Url for authentication", "Out of memory while fetching proxy Url for authentication"};
inline constexpr ProxyLogTexts kUploadServiceProxyTexts{"Upload URL", "Upload through proxy", "No proxy for upload",
                                                        "Error while fetching proxy Url for upload",
                                                        "Out of memory while fetching proxy Url for upload"};
inline constexpr ProxyLogTexts kDownloadAuthenticationProxyTexts = kUploadAuthenticationProxyTexts;
inline constexpr ProxyLogTexts kDownloadServiceProxyTexts{
    "Download URL", "Download through proxy", "No proxy for Download", "Error while fetching proxy Url for download",
    "Out of memory while fetching proxy Url for download"};

// The proxy of a service URL (protocol "http", the program's agent name), with its log lines: the
// first entry of the discovered list, "" when the URL is reached directly, nothing when the
// look-up failed.
std::optional<std::string> lookUpProxy(const std::string& url, const char* agent, const ProxyLogTexts& texts);

// The temporary file with the environment's CA certificates. It is deleted when the object ends,
// whatever the outcome of the start-up; a published file is withdrawn from the HTTP set-up then.
class CaFile {
public:
    CaFile() = default;
    ~CaFile();
    CaFile(CaFile&& other) noexcept;
    CaFile& operator=(CaFile&& other) noexcept;
    CaFile(const CaFile&) = delete;
    CaFile& operator=(const CaFile&) = delete;

    // A new "vlm" temporary file with the environment's certificates, with the debug line of the
    // outcome. Without certificates no file remains and code() tells why (kCaFileNotOpened when
    // not even the temporary file could be made).
    static CaFile exportFor(int environment);

    bool present() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    int code() const { return code_; }

    // Hands the file to the HTTP set-up of every later handle, with its debug lines.
    void publish();
    // Deletes the file now (program end).
    void remove();

private:
    std::string path_;
    int code_ = 0;
    bool published_ = false;
};

// The host names allowed in each environment (deployment values; one, one and three names).
const std::vector<std::string>& allowedHosts(int environment);

// Whether the URL's host (from its ninth character to the next "/" or ":") is one of the names,
// ignoring case; a refusal is logged with the URL and the environment.
bool urlHostAllowed(std::string_view url, int environment, const std::vector<std::string>& hosts);
bool urlHostAllowed(std::string_view url, int environment);

// The host check of both URLs, then the parameter signature over them. A host refused in
// environments 0 and 1, or a signature that is not accepted, writes the state "Closed" and makes
// the answer false; in the other environment a refused host is only logged.
bool checkServiceUrls(const ParameterFile& parameters, const std::string& authenticationUrl,
                      const std::string& serviceUrl, int environment);

}  // namespace transfer::startup

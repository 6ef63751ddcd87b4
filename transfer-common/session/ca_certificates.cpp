/*
 * Finds the environment's two root certificates by issuer in the current user's ROOT store and
 * writes them as PEM to one file. findRootCertificate walks the store's matches for an issuer name
 * and keeps the first that passes the name, self-issued and filter checks. appendPem converts
 * those DER bytes with OpenSSL and appends them to the file: the first certificate with mode "w",
 * which truncates the file, and the second with "a".
 */
#include "transfer-common/session/ca_certificates.h"

#include "platform/certstore/cert_store.h"
#include "platform/files/work_files.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

namespace transfer::session {
namespace {

namespace certstore = platform::certstore;

struct RootCertificateNames {
    const char* first;
    const char* second;
    const char* filter;
};

// Environments 0 and 1 share one pair of names with no filter; every other value gets a second
// pair that has an issuer filter.
RootCertificateNames namesFor(int environment) {
    if (environment == 0 || environment == 1) return {"LuxTrust Global Root", "LuxTrust Global Root 2", nullptr};
    return {"Velmar Certification Authority", "Velmar Certification Authority", "l=varedirizu"};
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The first occurrence of what decides: it must be followed by "," or the end.
bool containsAsWholeValue(const std::string& text, const std::string& what) {
    auto at = text.find(what);
    if (at == std::string::npos) return false;
    auto after = at + what.size();
    // For example, in "cn=root 2,o=x" the pattern "cn=root" is followed by a blank, so it fails,
    // even when a later occurrence would pass.
    return after == text.size() || text[after] == ',';
}

int appendPem(const std::vector<unsigned char>& der, const char* path, const char* mode) {
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) return kCaNotConvertible;
    FILE* file = platform::files::openWorkFile(path, mode);
    if (!file) {
        X509_free(cert);
        return kCaFileNotOpened;
    }
    int written = PEM_write_X509(file, cert);
    X509_free(cert);
    // A failing close counts as a failed write, since the PEM may not have reached the file.
    if (std::fclose(file) != 0) written = 0;
    return written ? 0 : kCaNotConvertible;
}

}  // namespace

int findRootCertificate(const char* storeName, const char* issuerCommonName, const char* issuerFilter,
                        std::vector<unsigned char>& der) {
    try {
        // A null store name is opened as "" and then rejected, so a missing name and a store that
        // cannot be opened give the same code.
        auto store = certstore::openSystemStore(certstore::Location::CurrentUser, storeName ? storeName : "");
        if (!storeName || !store) return kCaStoreUnavailable;
        if (!issuerCommonName) return kCaNameNotConvertible;
        std::string pattern = lower(std::string("cn=") + issuerCommonName);
        std::string filter = issuerFilter ? lower(issuerFilter) : std::string();

        // The store's own issuer search is only a first sift. Each candidate is checked again on
        // its X500 issuer text in lower case.
        for (const auto& certificate : certstore::findByIssuerString(*store, issuerCommonName)) {
            auto issuer = certstore::encodedIssuer(certificate.der);
            if (!issuer) continue;
            auto issuerText = certstore::nameToString(*issuer, certstore::NameFormat::X500);
            if (!issuerText) continue;
            std::string issuerLower = lower(*issuerText);
            if (!containsAsWholeValue(issuerLower, pattern)) continue;
            if (!certstore::isSelfIssued(certificate.der)) continue;
            if (issuerFilter && !containsAsWholeValue(issuerLower, filter)) continue;
            der = certificate.der;
            return 0;
        }
        return kCaNotFound;
    } catch (const std::bad_alloc&) {
        return kCaOutOfMemory;
    }
}

int exportCaCertificates(int environment, const char* path) {
    if (!path) return kCaFileNotOpened;
    RootCertificateNames names = namesFor(environment);
    std::vector<unsigned char> der;
    int code = findRootCertificate("ROOT", names.first, names.filter, der);
    if (code != 0) return code;
    // Mode "w" truncates any earlier file, so the file holds only this export.
    code = appendPem(der, path, "w");
    if (code != 0) return code;
    der.clear();
    code = findRootCertificate("ROOT", names.second, names.filter, der);
    if (code != 0) return code;
    return appendPem(der, path, "a");
}

}  // namespace transfer::session

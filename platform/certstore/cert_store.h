// The system certificate stores: folders of DER files, one per certificate, named after its SHA-1
// thumbprint in upper-case hexadecimal with the ending ".cer":
//   local machine  $QORDA_MACHINE_DIR/certstore/<NAME>/
//   current user   $QORDA_USER_DIR/certstore/<NAME>/
// (NAME is "ROOT", "CA", "MY" ...). A certificate may have key provider information beside it, in
// "<THUMBPRINT>.properties" (lines "ProviderName=", "ContainerName=", "ProviderType=").
//
// As with Windows' logical stores, opening a current-user store other than "MY" also shows the
// local machine's store of the same name, after the user's own certificates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::certstore {

enum class Location { LocalMachine, CurrentUser };

using Bytes = std::vector<unsigned char>;

struct Certificate {
    Bytes der;
    std::string thumbprint;  // SHA-1 of der, upper-case hexadecimal
    Location location = Location::CurrentUser;
    std::string storeName;
};

struct KeyProviderInfo {
    std::string providerName;
    std::string containerName;
    uint32_t providerType = 0;
};

// The store's folder, ending in "/". Store names are upper-cased.
std::string storeFolder(Location location, std::string_view storeName);

// CertOpenSystemStore + enumeration: the certificates of the store, in file-name order. A store
// that does not exist yet is empty; nothing when its folder exists but cannot be read. Files that
// are not DER certificates are passed over.
std::optional<std::vector<Certificate>> openSystemStore(Location location, std::string_view storeName);

// Adds a DER certificate (written atomically; an existing file of the same thumbprint is kept as
// it is). False when the bytes are not a certificate or the file cannot be written.
bool addCertificate(Location location, std::string_view storeName, const Bytes& der);
// Deletes the certificate and its properties. False when it was not there or cannot be deleted.
bool deleteCertificate(Location location, std::string_view storeName, std::string_view thumbprint);

std::optional<KeyProviderInfo> keyProviderInfo(Location location, std::string_view storeName,
                                               std::string_view thumbprint);
bool setKeyProviderInfo(Location location, std::string_view storeName, std::string_view thumbprint,
                        const KeyProviderInfo& info);

// SHA-1 of the bytes, upper-case hexadecimal.
std::string thumbprint(const Bytes& der);

// The encoded (DER) issuer and subject names of a certificate; nothing when der is no certificate.
std::optional<Bytes> encodedIssuer(const Bytes& der);
std::optional<Bytes> encodedSubject(const Bytes& der);
// CertCompareCertificateName: byte-for-byte equality of two encoded names.
bool sameEncodedName(const Bytes& a, const Bytes& b);
// Encoded issuer equals encoded subject.
bool isSelfIssued(const Bytes& der);

// CertNameToStr forms: Simple (values only, "BE, Orvalis, Qorda Root CA") and X500
// ("C=BE, O=Orvalis, CN=Qorda Root CA"). Relative names are listed in encoding order (as Windows
// does without CERT_NAME_STR_REVERSE_FLAG), attributes
// of one relative name joined with " + "; a value with a leading or trailing blank, or one of
// , + = " CR LF < > # ; is put in double quotes with inner double quotes doubled. Values are UTF-8.
// Nothing when the bytes are not an encoded name.
enum class NameFormat { Simple, X500 };
std::optional<std::string> nameToString(const Bytes& encodedName, NameFormat format);

// CERT_FIND_ISSUER_STR: the certificates whose issuer, as a Simple name string, contains text
// without regard to (ASCII) case; in their order.
std::vector<Certificate> findByIssuerString(const std::vector<Certificate>& certificates, std::string_view text);

}  // namespace platform::certstore

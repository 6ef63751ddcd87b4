/*
 * Keeps certificate stores as folders of DER files: each store is <base>/certstore/<NAME>/, with
 * one <THUMBPRINT>.cer per certificate and an optional <THUMBPRINT>.properties holding key
 * provider settings as key=value lines. The base is the registry module's machine or user folder.
 * Reading parses each .cer with OpenSSL and skips files that are not exactly one certificate;
 * writing goes through a temporary file and a rename. Name helpers decode issuer and subject names
 * and render them as comma-separated text, which findByIssuerString searches.
 */
#include "platform/certstore/cert_store.h"

#include "platform/registry/registry.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace platform::certstore {
namespace {

namespace fs = std::filesystem;

// Lets unique_ptr release OpenSSL objects with their own free functions.
struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct X509NameDeleter {
    void operator()(X509_NAME* n) const { X509_NAME_free(n); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using X509NamePtr = std::unique_ptr<X509_NAME, X509NameDeleter>;

X509Ptr parseCertificate(const Bytes& der) {
    if (der.empty()) return nullptr;
    const unsigned char* p = der.data();
    // d2i_X509 advances p past the bytes it consumed, which is how leftover data is detected
    // below.
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // Trailing bytes after the certificate mean the file is not one DER certificate.
    if (cert && p != der.data() + der.size()) return nullptr;
    return cert;
}

// Given a null output pointer, i2d_X509_NAME allocates the buffer itself; it is copied into Bytes
// and released with OPENSSL_free.
std::optional<Bytes> encodeName(const X509_NAME* name) {
    unsigned char* out = nullptr;
    int length = i2d_X509_NAME(name, &out);
    if (length <= 0) return std::nullopt;
    Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A hex SHA-1 digest is 40 digits; either case passes, and callers upper-case it to build file
// names.
bool validThumbprint(std::string_view thumbprint) {
    return thumbprint.size() == 40 && std::all_of(thumbprint.begin(), thumbprint.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::optional<Bytes> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // End of file is normal here; only a read error (badbit) rejects the file.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Writes a new file beside the target and renames it over it, so readers never see a torn file.
bool writeFileAtomically(const fs::path& path, const void* data, std::size_t size) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
    fs::path temporary = path;
    // The process id in the temporary name keeps two processes writing the same target from
    // sharing one temporary file.
    temporary += ".new" + std::to_string(::getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    // fclose is checked too, since buffered data is flushed there and the flush can fail.
    written = (std::fclose(file) == 0) && written;
    if (!written) {
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Returns an empty list for a store that does not exist yet, and nullopt when the folder cannot be
// checked or listed or is not a folder.
std::optional<std::vector<Certificate>> readStoreFolder(Location location, std::string_view storeName) {
    std::vector<Certificate> certificates;
    std::string folderText = storeFolder(location, storeName);
    folderText.pop_back();  // without its "/", a file in the folder's place is seen as a file
    fs::path folder = folderText;
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        if (ec) return std::nullopt;
        return certificates;
    }
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> files;
    for (const auto& entry : it) {
        const fs::path& path = entry.path();
        // The extension match ignores case, so "A.CER" counts.
        if (lower(path.extension().string()) == ".cer") files.push_back(path);
    }
    // Sorting by path fixes the order, since directory iteration order is unspecified.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        auto der = readFile(path);
        // Unreadable and malformed files are skipped rather than failing the whole store.
        if (!der || !parseCertificate(*der)) continue;
        Certificate certificate;
        // The thumbprint is recomputed from the content, not taken from the file name.
        certificate.thumbprint = thumbprint(*der);
        certificate.der = std::move(*der);
        certificate.location = location;
        certificate.storeName = upper(storeName);
        certificates.push_back(std::move(certificate));
    }
    return certificates;
}

// Maps an attribute's NID to its short key; unknown attributes get null and are named by dotted
// OID instead.
const char* x500Key(int nid) {
    switch (nid) {
    case NID_commonName: return "CN";
    case NID_localityName: return "L";
    case NID_organizationName: return "O";
    case NID_organizationalUnitName: return "OU";
    case NID_countryName: return "C";
    case NID_stateOrProvinceName: return "S";
    case NID_streetAddress: return "STREET";
    case NID_title: return "T";
    case NID_givenName: return "G";
    case NID_initials: return "I";
    case NID_surname: return "SN";
    case NID_serialNumber: return "SERIALNUMBER";
    case NID_pkcs9_emailAddress: return "E";
    case NID_domainComponent: return "DC";
    case NID_postalCode: return "PostalCode";
    case NID_description: return "Description";
    default: return nullptr;
    }
}

// Empty values stay unquoted. Example: "Sales, East" and " x" are quoted, "Sales East" is not.
bool needsQuotes(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == ' ' || value.back() == ' ') return true;
    return value.find_first_of(",+=\"\r\n<>#;") != std::string_view::npos;
}

std::string quotedValue(std::string_view value) {
    if (!needsQuotes(value)) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        // Inner double quotes are doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string attributeValue(const X509_NAME_ENTRY* entry) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    int type = ASN1_STRING_type(data);
    bool textual = type == V_ASN1_UTF8STRING || type == V_ASN1_PRINTABLESTRING || type == V_ASN1_IA5STRING ||
                   type == V_ASN1_T61STRING || type == V_ASN1_BMPSTRING || type == V_ASN1_UNIVERSALSTRING ||
                   type == V_ASN1_VISIBLESTRING || type == V_ASN1_NUMERICSTRING;
    // String types are converted to UTF-8; a failed conversion falls through to the hex form
    // below.
    if (textual) {
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, data);
        if (length >= 0) {
            std::string value(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
            return value;
        }
    }
    // Anything else is shown as "#" and the hexadecimal of its content.
    static const char digits[] = "0123456789ABCDEF";
    std::string value = "#";
    const unsigned char* bytes = ASN1_STRING_get0_data(data);
    for (int i = 0; i < ASN1_STRING_length(data); ++i) {
        // Two hex digits per byte, high nibble first: content 0x0A 0xFF gives "#0AFF".
        value += digits[bytes[i] >> 4];
        value += digits[bytes[i] & 0xF];
    }
    return value;
}

std::string attributeKey(const X509_NAME_ENTRY* entry) {
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    if (const char* key = x500Key(OBJ_obj2nid(object))) return key;
    char dotted[128];
    // The last argument asks for the numeric dotted form, so the key reads like "OID.1.2.3".
    OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    return std::string("OID.") + dotted;
}

}  // namespace

// Example: a base of "/home/u/.reg" and store "my" give "/home/u/.reg/certstore/MY/"; the result
// always ends in "/", and an empty base gives the relative "certstore/MY/".
std::string storeFolder(Location location, std::string_view storeName) {
    std::string base = location == Location::LocalMachine ? registry::machineDir() : registry::userDir();
    if (!base.empty() && base.back() != '/') base += '/';
    return base + "certstore/" + upper(storeName) + "/";
}

std::optional<std::vector<Certificate>> openSystemStore(Location location, std::string_view storeName) {
    auto certificates = readStoreFolder(location, storeName);
    if (!certificates) return std::nullopt;
    // For a current-user store other than MY, the machine store of the same name is merged in:
    // user entries first, machine ones only when their thumbprint is not already present. A
    // failure reading either store fails the whole call.
    if (location == Location::CurrentUser && upper(storeName) != "MY") {
        auto machine = readStoreFolder(Location::LocalMachine, storeName);
        if (!machine) return std::nullopt;
        for (auto& certificate : *machine) {
            bool shown = std::any_of(certificates->begin(), certificates->end(),
                                     [&](const Certificate& c) { return c.thumbprint == certificate.thumbprint; });
            if (!shown) certificates->push_back(std::move(certificate));
        }
    }
    return certificates;
}

// Rejects bytes that are not exactly one DER certificate. Adding is idempotent: an existing file
// with the same thumbprint counts as success and is not rewritten.
bool addCertificate(Location location, std::string_view storeName, const Bytes& der) {
    if (!parseCertificate(der)) return false;
    fs::path path = storeFolder(location, storeName) + thumbprint(der) + ".cer";
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    return writeFileAtomically(path, der.data(), der.size());
}

bool deleteCertificate(Location location, std::string_view storeName, std::string_view thumbprintText) {
    if (!validThumbprint(thumbprintText)) return false;
    std::string base = storeFolder(location, storeName) + upper(thumbprintText);
    std::error_code ec;
    // Fails unless the .cer file existed and was removed; the properties file is removed after it,
    // with its result ignored.
    bool removed = fs::remove(base + ".cer", ec);
    if (ec || !removed) return false;
    fs::remove(base + ".properties", ec);
    return true;
}

std::optional<KeyProviderInfo> keyProviderInfo(Location location, std::string_view storeName,
                                               std::string_view thumbprintText) {
    if (!validThumbprint(thumbprintText)) return std::nullopt;
    // Upper-casing matches the file names addCertificate writes, since thumbprint() emits
    // upper-case hex.
    auto content = readFile(storeFolder(location, storeName) + upper(thumbprintText) + ".properties");
    if (!content) return std::nullopt;
    KeyProviderInfo info;
    std::istringstream lines(std::string(content->begin(), content->end()));
    std::string line;
    bool any = false;
    // Keys match ignoring case, a CR before the line break is dropped, and lines without "=" or
    // with other keys are ignored; a repeated key keeps its last value. A file with none of the
    // three keys gives nullopt.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = lower(line.substr(0, equals));
        std::string value = line.substr(equals + 1);
        if (key == "providername") {
            info.providerName = value;
            any = true;
        } else if (key == "containername") {
            info.containerName = value;
            any = true;
        } else if (key == "providertype") {
            // A non-numeric type reads as 0, following strtoul.
            info.providerType = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return info;
}

bool setKeyProviderInfo(Location location, std::string_view storeName, std::string_view thumbprintText,
                        const KeyProviderInfo& info) {
    if (!validThumbprint(thumbprintText)) return false;
    std::string base = storeFolder(location, storeName) + upper(thumbprintText);
    std::error_code ec;
    // Properties are only written for a certificate present in the store.
    if (!fs::exists(base + ".cer", ec)) return false;
    // Names with line breaks would not read back.
    if (info.providerName.find_first_of("\r\n") != std::string::npos ||
        info.containerName.find_first_of("\r\n") != std::string::npos)
        return false;
    // Written in exactly the form keyProviderInfo reads back.
    std::string text = "ProviderName=" + info.providerName + "\nContainerName=" + info.containerName +
                       "\nProviderType=" + std::to_string(info.providerType) + "\n";
    return writeFileAtomically(base + ".properties", text.data(), text.size());
}

// SHA-1 over the DER bytes as 40 upper-case hex characters; empty if the digest fails.
std::string thumbprint(const Bytes& der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha1(), nullptr)) return {};
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

std::optional<Bytes> encodedIssuer(const Bytes& der) {
    auto cert = parseCertificate(der);
    if (!cert) return std::nullopt;
    return encodeName(X509_get_issuer_name(cert.get()));
}

std::optional<Bytes> encodedSubject(const Bytes& der) {
    auto cert = parseCertificate(der);
    if (!cert) return std::nullopt;
    return encodeName(X509_get_subject_name(cert.get()));
}

// Names compare as DER bytes, so two names that differ only in string encoding do not match.
bool sameEncodedName(const Bytes& a, const Bytes& b) { return a == b; }

bool isSelfIssued(const Bytes& der) {
    auto issuer = encodedIssuer(der);
    auto subject = encodedSubject(der);
    // Each helper parses the certificate on its own; unparsable input gives false.
    return issuer && subject && sameEncodedName(*issuer, *subject);
}

std::optional<std::string> nameToString(const Bytes& encodedName, NameFormat format) {
    const unsigned char* p = encodedName.data();
    // Empty input is rejected before d2i_X509_NAME is called.
    X509NamePtr name(encodedName.empty() ? nullptr : d2i_X509_NAME(nullptr, &p, static_cast<long>(encodedName.size())));
    if (!name) return std::nullopt;
    int count = X509_NAME_entry_count(name.get());
    // Group the entries by relative name (the set index), listed in encoding order as CertNameToStr
    // does without its reverse flag.
    std::vector<std::vector<std::string>> relativeNames;
    int currentSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
        int set = X509_NAME_ENTRY_set(entry);
        // Consecutive entries with the same set index form one multi-valued relative name joined
        // by " + ", and relative names are joined by ", ". Example: CN=a then O=b give "CN=a, O=b"
        // in X500 form and "a, b" in Simple form.
        if (set != currentSet || relativeNames.empty()) {
            relativeNames.emplace_back();
            currentSet = set;
        }
        std::string value = quotedValue(attributeValue(entry));
        relativeNames.back().push_back(format == NameFormat::X500 ? attributeKey(entry) + "=" + value : value);
    }
    std::string text;
    for (auto rdn = relativeNames.begin(); rdn != relativeNames.end(); ++rdn) {
        if (!text.empty()) text += ", ";
        for (std::size_t i = 0; i < rdn->size(); ++i) {
            if (i) text += " + ";
            text += (*rdn)[i];
        }
    }
    return text;
}

// Case-insensitive substring match on the Simple form of the issuer, which carries no keys such as
// "CN"; an empty needle matches every certificate whose issuer parses.
std::vector<Certificate> findByIssuerString(const std::vector<Certificate>& certificates, std::string_view text) {
    std::vector<Certificate> found;
    std::string needle = lower(text);
    for (const auto& certificate : certificates) {
        auto issuer = encodedIssuer(certificate.der);
        if (!issuer) continue;
        auto issuerText = nameToString(*issuer, NameFormat::Simple);
        if (issuerText && lower(*issuerText).find(needle) != std::string::npos) found.push_back(certificate);
    }
    return found;
}

}  // namespace platform::certstore

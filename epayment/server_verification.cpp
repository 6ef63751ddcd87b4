/*
 * Checks the server side of a payment message before anything is signed. verifyServer first
 * locates the expected CA in the machine's ROOT store; the CA's name comes from a built-in value
 * or a per-environment registry value. Both the CA and the message's server certificate then go
 * through VlmCertVerify, which builds each chain and applies the VlmInfo role and chain-length
 * rules. The server chain must also contain the CA's RSA modulus. Next come an optional
 * certificate-policy check, the message signature with the server key and, when enabled, an OCSP
 * query. Each stage maps its failure to one TOLV return code.
 */
#include "epayment/server_verification.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <openssl/sha.h>

#include "epayment/cert_codes.h"
#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "epayment/deployment.h"
#include "epayment/error_pages.h"
#include "epayment/ocsp.h"
#include "epayment/return_codes.h"
#include "platform/certstore/cert_store.h"

namespace epayment {

namespace cs = platform::certstore;

namespace {

constexpr std::string_view kCaValueName = "DN";
constexpr std::size_t kCaNameLimit = 2048;

// Goes through unsigned char because tolower is undefined for negative char values. Only ASCII
// letters are reliably folded.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return lower(std::string(a)) == lower(std::string(b)); }

// Reads the text two characters at a time, so "0aff" gives {0x0a, 0xff} and a trailing odd
// character is ignored. A pair that does not start with a hex digit makes stoi throw.
Bytes hexBytes(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Logs the chain in the layout of the platform's chain structure. Detail mode lists every element.
// Error mode lists only the failing element, or all of them when errorDepth is -1. Only the
// failing element shows a nonzero status, and the info status is always zero.
void logChainDump(const Chain& chain, bool detail) {
    auto line = [&](const std::string& text) { detail ? logDetail(text) : logError(text); };
    line(formatText("  ->TrustStatus.dwErrorStatus : %08lx", static_cast<unsigned long>(chain.error)));
    line("  ->rgpChain[0] : ");
    for (std::size_t i = 0; i < chain.elements.size(); ++i) {
        if (!detail && chain.errorDepth >= 0 && static_cast<std::size_t>(chain.errorDepth) != i) continue;
        const bool failing = chain.errorDepth >= 0 && static_cast<std::size_t>(chain.errorDepth) == i;
        line(formatText("    ->rgpElement[%d] : ", static_cast<int>(i)));
        line(formatText("      ->TrustStatus.dwErrorStatus : %08lx",
                        failing ? static_cast<unsigned long>(chain.error) : 0UL));
        line("                   .dwInfoStatus : 00000000");
        line(formatText("      ->pCertContext->pCertInfo->SerialNumber : %s", serialHex(chain.elements[i]).c_str()));
    }
}

}  // namespace

// Takes the first "L=" and the first "CN=" after it, each value running to the next comma or the
// end. For example "C=BE,L=Town,CN=Root CA" gives ("Town", "Root CA"). A name whose CN comes
// before its L gives nothing.
std::optional<std::pair<std::string, std::string>> caNameParts(std::string_view name) {
    const auto l = name.find("L=");
    if (l == std::string_view::npos) return std::nullopt;
    const auto cn = name.find("CN=", l);
    if (cn == std::string_view::npos) return std::nullopt;
    std::string_view locality = name.substr(l + 2);
    locality = locality.substr(0, locality.find(','));
    std::string_view common = name.substr(cn + 3);
    common = common.substr(0, common.find(','));
    return std::make_pair(std::string(locality), std::string(common));
}

// Returns CA_FOUND with the DER bytes in `caCertificate`, or the reason it is absent. An
// environment of "PROD", in any case, uses the built-in name; any other environment needs its
// registry value.
int findPlatformCA(Bytes& caCertificate) {
    const auto environment = readEnvironment();
    if (!environment) return CA_NAME_UNAVAILABLE;
    std::string name;
    if (equalsNoCase(*environment, "PROD")) {
        name = kProductionCaName;
    } else {
        const std::string key = fillTemplate(kCaKeyTemplate, *environment);
        auto value = readMachineString(key, kCaValueName, kCaNameLimit);
        if (!value) {
            logError(formatText("Registry value %s\\%s not found.", key.c_str(), std::string(kCaValueName).c_str()));
            return CA_NAME_UNAVAILABLE;
        }
        name = *value;
    }
    const auto parts = caNameParts(name);
    if (!parts) {
        logError(formatText("Invalid string assigned to reg entry %s\\%s", std::string(kCaKeyTemplate).c_str(),
                            std::string(kCaValueName).c_str()));
        return CA_NOT_FOUND;
    }
    const auto& [locality, commonName] = *parts;
    auto store = cs::openSystemStore(cs::Location::LocalMachine, "ROOT");
    if (!store) {
        logError(formatText("Error 0x%x returned by CertOpenSystemStore.", 5u));
        return CA_STORE;
    }
    // Both patterns are lowercased, so matching ignores case. The common name counts only when
    // followed by a comma or the end: "CN=Root" does not match "CN=Root CA 2". The locality needs
    // a comma after it, so it must not be the issuer's last attribute.
    const std::string wantedName = lower("CN=" + commonName);
    const std::string wantedLocality = lower("L=" + locality + ",");
    // Only self-issued candidates are examined, and the first one whose issuer text matches both
    // patterns is taken.
    for (const auto& candidate : cs::findByIssuerString(*store, commonName)) {
        if (!cs::isSelfIssued(candidate.der)) continue;
        auto issuerName = cs::encodedIssuer(candidate.der);
        auto text = issuerName ? cs::nameToString(*issuerName, cs::NameFormat::X500) : std::nullopt;
        if (!text) continue;
        logTrace(formatText("Self signed by: %s", text->c_str()));
        const std::string issuer = lower(*text);
        bool nameFound = false;
        for (auto at = issuer.find(wantedName); at != std::string::npos; at = issuer.find(wantedName, at + 1)) {
            const auto after = at + wantedName.size();
            if (after == issuer.size() || issuer[after] == ',') nameFound = true;
        }
        if (!nameFound || issuer.find(wantedLocality) == std::string::npos) continue;
        caCertificate = candidate.der;
        // A certificate found under the production name must also match the pinned SHA-1 digest. A
        // mismatch clears the output and ends the search, without trying other candidates.
        if (name == kProductionCaName) {
            uint8_t digest[SHA_DIGEST_LENGTH];
            SHA1(caCertificate.data(), caCertificate.size(), digest);
            if (Bytes(digest, digest + SHA_DIGEST_LENGTH) != hexBytes(QORDA_EPAYMENT_PRODUCTION_CA_SHA1)) {
                logError("The hash of the validated Velmar CA has not the expected value");
                caCertificate.clear();
                return CA_NOT_FOUND;
            }
        }
        return CA_FOUND;
    }
    return CA_NOT_FOUND;
}

// Returns 0 or a certificate error code. The chain from buildChain must verify; each element is
// then checked from the certificate (index 0) towards its root. Elements with VlmInfo get their
// role from the user type: the last must be 'C' and middle ones 'X'. Status 'R' means revoked. Any
// element without VlmInfo raises the allowed chain length from 2 to 3. Thus a fully VlmInfo chain
// of certificate, 'X' intermediate and 'C' root (count 3) fails with TRUST_E_FAIL.
uint32_t VlmCertVerify(const Bytes& certificate, const Bytes* expectedCaModulus, ossl::Ptr<EVP_PKEY>* importedKey,
                       bool& someWithoutVlmInfo, DecodedCertificate* decoded) {
    someWithoutVlmInfo = false;
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    // An undecodable certificate fails here, before any store or chain work.
    if (!x509) return CRYPT_E_ASN1_BADTAG;
    const auto name = subjectCommonName(certificate);
    if (!name) {
        logError("Failed CertFindRDNAttr");
        return CERT_E_MALFORMED;
    }
    const auto chain = buildChain(certificate);
    if (!chain) return TRUST_E_FAIL;
    if (chain->error != 0) {
        logError(formatText("Error %08lx from CertVerifyCertificateChainPolicy for \"%s\".",
                            static_cast<unsigned long>(chain->error), name->c_str()));
        logError(chain->errorDepth < 0 ? "The whole chain context is in error"
                                       : "The following chain element is in error:");
        logChainDump(*chain, false);
        return chain->error;
    }
    logDetail(formatText("OK from CertVerifyCertificateChainPolicy for \"%s\". psChainCtx :", name->c_str()));
    logChainDump(*chain, true);

    std::size_t limit = 2;
    bool caKeyFound = false;
    bool selfRooted = false;
    const std::size_t count = chain->elements.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes& element = chain->elements[i];
        VlmInfo info;
        const auto vlm = decodeVlmInfo(element, info);
        bool isRoot = false;
        bool isCa = false;
        if (vlm == VlmInfoResult::Absent) {
            someWithoutVlmInfo = true;
            limit = 3;
            isCa = basicConstraintsCa(element);
            isRoot = isCa && selfIssued(element);
        } else {
            // A Malformed extension also ends here, since no owner text is parsed for it.
            const auto owner = vlm == VlmInfoResult::Present ? parseOwnerAlgoParam(info.ownerAlgoParam) : std::nullopt;
            if (!owner) {
                logError("Unable to decode the owner_algo_param member of the VlmInfo extension");
                return CERT_E_MALFORMED;
            }
            if (owner->status == 'R') {
                logError("The certificate has the revoked");
                return CERT_E_REVOKED;
            }
            if (i + 1 == count && owner->userType != 'C') {
                logError("The root certificate has not the 'C' user type");
                return CERT_E_ROLE;
            }
            if (i != 0 && i + 1 != count && owner->userType != 'X') {
                logError("The intermediate certificate has not the 'X' user type");
                return CERT_E_ROLE;
            }
            isRoot = owner->userType == 'C';
            isCa = owner->userType == 'X';
        }
        // Root and CA keys must decode as RSA. When `expectedCaModulus` is given, at least one of
        // them must equal it.
        if (isRoot || isCa) {
            RsaPublicKey key;
            if (const uint32_t error = decodeRsaPublicKey(element, key)) return error;
            if (expectedCaModulus && key.modulus == *expectedCaModulus) caKeyFound = true;
            // A certificate that is itself the root must be alone in its chain, which the length
            // test below enforces.
            if (isRoot && i == 0) selfRooted = true;
        }
    }
    if (expectedCaModulus && !caKeyFound) {
        logError("CA Pk passed to VlmCertVerify not found in verified certificate chain");
        return CERT_E_UNTRUSTEDROOT;
    }
    if (count > limit || (selfRooted && count > 1)) {
        logError("Unexpected intermediate authority in the verified certificate chain");
        return TRUST_E_FAIL;
    }
    // `decoded` is written only when every check passed, and all at once. Issuer and subject texts
    // are cut to 2048 characters, and the version is OpenSSL's zero-based value plus one.
    if (decoded) {
        DecodedCertificate d;
        d.version = X509_get_version(x509.get()) + 1;
        d.serial = serialHex(certificate);
        d.notBefore = validityText(certificate, false);
        d.notAfter = validityText(certificate, true);
        if (decodeVlmInfo(certificate, d.vlmInfo) == VlmInfoResult::Present)
            if (auto owner = parseOwnerAlgoParam(d.vlmInfo.ownerAlgoParam)) d.owner = *owner;
        if (const uint32_t error = decodeRsaPublicKey(certificate, d.publicKey)) return error;
        auto issuerName = cs::encodedIssuer(certificate);
        auto subjectName = cs::encodedSubject(certificate);
        d.issuer = issuerName ? cs::nameToString(*issuerName, cs::NameFormat::X500).value_or("") : "";
        d.subject = subjectName ? cs::nameToString(*subjectName, cs::NameFormat::X500).value_or("") : "";
        for (std::string* text : {&d.issuer, &d.subject})
            if (text->size() > kCaNameLimit) text->resize(kCaNameLimit);
        d.issuerCommonName = issuerCommonName(certificate).value_or("");
        d.subjectCommonName = *name;
        *decoded = std::move(d);
    }
    // X509_get_pubkey returns a new reference, which the caller's Ptr now owns and frees.
    if (importedKey) importedKey->reset(X509_get_pubkey(x509.get()));
    return 0;
}

// `evaluated` stays false when the sub-OID setting is missing or non-numeric, or when the policies
// cannot be decoded. Outside PROD the digits are inserted after the base: environment "Test" with
// SignerSubOID "3" accepts 2.16.56.1.9.3.45.1.6 and the two others. An absent extension gives
// evaluated true but matched false.
PolicyCheck checkServerPolicy(const Bytes& serverCertificate) {
    PolicyCheck check;
    const std::string environment = readEnvironmentOr("Prod");
    std::string suffix;
    if (!equalsNoCase(environment, "PROD")) {
        const std::string key = std::string(kControlKey) + "\\" + environment;
        auto digits = readMachineString(key, "SignerSubOID", 128);
        if (!digits) {
            logError(formatText("Failed to retrieve the %s\\SignerSubOID registry setting", key.c_str()));
            return check;
        }
        if (digits->empty() ||
            !std::all_of(digits->begin(), digits->end(), [](char c) { return c >= '0' && c <= '9'; })) {
            logError("The string assigned to SignerSubOID is not numeric");
            return check;
        }
        suffix = "." + *digits;
    }
    const std::string accepted[] = {"2.16.56.1.9" + suffix + ".45.1.6", "2.16.56.1.9" + suffix + ".45.1.7",
                                    "2.16.56.1.9" + suffix + ".45.2.2"};
    bool failed = false;
    const auto policies = certificatePolicies(serverCertificate, failed);
    if (failed) {
        logFailedCall("CryptDecodeObjectEx(X509_CERT_POLICIES)", CRYPT_E_ASN1_BADTAG);
        return check;
    }
    check.evaluated = true;
    if (!policies) {
        logControl("Extension CertificatePolicies not found in server certificate");
        return check;
    }
    for (const auto& id : *policies)
        for (const auto& wanted : accepted)
            if (id == wanted) check.matched = true;
    return check;
}

namespace {

// Hashes with SHA-1 the bytes from offset 32 up to trailerOffset, then the first 32 bytes last, so
// the head is verified after the body. trailerOffset must be at least 32.
int verifyMessageSignature(const EPaymentMessage& message, EVP_PKEY* serverKey) {
    ossl::Ptr<EVP_MD_CTX> digest(EVP_MD_CTX_new());
    // Any setup or hashing failure is reported as TOLV_E_INTERNAL. Only a signature that does not
    // match gives TOLV_E_SERVER_SIGNATURE.
    if (!digest || EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha1(), nullptr, serverKey) != 1 ||
        EVP_DigestVerifyUpdate(digest.get(), message.message.data() + 32, message.trailerOffset - 32) != 1 ||
        EVP_DigestVerifyUpdate(digest.get(), message.message.data(), 32) != 1) {
        logFailedCall("CryptHashData", NTE_FAIL);
        return TOLV_E_INTERNAL;
    }
    // The stored signature bytes are reversed, because they are kept in the opposite byte order to
    // what EVP_DigestVerifyFinal takes.
    Bytes signature(message.serverSignature.rbegin(), message.serverSignature.rend());
    if (EVP_DigestVerifyFinal(digest.get(), signature.data(), signature.size()) != 1) {
        logFailedCall("CryptVerifySignature", NTE_BAD_SIGNATURE);
        return TOLV_E_SERVER_SIGNATURE;
    }
    return TOLV_OK;
}

}  // namespace

// Fills `out` and returns TOLV_OK only when the CA, server certificate, policy, signature and OCSP
// stages all pass, in that order. `out.serverSerial` is set only at the very end.
int verifyServer(const EPaymentMessage& message, ServerVerification& out) {
    Bytes ca;
    const int found = findPlatformCA(ca);
    if (found != CA_FOUND) {
        if (found == CA_NOT_FOUND) logError("CA certificate not found in the local store");
        return TOLV_E_CA_CERT;
    }
    bool caWithoutVlmInfo = false;
    DecodedCertificate caDecoded;
    uint32_t error = VlmCertVerify(ca, nullptr, nullptr, caWithoutVlmInfo, &caDecoded);
    // The CA must verify on its own, and every element of its chain must carry VlmInfo.
    if (error != 0 || caWithoutVlmInfo) {
        logFailedCall("VlmCertVerify(CA certif)", error);
        return TOLV_E_CA_CERT;
    }
    const Bytes server(message.serverCertificate.begin(), message.serverCertificate.end());
    ossl::Ptr<EVP_PKEY> serverKey;
    bool serverWithoutVlmInfo = false;
    DecodedCertificate serverDecoded;
    error = VlmCertVerify(server, &caDecoded.publicKey.modulus, &serverKey, serverWithoutVlmInfo, &serverDecoded);
    // Only a server chain lacking the installed CA's modulus shows the error page. Other
    // verification failures just log.
    if (error == CERT_E_UNTRUSTEDROOT) {
        showErrorPage(kWrongCaPage);
        logError("The CA in the server certificate is not the installed Velmar CA");
        return TOLV_E_SERVER_CERT;
    }
    if (error != 0 || !serverKey) {
        logError("The certificate in the epayment message could not be verified");
        return TOLV_E_SERVER_CERT;
    }
    VlmInfo info;
    // A server certificate with VlmInfo and user type 'B' or 'D' skips the policy check. Any other
    // certificate must carry one of the accepted policies.
    const bool policyFree = decodeVlmInfo(server, info) == VlmInfoResult::Present &&
                            (serverDecoded.owner.userType == 'B' || serverDecoded.owner.userType == 'D');
    if (!policyFree) {
        const PolicyCheck policy = checkServerPolicy(server);
        if (!policy.evaluated || !policy.matched) return TOLV_E_SERVER_POLICY;
    }
    if (const int code = verifyMessageSignature(message, serverKey.get())) return code;

    out.ocspConfirmed = false;
    if (!ocspEnabled()) {
        logTrace("Skipped the call to ocsp_one");
    } else {
        int result = 0;
        {
            // The lock lets only one thread at a time run ocsp_one. The result is examined after
            // the lock is released.
            std::lock_guard lock(ocspLock());
            result = ocsp_one(server, ca, defaultOcspTransport);
        }
        if (result == OCSP_GOOD) {
            logTrace("Succeeded call to the OCSP");
            out.ocspConfirmed = true;
        } else {
            logFailedCall("ocsp_one", static_cast<unsigned long>(static_cast<uint32_t>(result)));
            if (result == OCSP_REVOKED) return TOLV_E_OCSP_REVOKED;
            // A responder that asks to retry or cannot be reached gives TOLV_E_OCSP_UNREACHABLE.
            // Any other non-good answer, apart from revoked, gives TOLV_E_OCSP_FAILED.
            if (result == OCSP_E_TRY_LATER || result == OCSP_E_TRANSPORT) return TOLV_E_OCSP_UNREACHABLE;
            return TOLV_E_OCSP_FAILED;
        }
    }
    out.serverSerial = serverDecoded.serial;
    return TOLV_OK;
}

}  // namespace epayment

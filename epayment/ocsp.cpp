/*
 * Checks a certificate's revocation status with OCSP. ocsp_one builds a request for the target and
 * issuer pair with a random nonce. It sends the request through a transport to the responder
 * address in the certificate's authority-information-access extension, then passes the answer to
 * checkOcspResponse. defaultOcspTransport falls back to the configured URI when the certificate
 * names none, times the round trip into ExternalTimes::ocsp, and posts with ht_post, a libcurl
 * request bounded in size and time. Results are OCSP_GOOD, OCSP_REVOKED or OCSP_UNKNOWN, or an
 * error code naming the first check that failed.
 */
#include "epayment/ocsp.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include <curl/curl.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "epayment/error_pages.h"
#include "epayment/external_times.h"
#include "epayment/ossl.h"

namespace epayment {

namespace {

// Upper bound on the nonce; the random branch of the callback shrinks larger requests to this.
constexpr std::size_t kNonceLength = 32;
constexpr std::size_t kUriLimit = 512;
constexpr std::size_t kHostLimit = 1024;
constexpr std::size_t kPathLimit = 512;
constexpr std::size_t kContentTypeLimit = 128;
// A responder answer is a few kilobytes; anything announcing more is refused before reading.
constexpr long kResponseLimit = 1 << 20;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns the first access description that has the OCSP method and a URI location. If the
// extension is absent or nothing matches, it returns an empty string, and defaultOcspTransport
// then uses the configured URI.
std::string responderAddress(X509* target) {
    ossl::Ptr<AUTHORITY_INFO_ACCESS> access(
        static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(target, NID_info_access, nullptr, nullptr)));
    if (!access) return {};
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
        const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access.get(), i);
        if (OBJ_obj2nid(description->method) == NID_ad_OCSP && description->location->type == GEN_URI) {
            const ASN1_IA5STRING* uri = description->location->d.uniformResourceIdentifier;
            // An ASN.1 string is not NUL-terminated, so its explicit length is used.
            return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                               static_cast<std::size_t>(ASN1_STRING_length(uri)));
        }
    }
    return {};
}

// Shared with collect through CURLOPT_WRITEDATA; it lives on ht_post's stack for the duration of
// the transfer.
struct Download {
    Bytes body;
    long limit = 0;
    bool overflow = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const std::size_t length = size * count;
    // Returning fewer bytes than offered makes libcurl abort with a write error, so
    // curl_easy_perform fails. With the limit at 1048576, a body of 1048000 and a chunk of 1000
    // overflow.
    if (download->body.size() + length > static_cast<std::size_t>(download->limit)) {
        download->overflow = true;
        return 0;
    }
    download->body.insert(download->body.end(), data, data + length);
    return length;
}

}  // namespace

int Ocsp_crypto_callback(OcspCryptoOp op, const uint8_t* in, std::size_t inLength, uint8_t* out,
                         std::size_t& outLength) {
    switch (op) {
    case OcspCryptoOp::Sha1:
        // out must hold SHA_DIGEST_LENGTH (20) bytes; outLength reports that count.
        SHA1(in, inLength, out);
        outLength = SHA_DIGEST_LENGTH;
        return 0;
    case OcspCryptoOp::Random: {
        // The caller passes its buffer size in outLength and gets back the count written: 256 in
        // gives 32 out, and under 16 is refused.
        if (outLength < 16) return -1;
        outLength = std::min<std::size_t>(outLength, kNonceLength);
        // Seeded with the clocks, then filled by the generator.
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto now = std::time(nullptr);
        // The first 8 bytes take the steady clock ticks, and the following bytes the time_t.
        // Because outLength is at least 16, out + 8 and outLength - 8 stay in range.
        std::memset(out, 0, outLength);
        std::memcpy(out, &ticks, std::min(sizeof ticks, outLength));
        std::memcpy(out + 8, &now, std::min(sizeof now, outLength - 8));
        // RAND_add with an entropy estimate of 0 mixes the bytes in without crediting them.
        // RAND_bytes then overwrites the whole buffer.
        RAND_add(out, static_cast<int>(outLength), 0);
        return RAND_bytes(out, static_cast<int>(outLength)) == 1 ? 0 : -1;
    }
    default: logError("Unexpected call to Ocsp_crypto_callback"); return -1;
    }
}

// Checks in this order and returns at the first failure: decoding, the response status, the basic
// form, and the responder certificate. That certificate is the first one in the response and must
// carry the OCSP signing extended usage. Then come the signature over the response data, whether
// the responder was issued by `issuer` (name and signature), the responder's validity at the
// current time, the nonce, and finally the status entry for the target.
int checkOcspResponse(const Bytes& responseDer, const Bytes& requestDer, const Bytes& targetDer,
                      const Bytes& issuerDer) {
    auto target = ossl::certificate(targetDer);
    auto issuer = ossl::certificate(issuerDer);
    if (!target || !issuer) return OCSP_E_REQUEST;
    const unsigned char* p = requestDer.data();
    ossl::Ptr<OCSP_REQUEST> request(d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(requestDer.size())));
    p = responseDer.data();
    ossl::Ptr<OCSP_RESPONSE> response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(responseDer.size())));
    // Both are decoded before either is tested, so a bad request is reported ahead of a bad
    // response.
    if (!request) return OCSP_E_REQUEST;
    if (!response) return OCSP_E_DECODE;

    const int status = OCSP_response_status(response.get());
    if (status == OCSP_RESPONSE_STATUS_TRYLATER) return OCSP_E_TRY_LATER;
    if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) return OCSP_E_STATUS;
    ossl::Ptr<OCSP_BASICRESP> basic(OCSP_response_get1_basic(response.get()));
    if (!basic) return OCSP_E_NOT_BASIC;

    const STACK_OF(X509)* certs = OCSP_resp_get0_certs(basic.get());
    if (!certs || sk_X509_num(certs) < 1) return OCSP_E_NO_RESPONDER_CERT;
    X509* responder = sk_X509_value(certs, 0);
    // A responder with no extended key usage extension at all is rejected, like one whose usage
    // lacks OCSP signing.
    if ((X509_get_extension_flags(responder) & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(responder) & XKU_OCSP_SIGN) == 0)
        return OCSP_E_RESPONDER_USAGE;
    EVP_PKEY* responderKey = X509_get0_pubkey(responder);
    if (!responderKey ||
        ASN1_item_verify(ASN1_ITEM_rptr(OCSP_RESPDATA), const_cast<X509_ALGOR*>(OCSP_resp_get0_tbs_sigalg(basic.get())),
                         const_cast<ASN1_BIT_STRING*>(OCSP_resp_get0_signature(basic.get())),
                         const_cast<OCSP_RESPDATA*>(OCSP_resp_get0_respdata(basic.get())), responderKey) != 1)
        return OCSP_E_RESPONSE_SIGNATURE;
    if (X509_NAME_cmp(X509_get_issuer_name(responder), X509_get_subject_name(issuer.get())) != 0 ||
        X509_verify(responder, X509_get0_pubkey(issuer.get())) != 1)
        return OCSP_E_RESPONDER_ISSUER;
    // X509_cmp_current_time returns 0 on error, so an unreadable date is rejected as well as a
    // responder not yet valid or expired.
    if (X509_cmp_current_time(X509_get0_notBefore(responder)) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(responder)) <= 0)
        return OCSP_E_RESPONDER_TIME;
    // Only a value of 1 passes: both nonces present and equal. A response without a nonce is
    // rejected.
    if (OCSP_check_nonce(request.get(), basic.get()) != 1) return OCSP_E_NONCE;

    // Built with SHA-1 exactly as ocsp_one builds it, so it matches the request's entry.
    ossl::Ptr<OCSP_CERTID> id(OCSP_cert_to_id(EVP_sha1(), target.get(), issuer.get()));
    int certStatus = 0;
    int reason = 0;
    if (!id || OCSP_resp_find_status(basic.get(), id.get(), &certStatus, &reason, nullptr, nullptr, nullptr) != 1)
        return OCSP_E_NO_STATUS;
    switch (certStatus) {
    case V_OCSP_CERTSTATUS_GOOD: return OCSP_GOOD;
    case V_OCSP_CERTSTATUS_REVOKED: return OCSP_REVOKED;
    // Any status other than good or revoked maps to OCSP_UNKNOWN.
    default: return OCSP_UNKNOWN;
    }
}

int ocsp_one(const Bytes& targetDer, const Bytes& issuerDer, const OcspTransport& transport) {
    auto target = ossl::certificate(targetDer);
    auto issuer = ossl::certificate(issuerDer);
    if (!target || !issuer) return OCSP_E_REQUEST;
    ossl::Ptr<OCSP_REQUEST> request(OCSP_REQUEST_new());
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), target.get(), issuer.get());
    // OCSP_request_add0_id takes ownership of `id` only when it succeeds, so `id` is freed by hand
    // on each earlier exit.
    if (!request || !id) {
        OCSP_CERTID_free(id);
        return OCSP_E_REQUEST;
    }
    if (!OCSP_request_add0_id(request.get(), id)) {
        OCSP_CERTID_free(id);
        return OCSP_E_REQUEST;
    }
    // The buffer size is passed as the request; the callback writes back 32, so a 32-byte nonce
    // goes into the request.
    uint8_t nonce[256];
    std::size_t nonceLength = sizeof nonce;
    if (Ocsp_crypto_callback(OcspCryptoOp::Random, nullptr, 0, nonce, nonceLength) != 0 ||
        OCSP_request_add1_nonce(request.get(), nonce, static_cast<int>(nonceLength)) != 1)
        return OCSP_E_REQUEST;
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_REQUEST(request.get(), &der);
    if (length <= 0) return OCSP_E_REQUEST;
    // i2d allocated `der`; it is copied and then freed with OpenSSL's allocator.
    const Bytes requestDer(der, der + length);
    OPENSSL_free(der);

    Bytes response;
    if (transport(responderAddress(target.get()), requestDer, response) != 0) return OCSP_E_TRANSPORT;
    // The request DER is passed on so that the nonce in the answer can be compared with the one
    // sent.
    return checkOcspResponse(response, requestDer, targetDer, issuerDer);
}

int defaultOcspTransport(const std::string& certificateUrl, const Bytes& request, Bytes& response) {
    std::string url = certificateUrl;
    // The configured URI is read only when the certificate names no responder.
    if (url.empty() && GCGetRegString(kOcspKeyTemplate, "URI", url, kUriLimit) != 0) {
        logFailedCall("GCGetRegString", 1);
        return OCSP_E_TRANSPORT;
    }
    int posted = 0;
    {
        // The timer's scope covers only the post, so it measures the network round trip alone.
        ExternalTimer timer(&ExternalTimes::ocsp);
        posted = ht_post(url, "application/ocsp-request", "application/ocsp-response", request, response);
    }
    if (posted != 0) {
        logFailedCall("ht_post", static_cast<unsigned long>(-1));
        // A transport failure also opens the CommErr page before returning.
        showErrorPage(kCommErrPage);
        return OCSP_E_TRANSPORT;
    }
    return 0;
}

int ht_post(std::string_view url, std::string_view requestType, std::string_view responseType, const Bytes& body,
            Bytes& response) {
    const bool secure = lower(std::string(url.substr(0, 6))) == "https:";
    int port = secure ? 443 : 80;
    std::string_view rest = url;
    // Without "//", the whole address is taken as host and path.
    if (const auto slashes = rest.find("//"); slashes != std::string_view::npos) rest = rest.substr(slashes + 2);
    std::string host(rest.substr(0, rest.find('/')));
    std::string path = rest.find('/') == std::string_view::npos ? "/" : std::string(rest.substr(rest.find('/')));
    if (const auto colon = host.find(':'); colon != std::string::npos) {
        port = std::atoi(host.c_str() + colon + 1);
        host.resize(colon);
    }
    if (host.empty() || host.size() > kHostLimit || path.size() > kPathLimit ||
        requestType.size() > kContentTypeLimit || responseType.size() > kContentTypeLimit || port <= 0 ||
        port > 65535) {
        logFailedCall("InternetConnect", 87);
        return -1;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        logFailedCall("InternetOpen", 8);
        return -1;
    }
    // The address is rebuilt from the parsed parts, so the length limits checked above apply to
    // what libcurl receives.
    const std::string target = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + std::string(requestType)).c_str());
    headers = curl_slist_append(headers, ("Accept: " + std::string(responseType)).c_str());
    // An empty "Expect:" removes the 100-continue header that libcurl would otherwise add to a
    // POST body.
    headers = curl_slist_append(headers, "Expect:");
    Download download;
    download.limit = kResponseLimit;
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velmar Tolv ActiveX");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS; `body` outlives the transfer because curl_easy_perform
    // blocks until it ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, kResponseLimit);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    // Keeps libcurl's timeouts from using signals, which is required when other threads are
    // running.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode sent = curl_easy_perform(curl);
    int result = -1;
    if (sent != CURLE_OK) {
        logFailedCall("HttpSendRequest", static_cast<unsigned long>(12029));
    } else {
        char* type = nullptr;
        curl_off_t announced = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // The type must equal responseType in full, ignoring case, so a type with parameters such
        // as a charset is refused. An empty responseType skips this check.
        if (!responseType.empty() && (!type || lower(type) != lower(std::string(responseType)))) {
            logFailedCall("HttpQueryInfo", 12150);
        } else if (announced <= 0 || static_cast<std::size_t>(announced) != download.body.size()) {
            logFailedCall("HttpQueryInfo", 12150);
        } else {
            response = std::move(download.body);
            result = 0;
        }
    }
    // Both are released on every path after curl_easy_init succeeded.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace epayment

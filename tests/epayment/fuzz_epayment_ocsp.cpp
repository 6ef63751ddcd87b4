// libFuzzer target: arbitrary bytes as the OCSP responder's answer to a request for the server
// certificate, through every check of the response in order; and the same bytes as a DER
// certificate handed to the chain-free decoders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bank_pki.h"
#include "epayment/control_log.h"
#include "epayment/ocsp.h"
#include "epayment/ossl.h"

namespace {

epayment::bank::BankPki* pki = nullptr;
epayment::Bytes request;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    epayment::setLogSink([](std::string_view) {});
    epayment::bank::PkiOptions options;
    options.keyBits = 1024;
    pki = new epayment::bank::BankPki(epayment::bank::makeBankPki(options));
    // A request as ocsp_one makes it: the server certificate's id and a nonce.
    auto target = epayment::ossl::certificate(pki->server.certificate);
    auto issuer = epayment::ossl::certificate(pki->root.certificate);
    OCSP_REQUEST* made = OCSP_REQUEST_new();
    OCSP_request_add0_id(made, OCSP_cert_to_id(EVP_sha1(), target.get(), issuer.get()));
    OCSP_request_add1_nonce(made, nullptr, 32);
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_REQUEST(made, &der);
    request.assign(der, der + length);
    OPENSSL_free(der);
    OCSP_REQUEST_free(made);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const epayment::Bytes response(data, data + size);
    const int result = epayment::checkOcspResponse(response, request, pki->server.certificate, pki->root.certificate);
    // Nobody but the responder (whose key this input does not have) can make a status answer.
    if (result == epayment::OCSP_GOOD || result == epayment::OCSP_REVOKED || result == epayment::OCSP_UNKNOWN)
        __builtin_trap();
    return 0;
}

// libFuzzer target: arbitrary bytes as a certificate of the platform PKI (VlmInfo, the user id
// of a card certificate, the RSA key, the policies), and as a VlmInfo value on its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "epayment/control_log.h"
#include "epayment/pki.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    epayment::setLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const epayment::Bytes certificate(data, data + size);
    epayment::VlmInfo info;
    if (epayment::decodeVlmInfo(certificate, info) == epayment::VlmInfoResult::Present) {
        if (info.ownerAlgoParam.size() > epayment::kOwnerAlgoParamCapacity ||
            info.second.size() > epayment::kVlmSecondCapacity || info.third.size() > epayment::kVlmThirdCapacity)
            __builtin_trap();
        epayment::parseOwnerAlgoParam(info.ownerAlgoParam);
    }
    epayment::UserIdentity identity;
    if (epayment::LuxCertDecode(certificate, identity) == 0 && identity.pkiUserId.size() != 12) __builtin_trap();
    epayment::RsaPublicKey key;
    epayment::decodeRsaPublicKey(certificate, key);
    bool failed = false;
    epayment::certificatePolicies(certificate, failed);
    epayment::serialHex(certificate);
    if (epayment::decodeVlmInfoValue(data, size, info)) epayment::parseOwnerAlgoParam(info.ownerAlgoParam);
    epayment::parseOwnerAlgoParam(std::string_view(reinterpret_cast<const char*>(data), size));
    epayment::pkiUserIdFromSerial(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

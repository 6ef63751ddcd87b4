// Exported operations: each sends its function code with its inputs and output flags, in
// the order of its arguments. The variants without _r use the process-wide context.
#include "call.h"
#include "context.h"

using namespace zephost;

extern "C" {

// DES encryption and decryption.
int32_t ZepDecDesStr_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                       const unsigned char* iv8, ZepBlob* result, unsigned char* chain25) {
    // Code 1. Inputs go in argument order, and iv8 is sent as 8 fixed bytes. With the default
    // rule, outputs are stored only on status 0: the result blob, then up to 25 chain bytes.
    return callHost(c, 1, {textIn(keyName), blobIn(keyData), numberIn(mode), blobIn(data), fixedIn(iv8, 8)},
                    {blobOut(result), bytesOut(chain25, 25)});
}
// Uses the process-wide context from ZepConnect; it is null before ZepConnect and after
// ZepDisconnect. The other variants without _r follow the same pattern.
int32_t ZepDecDesStr(const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                     const unsigned char* iv8, ZepBlob* result, unsigned char* chain25) {
    return ZepDecDesStr_r(processContext(), keyName, keyData, mode, data, iv8, result, chain25);
}

int32_t ZepDecNxtStr_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                       const unsigned char* chain25In, ZepBlob* result, unsigned char* chain25) {
    // Code 2 is the same as code 1, except that the chain passed in is 25 bytes instead of an
    // 8-byte iv. This lets the chain25 output of one call become chain25In of the next.
    return callHost(c, 2, {textIn(keyName), blobIn(keyData), numberIn(mode), blobIn(data), fixedIn(chain25In, 25)},
                    {blobOut(result), bytesOut(chain25, 25)});
}
int32_t ZepDecNxtStr(const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                     const unsigned char* chain25In, ZepBlob* result, unsigned char* chain25) {
    return ZepDecNxtStr_r(processContext(), keyName, keyData, mode, data, chain25In, result, chain25);
}

int32_t ZepEncDesStr_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                       const unsigned char* iv8, ZepBlob* result, unsigned char* chain25) {
    // Code 3 has the same layout as code 1.
    return callHost(c, 3, {textIn(keyName), blobIn(keyData), numberIn(mode), blobIn(data), fixedIn(iv8, 8)},
                    {blobOut(result), bytesOut(chain25, 25)});
}
int32_t ZepEncDesStr(const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                     const unsigned char* iv8, ZepBlob* result, unsigned char* chain25) {
    return ZepEncDesStr_r(processContext(), keyName, keyData, mode, data, iv8, result, chain25);
}

int32_t ZepEncDest_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, const char* destName,
                     const ZepBlob* destData, const ZepBlob* data, ZepBlob* result, ZepTextPair* info) {
    // Code 4. On status 0 both result and info are filled. On status 11 only info, the last
    // output, is filled, and result is stepped over.
    return callHost(c, 4, {textIn(keyName), blobIn(keyData), textIn(destName), blobIn(destData), blobIn(data)},
                    {blobOut(result), textPairOut(info)}, OutputRule::TextPairAlsoOn11);
}
int32_t ZepEncDest(const char* keyName, const ZepBlob* keyData, const char* destName, const ZepBlob* destData,
                   const ZepBlob* data, ZepBlob* result, ZepTextPair* info) {
    return ZepEncDest_r(processContext(), keyName, keyData, destName, destData, data, result, info);
}

int32_t ZepEncNxtStr_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                       const unsigned char* chain25In, ZepBlob* result, unsigned char* chain25) {
    // Code 5 has the same layout as code 2, continuing from the 25-byte chain of an earlier call.
    return callHost(c, 5, {textIn(keyName), blobIn(keyData), numberIn(mode), blobIn(data), fixedIn(chain25In, 25)},
                    {blobOut(result), bytesOut(chain25, 25)});
}
int32_t ZepEncNxtStr(const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                     const unsigned char* chain25In, ZepBlob* result, unsigned char* chain25) {
    return ZepEncNxtStr_r(processContext(), keyName, keyData, mode, data, chain25In, result, chain25);
}

int32_t ZepEncDestEx_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, const char* destName,
                       const ZepBlob* destData, const ZepBlob* data, int32_t option, ZepBlob* result,
                       ZepTextPair* info) {
    // Code 25 is code 4 with option appended as a final number input. Like every number input,
    // only its low 16 bits are sent.
    return callHost(
        c, 25, {textIn(keyName), blobIn(keyData), textIn(destName), blobIn(destData), blobIn(data), numberIn(option)},
        {blobOut(result), textPairOut(info)}, OutputRule::TextPairAlsoOn11);
}
int32_t ZepEncDestEx(const char* keyName, const ZepBlob* keyData, const char* destName, const ZepBlob* destData,
                     const ZepBlob* data, int32_t option, ZepBlob* result, ZepTextPair* info) {
    return ZepEncDestEx_r(processContext(), keyName, keyData, destName, destData, data, option, result, info);
}

int32_t ZepDecNxtStrEx_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                         const unsigned char* chain25In, int32_t option, ZepBlob* result, unsigned char* chain25) {
    // Code 27 is code 2 with option appended last.
    return callHost(
        c, 27,
        {textIn(keyName), blobIn(keyData), numberIn(mode), blobIn(data), fixedIn(chain25In, 25), numberIn(option)},
        {blobOut(result), bytesOut(chain25, 25)});
}
int32_t ZepDecNxtStrEx(const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                       const unsigned char* chain25In, int32_t option, ZepBlob* result, unsigned char* chain25) {
    return ZepDecNxtStrEx_r(processContext(), keyName, keyData, mode, data, chain25In, option, result, chain25);
}

int32_t ZepDecDesStrEx_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                         const unsigned char* iv8, int32_t option, ZepBlob* result, unsigned char* chain25) {
    // Code 29 is code 1 with option appended last.
    return callHost(c, 29,
                    {textIn(keyName), blobIn(keyData), numberIn(mode), blobIn(data), fixedIn(iv8, 8), numberIn(option)},
                    {blobOut(result), bytesOut(chain25, 25)});
}
int32_t ZepDecDesStrEx(const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
                       const unsigned char* iv8, int32_t option, ZepBlob* result, unsigned char* chain25) {
    return ZepDecDesStrEx_r(processContext(), keyName, keyData, mode, data, iv8, option, result, chain25);
}

// DES keys.
int32_t ZepGenDesKey_r(ZepContext* c, const char* keyName, const char* keyClass, const ZepBlob* keyData,
                       const ZepBlob* params, int32_t mode, ZepBlob* key, ZepBlob* check, ZepTextPair* info) {
    // Code 8. Both key and check are fresh blobs. Because info is the last output, it alone is
    // filled on status 11.
    return callHost(c, 8, {textIn(keyName), textIn(keyClass), blobIn(keyData), blobIn(params), numberIn(mode)},
                    {blobOut(key), blobOut(check), textPairOut(info)}, OutputRule::TextPairAlsoOn11);
}
int32_t ZepGenDesKey(const char* keyName, const char* keyClass, const ZepBlob* keyData, const ZepBlob* params,
                     int32_t mode, ZepBlob* key, ZepBlob* check, ZepTextPair* info) {
    return ZepGenDesKey_r(processContext(), keyName, keyClass, keyData, params, mode, key, check, info);
}

int32_t ZepGetDesKey_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, unsigned char* key16,
                       uint16_t* keyType) {
    // Code 20. Up to 16 key bytes are copied, then the key type as a u16. A null key16 or keyType
    // skips that field.
    return callHost(c, 20, {textIn(keyName), blobIn(keyData)}, {bytesOut(key16, 16), numberOut(keyType)});
}
int32_t ZepGetDesKey(const char* keyName, const ZepBlob* keyData, unsigned char* key16, uint16_t* keyType) {
    return ZepGetDesKey_r(processContext(), keyName, keyData, key16, keyType);
}

int32_t ZepGetDesKeyEx_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, int32_t option,
                         unsigned char* key16, uint16_t* keyType) {
    // Code 28 is code 20 with option appended last.
    return callHost(c, 28, {textIn(keyName), blobIn(keyData), numberIn(option)},
                    {bytesOut(key16, 16), numberOut(keyType)});
}
int32_t ZepGetDesKeyEx(const char* keyName, const ZepBlob* keyData, int32_t option, unsigned char* key16,
                       uint16_t* keyType) {
    return ZepGetDesKeyEx_r(processContext(), keyName, keyData, option, key16, keyType);
}

// Filtering.
int32_t ZepFiltStr_r(ZepContext* c, int32_t mode, int32_t algorithm, int32_t option, const ZepBlob* data,
                     ZepBlob* result, ZepBlob* state) {
    // Code 6 takes three numbers and the data. It returns the filtered result and a state blob to
    // pass to ZepFiltNxtStr.
    return callHost(c, 6, {numberIn(mode), numberIn(algorithm), numberIn(option), blobIn(data)},
                    {blobOut(result), blobOut(state)});
}
int32_t ZepFiltStr(int32_t mode, int32_t algorithm, int32_t option, const ZepBlob* data, ZepBlob* result,
                   ZepBlob* state) {
    return ZepFiltStr_r(processContext(), mode, algorithm, option, data, result, state);
}

int32_t ZepFiltNxtStr_r(ZepContext* c, int32_t mode, const ZepBlob* state, const ZepBlob* data, ZepBlob* result,
                        ZepBlob* nextState) {
    // Code 7. nextState is a reused blob: its existing data is reallocated or freed. So
    // nextState->data must be null or heap memory, such as a blob this library returned. An
    // allocation failure keeps the old memory in place.
    return callHost(c, 7, {numberIn(mode), blobIn(state), blobIn(data)}, {blobOut(result), reusedBlobOut(nextState)});
}
int32_t ZepFiltNxtStr(int32_t mode, const ZepBlob* state, const ZepBlob* data, ZepBlob* result, ZepBlob* nextState) {
    return ZepFiltNxtStr_r(processContext(), mode, state, data, result, nextState);
}

// Hashing.
int32_t ZepHashStr_r(ZepContext* c, int32_t mode, int32_t algorithm, const ZepBlob* data, ZepBlob* hash) {
    // Code 10. hash receives a newly allocated blob, and its previous data pointer is overwritten,
    // not freed.
    return callHost(c, 10, {numberIn(mode), numberIn(algorithm), blobIn(data)}, {blobOut(hash)});
}
int32_t ZepHashStr(int32_t mode, int32_t algorithm, const ZepBlob* data, ZepBlob* hash) {
    return ZepHashStr_r(processContext(), mode, algorithm, data, hash);
}

int32_t ZepHashNxtStr_r(ZepContext* c, int32_t mode, const ZepBlob* state, const ZepBlob* data, ZepBlob* hashState) {
    // Code 11. hashState is reused in the same way as nextState of code 7, so it may be the same
    // blob passed as state.
    return callHost(c, 11, {numberIn(mode), blobIn(state), blobIn(data)}, {reusedBlobOut(hashState)});
}
int32_t ZepHashNxtStr(int32_t mode, const ZepBlob* state, const ZepBlob* data, ZepBlob* hashState) {
    return ZepHashNxtStr_r(processContext(), mode, state, data, hashState);
}

// RSA, signatures, certificates.
int32_t ZepRsaEStr_r(ZepContext* c, const char* keyName, const ZepBlob* keyData, const ZepBlob* params, int32_t mode,
                     const ZepBlob* data, ZepBlob* result, uint16_t* resultType, ZepTextPair* info) {
    // Code 14. The outputs are result, a u16 result type and info. On status 11 only info is
    // filled.
    return callHost(c, 14, {textIn(keyName), blobIn(keyData), blobIn(params), numberIn(mode), blobIn(data)},
                    {blobOut(result), numberOut(resultType), textPairOut(info)}, OutputRule::TextPairAlsoOn11);
}
int32_t ZepRsaEStr(const char* keyName, const ZepBlob* keyData, const ZepBlob* params, int32_t mode,
                   const ZepBlob* data, ZepBlob* result, uint16_t* resultType, ZepTextPair* info) {
    return ZepRsaEStr_r(processContext(), keyName, keyData, params, mode, data, result, resultType, info);
}

int32_t ZepRsaDStr_r(ZepContext* c, const char* keyName, int32_t mode, const ZepBlob* data, ZepBlob* result) {
    // Code 13 takes the key name, mode and data, and returns one blob on status 0.
    return callHost(c, 13, {textIn(keyName), numberIn(mode), blobIn(data)}, {blobOut(result)});
}
int32_t ZepRsaDStr(const char* keyName, int32_t mode, const ZepBlob* data, ZepBlob* result) {
    return ZepRsaDStr_r(processContext(), keyName, mode, data, result);
}

int32_t ZepSignStr_r(ZepContext* c, int32_t mode, const char* keyName, const ZepBlob* data, ZepBlob* signature) {
    // Code 16. The argument order puts mode before keyName, and the inputs follow that order.
    return callHost(c, 16, {numberIn(mode), textIn(keyName), blobIn(data)}, {blobOut(signature)});
}
int32_t ZepSignStr(int32_t mode, const char* keyName, const ZepBlob* data, ZepBlob* signature) {
    return ZepSignStr_r(processContext(), mode, keyName, data, signature);
}

int32_t ZepVeriStr_r(ZepContext* c, int32_t mode, int32_t algorithm, const char* keyName, const ZepBlob* certificate,
                     const ZepBlob* data, const ZepBlob* signature, const ZepBlob* params, ZepTextPair* info) {
    // Code 18 sends seven inputs. Its single text pair output is filled on status 0 and on status
    // 11.
    return callHost(c, 18,
                    {numberIn(mode), numberIn(algorithm), textIn(keyName), blobIn(certificate), blobIn(data),
                     blobIn(signature), blobIn(params)},
                    {textPairOut(info)}, OutputRule::SuccessOr11);
}
int32_t ZepVeriStr(int32_t mode, int32_t algorithm, const char* keyName, const ZepBlob* certificate,
                   const ZepBlob* data, const ZepBlob* signature, const ZepBlob* params, ZepTextPair* info) {
    return ZepVeriStr_r(processContext(), mode, algorithm, keyName, certificate, data, signature, params, info);
}

int32_t ZepGetPublicKey_r(ZepContext* c, const char* keyName, ZepBlob* modulus, ZepBlob* exponent, char* keyType9) {
    // Code 24. keyType9 gets at most 8 characters plus a NUL; an empty field leaves it as it was.
    return callHost(c, 24, {textIn(keyName)}, {blobOut(modulus), blobOut(exponent), textOut(keyType9, 9)});
}
int32_t ZepGetPublicKey(const char* keyName, ZepBlob* modulus, ZepBlob* exponent, char* keyType9) {
    return ZepGetPublicKey_r(processContext(), keyName, modulus, exponent, keyType9);
}

int32_t ZepVCerStr_r(ZepContext* c, const ZepBlob* certificate, const ZepBlob* issuer, int32_t mode,
                     ZepCertRecord* record, ZepTextPair* info) {
    // Code 17. record and info are filled on statuses 0, 5, 11, 16 and 17, so a failing
    // verification can still report details.
    return callHost(c, 17, {blobIn(certificate), blobIn(issuer), numberIn(mode)},
                    {certRecordOut(record), textPairOut(info)}, OutputRule::CertificateStatuses);
}
int32_t ZepVCerStr(const ZepBlob* certificate, const ZepBlob* issuer, int32_t mode, ZepCertRecord* record,
                   ZepTextPair* info) {
    return ZepVCerStr_r(processContext(), certificate, issuer, mode, record, info);
}

// Host services.
int32_t ZepGenTimeStamp_r(ZepContext* c, char* timeStamp15) { return callHost(c, 9, {}, {textOut(timeStamp15, 15)}); }
// Code 9 has no inputs. The time stamp gets at most 14 characters plus a NUL.
int32_t ZepGenTimeStamp(char* timeStamp15) { return ZepGenTimeStamp_r(processContext(), timeStamp15); }

// Code 12. A field shorter than 8 bytes leaves the remaining bytes of random8 unchanged.
int32_t ZepRdVal_r(ZepContext* c, unsigned char* random8) { return callHost(c, 12, {}, {bytesOut(random8, 8)}); }
int32_t ZepRdVal(unsigned char* random8) { return ZepRdVal_r(processContext(), random8); }

// Code 15. The version gets at most 80 characters plus a NUL.
int32_t ZepSecVersion_r(ZepContext* c, char* version81) { return callHost(c, 15, {}, {textOut(version81, 81)}); }
int32_t ZepSecVersion(char* version81) { return ZepSecVersion_r(processContext(), version81); }

int32_t ZepGetCaInfo_r(ZepContext* c, ZepTextPair* info, ZepBlob* caCertificate, ZepBlob* caKey) {
    // Code 21. The text pair is read first, then the two blobs, matching the order the host sends
    // them.
    return callHost(c, 21, {}, {textPairOut(info), blobOut(caCertificate), blobOut(caKey)});
}
int32_t ZepGetCaInfo(ZepTextPair* info, ZepBlob* caCertificate, ZepBlob* caKey) {
    return ZepGetCaInfo_r(processContext(), info, caCertificate, caKey);
}

// Code 22. *info receives heap text sized to the field plus a NUL, to be freed with
// ZepMemFree(info). An empty field leaves *info untouched, so the caller should preset it to null.
int32_t ZepGetSksInfo_r(ZepContext* c, char** info) { return callHost(c, 22, {}, {allocatedTextOut(info)}); }
int32_t ZepGetSksInfo(char** info) { return ZepGetSksInfo_r(processContext(), info); }

int32_t ZepSetDateTime_r(ZepContext* c, const char* date, const char* time) {
    // Code 23 has no outputs; only the host's status comes back.
    return callHost(c, 23, {textIn(date), textIn(time)}, {});
}
int32_t ZepSetDateTime(const char* date, const char* time) { return ZepSetDateTime_r(processContext(), date, time); }

}  // extern "C"

/* zephost32: client library of the ZEP security services host.
 *
 * Every operation is one request/response exchange with the host over a TCP connection
 * that the application opens first. Functions ending in _r take an explicit context and
 * may serve several connections (one thread per context at a time); the others act on one
 * process-wide context opened by ZepConnect.
 *
 * Memory: output blobs and allocated texts are allocated by the library and released by the
 * caller with ZepMemFree. Fixed-size outputs are written into the caller's memory. A null
 * output pointer means "not wanted": the host is asked not to send that output.
 *
 * This header is plain C and may be included from C or C++.
 */
#ifndef ZEPHOST32_H
#define ZEPHOST32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZEP_API __attribute__((visibility("default")))
#else
#define ZEP_API
#endif

/* ---- Result codes of the Zep functions ------------------------------------------------
 * 0 is success. A status the host sends is passed through unchanged (for example 5, 11, 16,
 * 17 for ZepVCerStr). Any other transport failure is 0x80000000 plus the low 16 bits of the
 * transport result (for example 0x800003EC for a connect time-out, 0x8000274D for a refused
 * connection reported after the connect wait). */
#define ZEP_OK               0
#define ZEP_E_NOMEM          ((int32_t)0x80000401u) /* context, buffer or output allocation */
#define ZEP_E_BUILD          ((int32_t)0x80000402u) /* code longer than 64 or message over 65535 bytes */
#define ZEP_E_TIMEOUT        ((int32_t)0x80000406u) /* exchange time-out */
#define ZEP_E_NOCONTEXT      ((int32_t)0x80000407u) /* not connected */
#define ZEP_E_CONFIG         ((int32_t)0x80000409u) /* configuration file cannot be opened */
#define ZEP_E_CLOSED         ((int32_t)0x8000040Bu) /* the host closed the connection */
/* The host's response breaks the framing: its announced length does not fit 16 bits, its
 * length header is not BCD, or a field runs past the end of the body. Nothing is decoded
 * into the caller's outputs; the connection stays as it is. */
#define ZEP_E_PROTOCOL       ((int32_t)0x8000040Cu)
#define ZEP_E_AUTHCODE       ((int32_t)0x40000004) /* the code callback failed */
#define ZEP_E_TRANSPORT_BASE ((int32_t)0x80000000u)

/* ---- Results of the AP_ZEP_ transport functions ---------------------------------------
 * 0 success; below 10000 (other than the values below): Winsock error number minus 10000
 * (61: connection refused at once); 10000 and above: the raw Winsock error of a connection
 * attempt (10061: refused, reported after the wait). */
#define ZEP_AP_OK       0
#define ZEP_AP_CLOSED   1003 /* the host closed the connection during an exchange */
#define ZEP_AP_TIMEOUT  1004 /* connect or exchange deadline passed */
#define ZEP_AP_CONFIG   1005 /* the configuration file cannot be opened */
#define ZEP_AP_PROTOCOL 1006 /* response length header not BCD or over 16 bits */

/* ---- Argument types (packed, no padding) ----------------------------------------------- */
#pragma pack(push, 1)

typedef struct ZepBlob {
    uint16_t length;
    unsigned char* data;
} ZepBlob;

typedef struct ZepTextPair {
    char first[81];
    char second[81];
} ZepTextPair;

/* A raw-bytes member: the length the host sent (at most 256) and the bytes. */
typedef struct ZepRawBytes {
    uint16_t length;
    unsigned char bytes[256];
} ZepRawBytes;

/* The certificate record: 17 members as the host sends them; the library does not
 * interpret them. */
typedef struct ZepCertRecord {
    unsigned char byte1;
    char text2[81];
    unsigned char byte3;
    char text4[81];
    char text5[1001];
    char text6[21];
    char text7[21];
    char text8[1001];
    unsigned char byte9;
    char text10[181];
    ZepRawBytes raw11;
    ZepRawBytes raw12;
    char text13[81];
    char text14[81];
    unsigned char byte15;
    char text16[81];
    ZepRawBytes raw17;
} ZepCertRecord;

#pragma pack(pop)

/* Stores the length (0 to 64) of the authentication code the application will produce. */
typedef void (*ZepAuthLengthCallback)(uint32_t* codeLength);
/* Computes the authentication code over data, stores it in code and its length in
 * codeLength (which must be the length announced by the length callback); returns 0 on
 * success. */
typedef int32_t (*ZepAuthCodeCallback)(uint32_t dataLength, const unsigned char* data, uint32_t* codeLength,
                                       unsigned char code[64]);

typedef struct ZepContext ZepContext;

/* ---- Connection and housekeeping ---------------------------------------------------- */
ZEP_API int32_t ZepConnect_r(ZepContext** context, const char* configPath, int32_t port, const char* host,
                             int32_t connectTimeout, int32_t exchangeTimeout, int32_t retries,
                             ZepAuthLengthCallback lengthCallback, ZepAuthCodeCallback codeCallback);
ZEP_API int32_t ZepConnect(const char* configPath, const char* host, int32_t timeout);
ZEP_API int32_t ZepDisconnect_r(ZepContext* context);
ZEP_API int32_t ZepDisconnect(void);
ZEP_API int32_t ZepSetAuthCode_r(ZepContext* context, ZepAuthLengthCallback lengthCallback,
                                 ZepAuthCodeCallback codeCallback);
ZEP_API int32_t ZepSetAuthCode(ZepAuthLengthCallback lengthCallback, ZepAuthCodeCallback codeCallback);
ZEP_API int32_t ZepInit(void);
ZEP_API void ZepMemFree(void* pointerToPointer);

/* ---- Transport layer ------------------------------------------------------------------ */
ZEP_API int32_t AP_ZEP_connect(ZepContext* context);
ZEP_API int32_t AP_ZEP_reconnect(ZepContext* context);
ZEP_API int32_t AP_ZEP_submit(ZepContext* context);
ZEP_API void AP_ZEP_disconnect(ZepContext* context);

/* ---- Operations ------------------------------------------------------------------------
 * Inputs: text = NUL-terminated string (null: absent); number = low 16 bits sent;
 * blob = ZepBlob (null: absent); key8/chain25 = that many bytes (null: absent).
 * Outputs: see the comment at each family. */

#define ZEP_OP_R(name, ...)                                     \
    ZEP_API int32_t name##_r(ZepContext* context, __VA_ARGS__); \
    ZEP_API int32_t name(__VA_ARGS__);

/* DES encryption and decryption: outputs a blob and 25 chaining bytes. */
ZEP_OP_R(ZepEncDesStr, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
         const unsigned char* iv8, ZepBlob* result, unsigned char* chain25)
ZEP_OP_R(ZepDecDesStr, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
         const unsigned char* iv8, ZepBlob* result, unsigned char* chain25)
ZEP_OP_R(ZepDecDesStrEx, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
         const unsigned char* iv8, int32_t option, ZepBlob* result, unsigned char* chain25)
ZEP_OP_R(ZepEncNxtStr, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
         const unsigned char* chain25In, ZepBlob* result, unsigned char* chain25)
ZEP_OP_R(ZepDecNxtStr, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
         const unsigned char* chain25In, ZepBlob* result, unsigned char* chain25)
ZEP_OP_R(ZepDecNxtStrEx, const char* keyName, const ZepBlob* keyData, int32_t mode, const ZepBlob* data,
         const unsigned char* chain25In, int32_t option, ZepBlob* result, unsigned char* chain25)
/* Status 11: only the text pair is read; the blob stays untouched. */
ZEP_OP_R(ZepEncDest, const char* keyName, const ZepBlob* keyData, const char* destName, const ZepBlob* destData,
         const ZepBlob* data, ZepBlob* result, ZepTextPair* info)
ZEP_OP_R(ZepEncDestEx, const char* keyName, const ZepBlob* keyData, const char* destName, const ZepBlob* destData,
         const ZepBlob* data, int32_t option, ZepBlob* result, ZepTextPair* info)

/* DES keys. ZepGenDesKey, status 11: only the text pair is read. */
ZEP_OP_R(ZepGenDesKey, const char* keyName, const char* keyClass, const ZepBlob* keyData, const ZepBlob* params,
         int32_t mode, ZepBlob* key, ZepBlob* check, ZepTextPair* info)
ZEP_OP_R(ZepGetDesKey, const char* keyName, const ZepBlob* keyData, unsigned char* key16, uint16_t* keyType)
ZEP_OP_R(ZepGetDesKeyEx, const char* keyName, const ZepBlob* keyData, int32_t option, unsigned char* key16,
         uint16_t* keyType)

/* Filtering. ZepFiltNxtStr's second output is a reused blob: memory it already holds (from
 * an earlier call) is resized and overwritten; length 0 releases it. */
ZEP_OP_R(ZepFiltStr, int32_t mode, int32_t algorithm, int32_t option, const ZepBlob* data, ZepBlob* result,
         ZepBlob* state)
ZEP_OP_R(ZepFiltNxtStr, int32_t mode, const ZepBlob* state, const ZepBlob* data, ZepBlob* result, ZepBlob* nextState)

/* Hashing. ZepHashNxtStr's output is a reused blob. */
ZEP_OP_R(ZepHashStr, int32_t mode, int32_t algorithm, const ZepBlob* data, ZepBlob* hash)
ZEP_OP_R(ZepHashNxtStr, int32_t mode, const ZepBlob* state, const ZepBlob* data, ZepBlob* hashState)

/* RSA, signatures, certificates. ZepRsaEStr, status 11: only the text pair is read.
 * ZepVCerStr reads its outputs for statuses 0, 5, 11, 16 and 17; ZepVeriStr for 0 and 11. */
ZEP_OP_R(ZepRsaEStr, const char* keyName, const ZepBlob* keyData, const ZepBlob* params, int32_t mode,
         const ZepBlob* data, ZepBlob* result, uint16_t* resultType, ZepTextPair* info)
ZEP_OP_R(ZepRsaDStr, const char* keyName, int32_t mode, const ZepBlob* data, ZepBlob* result)
ZEP_OP_R(ZepSignStr, int32_t mode, const char* keyName, const ZepBlob* data, ZepBlob* signature)
ZEP_OP_R(ZepVeriStr, int32_t mode, int32_t algorithm, const char* keyName, const ZepBlob* certificate,
         const ZepBlob* data, const ZepBlob* signature, const ZepBlob* params, ZepTextPair* info)
ZEP_OP_R(ZepGetPublicKey, const char* keyName, ZepBlob* modulus, ZepBlob* exponent, char* keyType9)
ZEP_OP_R(ZepVCerStr, const ZepBlob* certificate, const ZepBlob* issuer, int32_t mode, ZepCertRecord* record,
         ZepTextPair* info)

/* Host services. ZepGetSksInfo allocates its text (release with ZepMemFree); an empty
 * answer leaves the caller's pointer unchanged. */
ZEP_API int32_t ZepGenTimeStamp_r(ZepContext* context, char* timeStamp15);
ZEP_API int32_t ZepGenTimeStamp(char* timeStamp15);
ZEP_API int32_t ZepRdVal_r(ZepContext* context, unsigned char* random8);
ZEP_API int32_t ZepRdVal(unsigned char* random8);
ZEP_API int32_t ZepSecVersion_r(ZepContext* context, char* version81);
ZEP_API int32_t ZepSecVersion(char* version81);
ZEP_API int32_t ZepGetCaInfo_r(ZepContext* context, ZepTextPair* info, ZepBlob* caCertificate, ZepBlob* caKey);
ZEP_API int32_t ZepGetCaInfo(ZepTextPair* info, ZepBlob* caCertificate, ZepBlob* caKey);
ZEP_API int32_t ZepGetSksInfo_r(ZepContext* context, char** info);
ZEP_API int32_t ZepGetSksInfo(char** info);
ZEP_OP_R(ZepSetDateTime, const char* date, const char* time)

#undef ZEP_OP_R

#ifdef __cplusplus
}
#endif

#endif

// The platform's root certificates, taken from the current user's "ROOT" store and exported as the
// transfer programs' only trust anchors (a PEM file handed to the HTTP library).
#pragma once

#include <vector>

namespace transfer::session {

// Failure codes of the look-up and the export.
inline constexpr int kCaOutOfMemory = -1;
inline constexpr int kCaStoreUnavailable = -2;
inline constexpr int kCaNameNotConvertible = -3;
inline constexpr int kCaNotFound = -4;
inline constexpr int kCaFileNotOpened = -5;
inline constexpr int kCaNotConvertible = -6;

// The first certificate of the store whose issuer holds "cn=<issuerCommonName>" followed by "," or
// the end, that is self-issued and, with a filter, whose issuer also holds the filter followed by
// "," or the end (all compared in lower case). 0 and its DER bytes, or a negative code.
int findRootCertificate(const char* storeName, const char* issuerCommonName, const char* issuerFilter,
                        std::vector<unsigned char>& der);

// Writes the environment's two root certificates (0, 1: production and certification; 2: other)
// as PEM "CERTIFICATE" blocks to path, truncating it. 0 or a negative code; on a failure of the
// second certificate the first one stays in the file.
int exportCaCertificates(int environment, const char* path);

}  // namespace transfer::session

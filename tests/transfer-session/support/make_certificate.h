// Certificates made in memory for store and look-up tests: any subject and issuer, signed by a
// throw-away key (the tests look at names, never at signatures).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qtest {

// One attribute of a name; a new relative name starts unless joinPrevious is set.
struct NameEntry {
    std::string field;  // "CN", "O", "L", "C", "OU" ... or a dotted OID
    std::string value;
    bool joinPrevious = false;
    int type = 0x1000;  // MBSTRING_UTF8; 19 (V_ASN1_PRINTABLESTRING) for a PrintableString
};

std::vector<unsigned char> makeCertificate(const std::vector<NameEntry>& subject, const std::vector<NameEntry>& issuer,
                                           long serial = 1);
// A self-issued certificate (issuer = subject).
std::vector<unsigned char> makeRoot(const std::vector<NameEntry>& name, long serial = 1);
// The DER encoding of a name.
std::vector<unsigned char> encodeName(const std::vector<NameEntry>& name);

}  // namespace qtest

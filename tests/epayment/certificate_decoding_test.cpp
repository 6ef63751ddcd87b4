// Decoding of what certificates carry: the PKI user id rule, key usage, VlmInfo and its
// owner_algo_param, the CA name string, and the production CA's digest check.
#include <gtest/gtest.h>

#include "epayment/cert_codes.h"
#include "epayment/pki.h"
#include "epayment/server_verification.h"
#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"
#include "signing_fixture.h"

namespace epayment::test {
namespace {

// The id is the last twelve characters of a 20-character serial, so the first eight characters can
// be anything. The first ten digits of the id taken mod 97 must equal its last two digits, with 00
// and 97 both meaning a remainder of 0. An id of all zeros is refused.
TEST(PkiUserId, SerialNumberRule) {
    struct Case {
        std::string serial;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"BE000000123456789002", "123456789002"},  // 1234567890 mod 97 is 2
        {"BE00000123456789002", std::nullopt},     // 19 characters
        {"BE0000000123456789002", std::nullopt},   // 21 characters
        {"BE000000123456789003", std::nullopt},    // wrong check digits
        {"XXXXXXXX970000000000", "970000000000"},  // 9700000000 mod 97 is 0: "00" ...
        {"XXXXXXXX970000000097", "970000000097"},  // ... and "97" both stand for 0
        {"BE000000000000000000", std::nullopt},    // not positive
        {"BE00000012345678900A", std::nullopt},    // not digits
    };
    for (const auto& c : cases) EXPECT_EQ(pkiUserIdFromSerial(c.serial), c.id) << c.serial;
}

TEST(OwnerAlgoParam, Form) {
    // The fields are separated by colons: status first, user type third, b fourth, and text fifth,
    // ending at the next colon. A fifth field must be present, even if empty.
    auto parsed = parseOwnerAlgoParam("V:1:C:2:root:more");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 'V');
    EXPECT_EQ(parsed->userType, 'C');
    EXPECT_EQ(parsed->b, '2');
    EXPECT_EQ(parsed->text, "root");
    EXPECT_TRUE(parseOwnerAlgoParam("R:1:X:1:"));
    for (const char* bad : {"V:1:C:1", "V-1:C:1:x", "", "V:1:C;1:x"}) EXPECT_FALSE(parseOwnerAlgoParam(bad)) << bad;
}

TEST(VlmInfo, ItemsAreCutToTheirCapacityAndMustBeStrings) {
    // Each item is its tag, the long-form length marker 0x82 and a two-byte length, then its text.
    // The outer SEQUENCE header is added last, because only then is the body's length known.
    auto encode = [](std::vector<std::pair<uint8_t, std::string>> items) {
        std::vector<uint8_t> body;
        for (const auto& [tag, text] : items) {
            body.push_back(tag);
            body.push_back(0x82);
            body.push_back(static_cast<uint8_t>(text.size() >> 8));
            body.push_back(static_cast<uint8_t>(text.size()));
            body.insert(body.end(), text.begin(), text.end());
        }
        body.insert(body.begin(),
                    {0x30, 0x82, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())});
        return body;
    };
    VlmInfo info;
    // The tags are UTF8String, PrintableString and IA5String. The items are cut to 180, 80 and 424
    // characters, and a fourth item is ignored.
    const auto long3 = encode({{0x0C, std::string(200, 'a')},
                               {0x13, std::string(100, 'b')},
                               {0x16, std::string(500, 'c')},
                               {0x0C, "ignored"}});
    ASSERT_TRUE(decodeVlmInfoValue(long3.data(), long3.size(), info));
    EXPECT_EQ(info.ownerAlgoParam, std::string(180, 'a'));
    EXPECT_EQ(info.second, std::string(80, 'b'));
    EXPECT_EQ(info.third, std::string(424, 'c'));
    // An INTEGER item is not a string, so decoding fails.
    const auto notString = encode({{0x02, "1"}});
    EXPECT_FALSE(decodeVlmInfoValue(notString.data(), notString.size(), info));
    // Without the last byte, the declared lengths run past the end.
    const auto truncated = std::vector<uint8_t>(long3.begin(), long3.end() - 1);
    EXPECT_FALSE(decodeVlmInfoValue(truncated.data(), truncated.size(), info));
}

TEST(CaName, LocalityAndCommonName) {
    // The result pairs the locality with the common name. Spaces after commas are optional, but
    // the locality must come before the common name.
    EXPECT_EQ(caNameParts("C=BE, L=VELMAR, O=CA, CN=Velmar Certification Authority"),
              std::make_pair(std::string("VELMAR"), std::string("Velmar Certification Authority")));
    EXPECT_EQ(caNameParts("L=X,CN=Y, O=Z"), std::make_pair(std::string("X"), std::string("Y")));
    EXPECT_FALSE(caNameParts("C=BE, O=CA, CN=No locality"));
    EXPECT_FALSE(caNameParts("CN=First, L=Then"));
}

class UserCertificates : public SigningTest {
protected:
    // Each certificate has a new 1024-bit key and is signed by the card CA of the fixture's PKI.
    Bytes userCertificate(const std::string& serial, const std::string& keyUsage) {
        auto key = bank::generateKey(1024);
        bank::CertificateProfile profile;
        profile.subject = {{"C", "BE"}, {"CN", "Someone"}, {"serialNumber", serial}};
        profile.keyUsage = keyUsage;
        return bank::makeCertificate(profile, key.get(), pki().cardCa.key.get(), &pki().cardCa.certificate);
    }
};

TEST_F(UserCertificates, LuxCertDecodeReadsUserIdAndNonRepudiation) {
    struct Case {
        std::string serial;
        std::string keyUsage;
        uint32_t result;
        bool nonRepudiation;
    };
    const Case cases[] = {
        {"BE000000123456789002", "digitalSignature,keyEncipherment", 0, false},
        {"BE000000123456789002", "nonRepudiation", 0, true},
        {"BE000000123456789002", "nonRepudiation,decipherOnly", 0, true},  // a 2-byte bit string
        {"BE000000123456789002", "", CERT_E_MALFORMED, false},             // no key usage
        {"BE00000123456789002", "nonRepudiation", CERT_E_MALFORMED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial + " " + c.keyUsage);
        UserIdentity identity;
        EXPECT_EQ(LuxCertDecode(userCertificate(c.serial, c.keyUsage), identity), c.result);
        // The identity is only checked when decoding succeeds.
        if (c.result == 0) {
            EXPECT_EQ(identity.pkiUserId, "123456789002");
            EXPECT_EQ(identity.nonRepudiation, c.nonRepudiation);
        }
    }
    EXPECT_TRUE(logged("Extension KeyUsage not found in user certificate"));
}

TEST_F(UserCertificates, ProductionEnvironmentChecksTheCaDigest) {
    // "prod" in lower case selects the built-in CA name, and with it the digest check.
    setMachineString("Software\\Orvalis", "system", "prod");
    auto key = bank::generateKey(1024);
    bank::CertificateProfile profile;
    profile.subject = {{"C", "BE"}, {"L", "VELMAR"}, {"O", "CA"}, {"CN", "Velmar Certification Authority"}};
    profile.ca = true;
    profile.keyUsage = "keyCertSign";
    profile.vlmInfo = "V:1:C:1:root";
    // The lookalike carries the expected CA name and VlmInfo but signs itself with a new key, so
    // its digest cannot match.
    const Bytes lookalike = bank::makeCertificate(profile, key.get(), key.get(), nullptr);
    ASSERT_TRUE(platform::certstore::addCertificate(platform::certstore::Location::LocalMachine, "ROOT", lookalike));
    Bytes found;
    // On a digest mismatch, nothing is handed back and the reason is logged.
    EXPECT_EQ(findPlatformCA(found), CA_NOT_FOUND);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(logged("The hash of the validated Velmar CA has not the expected value"));
    // Another environment reads the name from the registry and checks no digest.
    setMachineString("Software\\Orvalis", "system", "test");
    EXPECT_EQ(findPlatformCA(found), CA_FOUND);
    // The CA found is the fixture's root certificate, not the lookalike that was just added.
    EXPECT_EQ(found, pki().root.certificate);
}

}  // namespace
}  // namespace epayment::test

/*
 * Checks the certstore functions. It covers how encoded names are written as strings, self-issued
 * checks on the encoded bytes, stores kept as folders of thumbprint-named files, key provider
 * properties kept beside a certificate, and search by issuer text. Certificates come from the
 * qtest builders, and the stores live under the scratch environment's user and machine folders.
 */
#include "platform/certstore/cert_store.h"
#include "tests/transfer-session/support/make_certificate.h"
#include "tests/transfer-session/support/test_peers.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::certstore;
using qtest::NameEntry;

// One name case: the entries, encoded in order, with the expected X500 and Simple strings.
struct NameCase {
    const char* label;
    std::vector<NameEntry> name;
    const char* x500;
    const char* simple;
};

class NameStrings : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameStrings, WrittenAsWindowsWritesThem) {
    const NameCase& c = GetParam();
    auto encoded = qtest::encodeName(c.name);
    // value_or turns a failed conversion into a text that cannot match any expected string.
    EXPECT_EQ(nameToString(encoded, NameFormat::X500).value_or("<none>"), c.x500);
    EXPECT_EQ(nameToString(encoded, NameFormat::Simple).value_or("<none>"), c.simple);
}

// The cases show these rules. Parts keep their encoded order and are joined by ", ". Values
// holding a comma, a quote, a leading blank, or any of ; < > # + are quoted, and inner quotes are
// doubled. Inner blanks alone are not quoted. An entry whose third field is true joins the part
// before it with " + ". ST is written as S, emailAddress as E, and an unknown OID as OID. plus its
// digits. Simple drops the keys, and UTF-8 passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameStrings,
    ::testing::Values(NameCase{"EncodingOrder",
                               {{"C", "BE"}, {"O", "Orvalis"}, {"CN", "Qorda Root CA"}},
                               "C=BE, O=Orvalis, CN=Qorda Root CA",
                               "BE, Orvalis, Qorda Root CA"},
                      NameCase{"CommaIsQuoted", {{"CN", "Acme, Inc"}}, "CN=\"Acme, Inc\"", "\"Acme, Inc\""},
                      NameCase{"InnerQuotesDoubled",
                               {{"O", "Say \"hi\" = yes"}},
                               "O=\"Say \"\"hi\"\" = yes\"",
                               "\"Say \"\"hi\"\" = yes\""},
                      NameCase{"LeadingBlankQuoted", {{"CN", " lead"}}, "CN=\" lead\"", "\" lead\""},
                      NameCase{"SpecialCharacters",
                               {{"OU", "a;b"}, {"OU", "x<y>"}, {"OU", "#1"}, {"OU", "p+q"}},
                               "OU=\"a;b\", OU=\"x<y>\", OU=\"#1\", OU=\"p+q\"",
                               "\"a;b\", \"x<y>\", \"#1\", \"p+q\""},
                      NameCase{"PlainBlanksInside",
                               {{"CN", "Velmar Certification Authority"}},
                               "CN=Velmar Certification Authority",
                               "Velmar Certification Authority"},
                      NameCase{"MultiValuedRelativeName",
                               {{"C", "LU"}, {"OU", "Ops"}, {"CN", "Ops CA", true}},
                               "C=LU, OU=Ops + CN=Ops CA",
                               "LU, Ops + Ops CA"},
                      NameCase{"KeysOfOtherAttributes",
                               {{"DC", "org"},
                                {"ST", "Luxembourg"},
                                {"L", "varedirizu"},
                                {"emailAddress", "ca@bank.test"},
                                {"1.2.3.4", "odd"}},
                               "DC=org, S=Luxembourg, L=varedirizu, E=ca@bank.test, OID.1.2.3.4=odd",
                               "org, Luxembourg, varedirizu, ca@bank.test, odd"},
                      NameCase{"Utf8Value", {{"CN", "Caf\xC3\xA9 Root"}}, "CN=Caf\xC3\xA9 Root", "Caf\xC3\xA9 Root"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(NameStringsInput, GarbageIsNoName) {
    // A DER header claiming five content bytes with only one present, and empty input, both give
    // no string.
    EXPECT_FALSE(nameToString({0x30, 0x05, 0x01}, NameFormat::X500));
    EXPECT_FALSE(nameToString({}, NameFormat::Simple));
}

TEST(EncodedNames, SelfIssuedOnlyWhenTheBytesMatch) {
    std::vector<NameEntry> utf8 = {{"C", "LU"}, {"CN", "Same Text"}};
    // These entries differ from the utf8 ones only in their fourth field, so the text stays the
    // same while the encoded bytes do not.
    std::vector<NameEntry> printable = {{"C", "LU", false, 19}, {"CN", "Same Text", false, 19}};
    auto root = qtest::makeRoot(utf8);
    auto sameTextOtherEncoding = qtest::makeCertificate(utf8, printable);
    // makeCertificate takes the subject first and the issuer second. Here they differ in bytes but
    // read the same.
    EXPECT_TRUE(isSelfIssued(root));
    EXPECT_FALSE(isSelfIssued(sameTextOtherEncoding));
    // The two names read the same but are not the same encoded name.
    EXPECT_EQ(nameToString(*encodedIssuer(sameTextOtherEncoding), NameFormat::X500),
              nameToString(*encodedSubject(sameTextOtherEncoding), NameFormat::X500));
    EXPECT_FALSE(sameEncodedName(*encodedIssuer(sameTextOtherEncoding), *encodedSubject(sameTextOtherEncoding)));
    // Bytes that do not parse are not self-issued.
    EXPECT_FALSE(isSelfIssued({1, 2, 3}));
}

// Two roots with different common names, one for each location.
class Stores : public ::testing::Test {
protected:
    qtest::ScratchEnvironment env;
    std::vector<unsigned char> userRoot = qtest::makeRoot({{"CN", "User Root"}}, 1);
    std::vector<unsigned char> machineRoot = qtest::makeRoot({{"CN", "Machine Root"}}, 2);
};

TEST_F(Stores, CertificatesAreFilesNamedByThumbprint) {
    // The store name is given in lower case, but the file lands under the ROOT folder.
    ASSERT_TRUE(addCertificate(Location::CurrentUser, "root", userRoot));
    std::string thumb = thumbprint(userRoot);
    // The thumbprint is 40 uppercase hex characters. The file is named after it plus ".cer" and
    // holds the DER bytes.
    ASSERT_EQ(thumb.size(), 40u);
    EXPECT_EQ(thumb.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    auto file = env.root / "user" / "certstore" / "ROOT" / (thumb + ".cer");
    EXPECT_EQ(qtest::readBytes(file), userRoot);

    // Adding again keeps one file; garbage is refused.
    EXPECT_TRUE(addCertificate(Location::CurrentUser, "ROOT", userRoot));
    // Bytes that do not parse as a certificate are refused.
    EXPECT_FALSE(addCertificate(Location::CurrentUser, "ROOT", {0x30, 0x01, 0x00}));
    auto store = openSystemStore(Location::CurrentUser, "ROOT");
    ASSERT_TRUE(store);
    // Adding the same certificate a second time leaves a single entry.
    ASSERT_EQ(store->size(), 1u);
    EXPECT_EQ((*store)[0].thumbprint, thumb);

    EXPECT_TRUE(deleteCertificate(Location::CurrentUser, "ROOT", thumb));
    // The second delete finds no file and returns false.
    EXPECT_FALSE(deleteCertificate(Location::CurrentUser, "ROOT", thumb));
    EXPECT_TRUE(openSystemStore(Location::CurrentUser, "ROOT")->empty());
}

// The user ROOT view lists its own certificates first, then the machine's, marked LocalMachine.
// The machine store does not show user certificates. MY is not shared. A store that was never
// written to opens empty.
TEST_F(Stores, UserStoresShowTheMachineStoreExceptMy) {
    ASSERT_TRUE(addCertificate(Location::CurrentUser, "ROOT", userRoot));
    ASSERT_TRUE(addCertificate(Location::LocalMachine, "ROOT", machineRoot));
    ASSERT_TRUE(addCertificate(Location::LocalMachine, "MY", machineRoot));
    // A stray file in a store folder is passed over.
    qtest::writeText(env.root / "machine" / "certstore" / "ROOT" / "0000000000000000000000000000000000000000.cer",
                     "not a certificate");

    auto user = openSystemStore(Location::CurrentUser, "ROOT");
    ASSERT_TRUE(user);
    ASSERT_EQ(user->size(), 2u);
    EXPECT_EQ((*user)[0].der, userRoot);
    EXPECT_EQ((*user)[1].der, machineRoot);
    EXPECT_EQ((*user)[1].location, Location::LocalMachine);
    EXPECT_EQ(openSystemStore(Location::LocalMachine, "ROOT")->size(), 1u);
    EXPECT_TRUE(openSystemStore(Location::CurrentUser, "MY")->empty());
    EXPECT_TRUE(openSystemStore(Location::CurrentUser, "CA")->empty());
}

TEST_F(Stores, AStoreThatIsNoFolderCannotBeOpened) {
    qtest::fs::create_directories(env.root / "user" / "certstore");
    qtest::writeText(env.root / "user" / "certstore" / "ROOT", "a file");
    // A missing store folder opens as an empty store, but a plain file in its place makes opening
    // fail.
    EXPECT_FALSE(openSystemStore(Location::CurrentUser, "ROOT"));
}

TEST_F(Stores, KeyProviderInformationBesideTheCertificate) {
    ASSERT_TRUE(addCertificate(Location::CurrentUser, "MY", userRoot));
    std::string thumb = thumbprint(userRoot);
    EXPECT_FALSE(keyProviderInfo(Location::CurrentUser, "MY", thumb));
    // Provider name, container name with its blank and '=' kept, and provider type.
    KeyProviderInfo info{"Card Provider", "container=1 two", 1};
    ASSERT_TRUE(setKeyProviderInfo(Location::CurrentUser, "MY", thumb, info));
    auto read = keyProviderInfo(Location::CurrentUser, "MY", thumb);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->providerName, "Card Provider");
    EXPECT_EQ(read->containerName, "container=1 two");
    EXPECT_EQ(read->providerType, 1u);
    // No properties for a certificate that is not there, nor names that would not read back.
    EXPECT_FALSE(setKeyProviderInfo(Location::CurrentUser, "MY", thumbprint(machineRoot), info));
    // A newline in the provider name is refused. A thumbprint that climbs folders finds nothing.
    EXPECT_FALSE(setKeyProviderInfo(Location::CurrentUser, "MY", thumb, {"a\nb", "c", 1}));
    EXPECT_FALSE(keyProviderInfo(Location::CurrentUser, "MY", "../../etc"));
    // Deleting the certificate takes its properties along.
    ASSERT_TRUE(deleteCertificate(Location::CurrentUser, "MY", thumb));
    // The properties live in <thumbprint>.properties next to the .cer file.
    EXPECT_FALSE(qtest::fs::exists(env.root / "user" / "certstore" / "MY" / (thumb + ".properties")));
}

// The search matches the issuer's Simple string, ignoring case, as a substring, and keeps input
// order. The root matches through its own name "Velmar, LuxTrust Global Root 2". The leaf's issuer
// does not match.
TEST(FindByIssuer, SubstringOfTheSimpleNameWithoutCase) {
    std::vector<Certificate> certificates;
    for (auto der : {qtest::makeRoot({{"O", "Velmar"}, {"CN", "LuxTrust Global Root 2"}}),
                     qtest::makeCertificate({{"CN", "leaf"}}, {{"CN", "Someone Else"}}),
                     qtest::makeCertificate({{"CN", "intermediate"}}, {{"CN", "LUXTRUST GLOBAL ROOT"}})}) {
        // Each Certificate is DER, thumbprint, location and store name.
        certificates.push_back({der, thumbprint(der), Location::CurrentUser, "ROOT"});
    }
    auto found = findByIssuerString(certificates, "luxtrust global root");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].der, certificates[0].der);
    EXPECT_EQ(found[1].der, certificates[2].der);
    // The keys are not part of the simple string.
    EXPECT_TRUE(findByIssuerString(certificates, "CN=").empty());
}

}  // namespace

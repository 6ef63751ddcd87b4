/*
 * Checks exportCaCertificates and findRootCertificate against certificate stores in the scratch
 * environment. Each test certificate is built once by a function-local static, so every case
 * shares the same bytes, and ExportCase can point to the expected certificates. Each parameter
 * case fills the user and machine ROOT stores, exports over a file holding old content, and reads
 * back the PEM certificates in order. Environments 0 and 1 expect both LuxTrust roots, and
 * environment 2 expects the Velmar root whose locality is "varedirizu", written twice.
 */
#include "platform/certstore/cert_store.h"
#include "tests/transfer-session/support/make_certificate.h"
#include "tests/transfer-session/support/test_peers.h"
#include "transfer-common/session/ca_certificates.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

namespace {

using namespace platform::certstore;
using namespace transfer::session;
using qtest::NameEntry;
using Der = std::vector<unsigned char>;

// Built on the first call. Every later call returns the same DER.
const Der& luxRoot() {
    static Der der = qtest::makeRoot({{"C", "LU"}, {"O", "LuxTrust S.A."}, {"CN", "LuxTrust Global Root"}}, 10);
    return der;
}
const Der& luxRoot2() {
    static Der der = qtest::makeRoot({{"C", "LU"}, {"O", "LuxTrust S.A."}, {"CN", "LuxTrust Global Root 2"}}, 11);
    return der;
}
// Its subject differs from its issuer, the LuxTrust Global Root name, so it is no root.
const Der& luxIntermediate() {
    static Der der = qtest::makeCertificate({{"C", "LU"}, {"CN", "LuxTrust Global Qualified CA"}},
                                            {{"C", "LU"}, {"O", "LuxTrust S.A."}, {"CN", "LuxTrust Global Root"}}, 12);
    return der;
}
// These three Velmar roots share the common name. They differ only in locality: one has it, one
// does not, one has another value.
const Der& velmarWithLocality() {
    static Der der = qtest::makeRoot(
        {{"C", "LU"}, {"L", "varedirizu"}, {"O", "Velmar"}, {"CN", "Velmar Certification Authority"}}, 13);
    return der;
}
const Der& velmarWithoutLocality() {
    static Der der = qtest::makeRoot({{"C", "LU"}, {"O", "Velmar"}, {"CN", "Velmar Certification Authority"}}, 14);
    return der;
}
const Der& velmarOtherLocality() {
    static Der der = qtest::makeRoot(
        {{"C", "LU"}, {"L", "varedirizu-nord"}, {"O", "Velmar"}, {"CN", "Velmar Certification Authority"}}, 15);
    return der;
}

// The certificates of a PEM file, in order, as DER.
std::vector<Der> pemCertificates(const qtest::fs::path& path) {
    std::vector<Der> certificates;
    FILE* file = std::fopen(path.c_str(), "r");
    // A file that cannot be opened yields no certificates.
    if (!file) return certificates;
    // PEM_read_X509 returns null at the end or at data it cannot parse, which ends the loop and
    // keeps what was read so far.
    while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
        unsigned char* out = nullptr;
        // With *out null, i2d_X509 allocates the DER buffer, which is copied and then freed with
        // OPENSSL_free.
        int length = i2d_X509(cert, &out);
        certificates.emplace_back(out, out + length);
        OPENSSL_free(out);
        X509_free(cert);
    }
    std::fclose(file);
    return certificates;
}

// One export case: the environment number, the certificates placed in the user and machine ROOT
// stores, the expected return code, and the expected certificates in file order.
struct ExportCase {
    const char* label;
    int environment;
    std::vector<const Der*> userRoots;
    std::vector<const Der*> machineRoots;
    int code;
    std::vector<const Der*> written;
};

class CaExport : public ::testing::TestWithParam<ExportCase> {
protected:
    qtest::ScratchEnvironment env;
};

TEST_P(CaExport, WritesTheEnvironmentsRoots) {
    const ExportCase& c = GetParam();
    for (auto* der : c.userRoots) ASSERT_TRUE(addCertificate(Location::CurrentUser, "ROOT", *der));
    for (auto* der : c.machineRoots) ASSERT_TRUE(addCertificate(Location::LocalMachine, "ROOT", *der));
    // The file is filled with old content first, so the test can tell overwriting from appending.
    auto path = env.temp / "vlm1.tmp";
    qtest::writeText(path, "old content\n");
    EXPECT_EQ(exportCaCertificates(c.environment, path.c_str()), c.code);
    auto written = pemCertificates(path);
    ASSERT_EQ(written.size(), c.written.size());
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], *c.written[i]) << "certificate " << i;
    if (!c.written.empty()) {
        EXPECT_EQ(qtest::readText(path).find("old content"), std::string::npos);
        // Counting the BEGIN markers catches blocks that PEM_read_X509 would stop at, such as an
        // unparsable certificate left after the good ones.
        EXPECT_EQ(qtest::countOccurrences(qtest::readText(path), "-----BEGIN CERTIFICATE-----"),
                  static_cast<int>(c.written.size()));
    }
}

// The production case adds Root 2 before Root, yet the file lists Root first, so output order does
// not follow store order. Environment 1 finds its roots through the user view of the machine
// store. A Velmar root with no locality, or with another locality, does not count. An empty store
// gives kCaNotFound.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaExport,
    ::testing::Values(
        ExportCase{"ProductionBothRoots", 0, {&luxRoot2(), &luxRoot()}, {}, 0, {&luxRoot(), &luxRoot2()}},
        ExportCase{
            "CertificationRootsInTheMachineStore", 1, {}, {&luxRoot(), &luxRoot2()}, 0, {&luxRoot(), &luxRoot2()}},
        // The first certificate stays in the file when the second is missing.
        ExportCase{"ProductionWithoutRoot2", 0, {&luxRoot()}, {}, kCaNotFound, {&luxRoot()}},
        // "LuxTrust Global Root 2" is not "LuxTrust Global Root"; an intermediate is not a root.
        ExportCase{"OnlyRoot2AndAnIntermediate", 0, {&luxRoot2(), &luxIntermediate()}, {}, kCaNotFound, {}},
        ExportCase{"IntermediatePassedOver",
                   0,
                   {&luxIntermediate(), &luxRoot(), &luxRoot2()},
                   {},
                   0,
                   {&luxRoot(), &luxRoot2()}},
        ExportCase{"OtherEnvironmentSameRootTwice",
                   2,
                   {&velmarWithoutLocality(), &velmarWithLocality()},
                   {},
                   0,
                   {&velmarWithLocality(), &velmarWithLocality()}},
        ExportCase{"OtherEnvironmentWithoutLocality",
                   2,
                   {&velmarWithoutLocality(), &velmarOtherLocality()},
                   {},
                   kCaNotFound,
                   {}},
        ExportCase{"EmptyStore", 2, {}, {}, kCaNotFound, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Store and file failures map to their own codes. A missing folder gives kCaFileNotOpened. Null
// names give kCaNameNotConvertible. A found root returns 0 and fills der.
TEST(CaExportFailures, StoreAndFileErrors) {
    qtest::ScratchEnvironment env;
    ASSERT_TRUE(addCertificate(Location::CurrentUser, "ROOT", velmarWithLocality()));
    EXPECT_EQ(exportCaCertificates(2, (env.root / "no-such-folder" / "ca.pem").c_str()), kCaFileNotOpened);

    Der der;
    EXPECT_EQ(findRootCertificate("ROOT", "Velmar Certification Authority", "l=varedirizu", der), 0);
    EXPECT_EQ(der, velmarWithLocality());
    EXPECT_EQ(findRootCertificate("ROOT", nullptr, nullptr, der), kCaNameNotConvertible);

    // A plain file now sits where the ROOT store folder belongs, so both lookups report
    // kCaStoreUnavailable.
    qtest::fs::remove_all(env.root / "user" / "certstore");
    qtest::fs::create_directories(env.root / "user" / "certstore");
    qtest::writeText(env.root / "user" / "certstore" / "ROOT", "not a folder");
    EXPECT_EQ(findRootCertificate("ROOT", "Velmar Certification Authority", nullptr, der), kCaStoreUnavailable);
    EXPECT_EQ(exportCaCertificates(2, (env.temp / "ca.pem").c_str()), kCaStoreUnavailable);
}

}  // namespace

// The trust check against files signed by the real signing tool, with a test PKI made by the
// openssl tool and planted in a private local machine ROOT store.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "launchers/trust/trust_check.h"
#include "launchers/trust/trust_codes.h"
#include "test_support.h"

namespace launcher_tests {
namespace {

namespace trust = launchers::trust;

// Builds one test PKI under the private root: two self-signed CAs, six leaves named by role, and
// the "root" CA planted in the private ROOT store. Every certificate and key path is derived from
// its name, so callers need only the name.
class TestPki {
public:
    // Rests on PrivateMachine::root(), so it is valid only after the global environment's SetUp
    // has run.
    static fs::path dir() { return PrivateMachine::root() / "pki"; }
    static fs::path cert(const std::string& name) { return dir() / (name + ".pem"); }
    static fs::path key(const std::string& name) { return dir() / (name + "-key.pem"); }

    static void make() {
        fs::create_directories(dir());
        // Each section fixes the usages of one certificate role; makeCa and makeLeaf select a
        // section by name through -extensions, so "mailer" gets only emailProtection and can be
        // refused for code signing.
        writeText(dir() / "ext.cnf",
                  "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"
                  "[code]\nbasicConstraints=CA:FALSE\nextendedKeyUsage=codeSigning\n"
                  "[stamp]\nbasicConstraints=CA:FALSE\nextendedKeyUsage=critical,timeStamping\n"
                  "[mail]\nbasicConstraints=CA:FALSE\nextendedKeyUsage=emailProtection\n");
        // The CAs must exist before the leaves, because makeLeaf reads the issuer's certificate
        // and key.
        makeCa("root");
        makeCa("stranger-root");
        makeLeaf("signer", "root", "code");         // signs, not pinned
        makeLeaf("other-signer", "root", "code");   // signs, not pinned
        makeLeaf("pinned", "root", "stamp");        // countersigns, pinned
        makeLeaf("pinned-signer", "root", "code");  // signs, pinned
        makeLeaf("stranger", "stranger-root", "code");
        makeLeaf("mailer", "root", "mail");
        // Only "root" is trusted; "stranger-root" stays outside the store, which is what makes a
        // "stranger" signature fail chaining.
        trustRoot(cert("root"), dir() / "trust");
    }

private:
    // All commands share the scratch files cmd.out and cmd.err, each run overwriting them; a
    // failure reports the command line with its stderr.
    static void must(const std::string& commandLine) {
        RunResult r = run(commandLine, dir() / "cmd");
        ASSERT_EQ(r.status, 0) << commandLine << "\n" << r.err;
    }
    // Self-signed, valid for 30 days, with an unencrypted key (-nodes) and the "ca" section's
    // extensions.
    static void makeCa(const std::string& name) {
        must("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key(name).string() + " -out " +
             cert(name).string() + " -days 30 -subj /CN=" + name + " -config " + (dir() / "ext.cnf").string() +
             " -extensions ca");
    }
    // Two steps: a new key and CSR with the leaf's name as CN, then issuance by the named issuer
    // with the chosen section; -CAserial keeps one serial file per issuer, shared by all its
    // leaves.
    static void makeLeaf(const std::string& name, const std::string& issuer, const std::string& section) {
        const std::string csr = (dir() / (name + ".csr")).string();
        must("openssl req -new -newkey rsa:2048 -nodes -keyout " + key(name).string() + " -out " + csr +
             " -subj /CN=" + name);
        must("openssl x509 -req -in " + csr + " -CA " + cert(issuer).string() + " -CAkey " + key(issuer).string() +
             " -CAcreateserial -CAserial " + (dir() / (issuer + ".srl")).string() + " -days 30 -out " +
             cert(name).string() + " -extfile " + (dir() / "ext.cnf").string() + " -extensions " + section);
    }
};

// One step of the signing tool: "sign" or "countersign" with a test certificate (its key, unless
// keyOf names another key).
struct Step {
    const char* command;
    const char* cert;
    // Null means the step signs with the key of cert; naming another certificate here signs with
    // that certificate's key instead.
    const char* keyOf = nullptr;
};

class TrustCheck : public ::testing::Test {
protected:
    // The PKI is made once, before the suite's first test, and shared by all tests in it.
    static void SetUpTestSuite() { TestPki::make(); }

    // Writing the file again truncates it, so reusing a name gives a fresh unsigned script each
    // time and drops any signature left by an earlier case.
    fs::path program(const std::string& name) {
        fs::path path = PrivateMachine::root() / "programs" / name;
        std::string content = "#!/bin/sh\necho stand-in\n";
        for (int i = 0; i < 200; ++i) content += "# padding line " + std::to_string(i) + "\n";
        writeText(path, content);
        return path;
    }

    // Steps run in order, so each countersign applies to the result of the steps before it; the
    // file itself is the scratch path, so tool output lands in file.out and file.err.
    void apply(const fs::path& file, const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            RunResult r = run(binary("qorda-sign") + " " + step.command + " --key " +
                                  TestPki::key(step.keyOf ? step.keyOf : step.cert).string() + " --cert " +
                                  TestPki::cert(step.cert).string() + " " + file.string(),
                              file);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }

    // Keeps the first 40 characters of the tool's output, the width of a hex SHA-1 digest.
    std::string digestOf(const std::string& name) {
        RunResult r = run(binary("qorda-sign") + " key-digest " + TestPki::cert(name).string(),
                          TestPki::dir() / "digest");
        // EXPECT rather than ASSERT, because an ASSERT macro can only be used in a function
        // returning void.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, 40);
    }
};

TEST_F(TrustCheck, VerdictsOverSignersAndCountersigners) {
    const std::string pinned = digestOf("pinned");
    const std::string pinnedSigner = digestOf("pinned-signer");
    // The views point into pinned and pinnedSigner, which must stay alive while the table is in
    // use.
    const std::string_view table[] = {pinned, pinnedSigner};

    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t expected;
    };
    const Case cases[] = {
        {"unsigned", {}, trust::TRUST_E_NOSIGNATURE},
        {"pinned signer", {{"sign", "pinned-signer"}}, 0},
        {"signer not pinned, no countersignature", {{"sign", "signer"}}, 1},
        {"countersigner pinned", {{"sign", "signer"}, {"countersign", "pinned"}}, 0},
        {"pinned countersigner under a second level",
         {{"sign", "signer"}, {"countersign", "other-signer"}, {"countersign", "pinned"}},
         0},
        {"repeated serial stops before the pinned countersigner",
         {{"sign", "signer"}, {"countersign", "signer"}, {"countersign", "pinned"}},
         1},
        {"re-signing replaces the old signature", {{"sign", "pinned-signer"}, {"sign", "signer"}}, 1},
        {"signer outside the ROOT store", {{"sign", "stranger"}}, trust::CERT_E_CHAINING},
        {"signer not allowed to sign code", {{"sign", "mailer"}}, trust::CERT_E_WRONG_USAGE},
        // A countersignature that claims the pinned certificate but was made with another key.
        {"forged countersignature",
         {{"sign", "signer"}, {"countersign", "pinned", "other-signer"}},
         trust::TRUST_E_COUNTER_SIGNER},
    };
    // Each case reuses the file "case", which program() rewrites unsigned before that case's steps
    // are applied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = program("case");
        apply(file, c.steps);
        // Outcomes in the table: 0 when a pinned key is reached, 1 when the signatures hold but no
        // pinned key is reached, and a trust code for structural or chain failures.
        EXPECT_EQ(trust::verifyProgramFile(file.string(), table), c.expected);
    }
}

TEST_F(TrustCheck, TenSignerLevelsAreExaminedAndNoMore) {
    const std::string pinned = digestOf("pinned");
    const std::string_view table[] = {pinned};
    // Levels alternate between two unpinned certificates so that no serial repeats.
    auto chain = [](int pinnedLevel) {
        // Trace of chain(10): sign with signer, countersign levels 2 to 9 alternating other-signer
        // and signer, then pinned at level 10, giving ten signer levels in all; chain(11) moves
        // pinned to level 11.
        std::vector<Step> steps{{"sign", "signer"}};
        for (int level = 2; level < pinnedLevel; ++level)
            steps.push_back({"countersign", level % 2 == 0 ? "other-signer" : "signer"});
        steps.push_back({"countersign", "pinned"});
        return steps;
    };
    fs::path tenth = program("tenth");
    apply(tenth, chain(10));
    EXPECT_EQ(trust::verifySignature(tenth.string()), 0);
    EXPECT_EQ(trust::verifyProgramFile(tenth.string(), table), 0);

    fs::path eleventh = program("eleventh");
    apply(eleventh, chain(11));
    // With the pinned key one level past the tenth, acceptedSigner gives 0 and verifyProgramFile
    // gives 1, the same as for an unpinned signer.
    EXPECT_EQ(trust::acceptedSigner(eleventh.string(), table), 0);
    EXPECT_EQ(trust::verifyProgramFile(eleventh.string(), table), 1);
}

TEST_F(TrustCheck, DigestComparisonIgnoresLetterCase) {
    std::string lower = digestOf("pinned-signer");
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Guards the test: if the digest had no letters, lowering it would change nothing and case
    // would go untested.
    ASSERT_NE(lower, digestOf("pinned-signer"));
    const std::string_view table[] = {lower};
    fs::path file = program("case-insensitive");
    apply(file, {{"sign", "pinned-signer"}});
    EXPECT_EQ(trust::verifyProgramFile(file.string(), table), 0);
}

TEST_F(TrustCheck, ChangedOrDamagedFilesFailStageOne) {
    const std::string pinnedSigner = digestOf("pinned-signer");
    const std::string_view table[] = {pinnedSigner};
    struct Case {
        const char* name;
        void (*damage)(std::string& bytes);
        int32_t expected;
    };
    const Case cases[] = {
        {"content byte changed", [](std::string& b) { b[10] ^= 0x01; }, trust::TRUST_E_BAD_DIGEST},
        {"byte appended after the magic", [](std::string& b) { b += 'x'; }, trust::TRUST_E_NOSIGNATURE},
        {"signature length beyond the file", [](std::string& b) { b[b.size() - 28 - 4] = static_cast<char>(0x7F); },
         trust::TRUST_E_NOSIGNATURE},
        {"info block not PKCS#7", [](std::string& b) { b[b.size() - 28 - 10] = 1; }, trust::TRUST_E_NOSIGNATURE},
        {"signature bytes garbled",
         [](std::string& b) {
             // Reads two bytes as a big-endian length: with b[size-30]=0x05 and b[size-29]=0x10
             // the length is 0x0510, which is 1296, so the write lands at size-40-1296.
             size_t length = static_cast<unsigned char>(b[b.size() - 29]) |
                             (static_cast<unsigned char>(b[b.size() - 30]) << 8);
             b[b.size() - 40 - length] = 0x05;  // the SEQUENCE tag of the SignedData
         },
         trust::CRYPT_E_ASN1_BADTAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = program("damaged");
        apply(file, {{"sign", "pinned-signer"}});
        // Confirms the file passes before damage, so each later failure comes from that case's
        // damage alone.
        ASSERT_EQ(trust::verifyProgramFile(file.string(), table), 0);
        std::string bytes = readText(file);
        c.damage(bytes);
        writeText(file, bytes);
        EXPECT_EQ(trust::verifyProgramFile(file.string(), table), c.expected);
    }
    // A path that does not exist gives a file error instead of a signature verdict.
    EXPECT_EQ(trust::verifyProgramFile((PrivateMachine::root() / "no-such-file").string(), table),
              trust::CRYPT_E_FILE_ERROR);
}

TEST_F(TrustCheck, RootStoreIsReadAtEveryCheck) {
    const std::string pinnedSigner = digestOf("pinned-signer");
    const std::string_view table[] = {pinnedSigner};
    fs::path file = program("roots");
    apply(file, {{"sign", "pinned-signer"}});
    fs::path store = PrivateMachine::machine() / "certstore" / "ROOT";
    fs::path aside = PrivateMachine::root() / "ROOT-aside";
    // With the store moved away, the same file fails chaining, which shows the store is read again
    // at each check rather than cached; moving it back restores it for later tests.
    fs::rename(store, aside);
    EXPECT_EQ(trust::verifyProgramFile(file.string(), table), trust::CERT_E_CHAINING);
    fs::rename(aside, store);
    EXPECT_EQ(trust::verifyProgramFile(file.string(), table), 0);
}

// The pinned form is the SHA-1 of the key bits: for RSA, the DER RSAPublicKey that the openssl
// tool writes.
TEST_F(TrustCheck, KeyDigestIsSha1OfThePublicKeyBits) {
    const fs::path pub = TestPki::dir() / "pinned.rsapub";
    // The pipeline extracts the public key as DER RSAPublicKey and hashes it; "dgst -r" prints the
    // hex digest before the file name.
    RunResult r = run("openssl x509 -in " + TestPki::cert("pinned").string() +
                          " -noout -pubkey | openssl rsa -pubin -RSAPublicKey_out -outform DER -out " + pub.string() +
                          " && openssl dgst -sha1 -r " + pub.string(),
                      pub);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = r.out.substr(0, 40);
    // Upper-cased to match the form that key-digest and publicKeyDigest produce.
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(digestOf("pinned"), expected);

    // No -out, so the DER bytes arrive through the stdout file, which readText reads in binary
    // mode.
    RunResult der = run("openssl x509 -in " + TestPki::cert("pinned").string() + " -outform DER", pub);
    std::vector<unsigned char> bytes(der.out.begin(), der.out.end());
    EXPECT_EQ(trust::publicKeyDigest(bytes), expected);
}

}  // namespace
}  // namespace launcher_tests

// The environment is registered before RUN_ALL_TESTS, so its SetUp runs before any suite's
// SetUpTestSuite; googletest takes ownership of the object passed to AddGlobalTestEnvironment.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new launcher_tests::PrivateMachine);
    return RUN_ALL_TESTS();
}

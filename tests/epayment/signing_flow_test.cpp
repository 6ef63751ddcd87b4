// Signing requests end to end in process: the bank's message, the SoftHSM2 card, scripted
// presses and PIN, and the bank's check of the reply; each group of return codes reached by the
// fault that causes it.
#include <gtest/gtest.h>

#include "epayment/return_codes.h"
#include "platform/certstore/cert_store.h"
#include "signing_fixture.h"

namespace epayment::test {
namespace {

using Script = std::vector<std::string>;

// All signing tests share the fixture, so each one starts with a fresh workstation and the PKI
// built once per process.
class Signing : public SigningTest {};

TEST_F(Signing, PlainAndEncryptedMessagesAreSignedAndAcceptedByTheBank) {
    makeCard();
    // One signing round: plain or encrypted message, the ExtSessKeyGen value, the data algorithm,
    // the dialog script, and the log line expected for decryption.
    struct Case {
        bool encrypted;
        uint32_t external;
        std::string dataAlgorithm;
        Script script;
        std::string variantLine;
    };
    // The plain case pages forward and back before agreeing. The encrypted cases need the PIN
    // first, before agreeing, and then the PIN again.
    const Case cases[] = {
        {false, 0, "AES 128", {"next", "previous", "agree", kPin, kPin}, ""},
        {true, 0, "AES 128", {kPin, "agree", kPin}, "The DecryptionInternal function is used"},
        {true, 0, "AES 256", {kPin, "agree", kPin}, "The DecryptionInternal function is used"},
        {true, 0, "3DES", {kPin, "agree", kPin}, "The DecryptionInternal function is used"},
        {true, 1, "AES 128", {kPin, "agree", kPin}, "The DecryptionExternal function is used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encrypted ? "encrypted " : "plain ") + c.dataAlgorithm + " external " +
                     std::to_string(c.external));
        // 0 selects the internal encryption and decryption functions and 1 the external ones, as
        // the log checks below confirm.
        setControlNumber("ExtSessKeyGen", c.external);
        bank::MessageOptions options;
        options.payments = 3;
        options.encrypted = c.encrypted;
        options.dataAlgorithm = c.dataAlgorithm;
        const auto message = fields(options);
        const std::string text = messageText(message);
        // The reply starts with a placeholder; a pass from verify shows that sign replaced it with
        // the signed answer.
        std::string reply = "previous";
        ASSERT_EQ(sign(text, c.script, reply), TOLV_OK);
        bank::VerifiedReply verified;
        EXPECT_EQ(verify(message, text, reply, &verified), std::nullopt);
        EXPECT_EQ(verified.encrypted, c.encrypted);
        EXPECT_EQ(verified.paymentCount, 3u);
        // The inner algorithm stays AES 128 whatever data algorithm the message uses, because
        // SharedKeyAlg is not set in this test.
        EXPECT_EQ(verified.innerAlgorithm, "AES 128");
        EXPECT_EQ(verified.serverSerial, "1001");
        EXPECT_EQ(verified.authenticationCertificate, card_.authenticationCertificate);
        EXPECT_EQ(verified.signatureCertificate, card_.signatureCertificate);
        if (!c.variantLine.empty()) {
            EXPECT_TRUE(logged(c.variantLine));
        }
        if (c.encrypted) {
            EXPECT_TRUE(logged(c.external ? "The EncryptionExternal function is used"
                                          : "The EncryptionInternal function is used"));
        }
    }
    // Checked once after all five rounds, since every round appends to the same log file.
    EXPECT_TRUE(logged("<-- Epayment processing completed"));
    // The PIN is never written to the log.
    for (const auto& line : logLines()) EXPECT_EQ(line.find(kPin), std::string::npos) << line;
}

// SharedKeyAlg picks the algorithm for the inner encryption of the reply, and the bank sees it in
// the verified result.
TEST_F(Signing, InnerEncryptionFollowsSharedKeyAlg) {
    makeCard();
    const auto message = fields();
    const std::string text = messageText(message);
    std::string reply;

    setControlString("SharedKeyAlg", "AES 256");
    ASSERT_EQ(sign(text, {"agree", kPin, kPin}, reply), TOLV_OK);
    bank::VerifiedReply verified;
    EXPECT_EQ(verify(message, text, reply, &verified), std::nullopt);
    EXPECT_EQ(verified.innerAlgorithm, "AES 256");
    EXPECT_TRUE(logged("The \"AES 256\" algorithm is used for the inner encryption"));

    // The name is matched case-sensitively: "aes 256" is rejected, and the reply the caller passed
    // in is left untouched.
    setControlString("SharedKeyAlg", "aes 256");
    std::string unchanged = "kept";
    EXPECT_EQ(sign(text, {"agree", kPin, kPin}, unchanged), TOLV_E_INNER_ENCRYPTION);
    EXPECT_EQ(unchanged, "kept");
    EXPECT_TRUE(logged("The algorithm (aes 256) specified for shared key encryption is not supported"));
}

TEST_F(Signing, ServerAndCaFaults) {
    makeCard();
    // Another key signs the message.
    {
        // The fields still carry the PKI's server certificate, so a message signed with a fresh
        // key fails the server signature check.
        auto other = bank::generateKey(1024);
        std::string reply;
        EXPECT_EQ(sign(messageText(fields(), other.get()), {"agree", kPin, kPin}, reply), TOLV_E_SERVER_SIGNATURE);
        EXPECT_TRUE(logged("Failed call to CryptVerifySignature; ret code is 0x80090006"));
    }
    // The registry names a CA of another locality: the installed root does not match it.
    {
        // Only the locality differs from the DN of the installed root, which is enough for the CA
        // lookup to fail.
        setMachineString("Software\\Orvalis\\Kalp\\CA\\test", "DN",
                         "C=BE, L=ELSEWHERE, O=CA, CN=Qorda Test Certification Authority");
        std::string reply;
        EXPECT_EQ(sign(messageText(fields()), {"agree", kPin, kPin}, reply), TOLV_E_CA_CERT);
        EXPECT_TRUE(logged("CA certificate not found in the local store"));
        // The common name followed by more characters before the comma is another CA too.
        setMachineString("Software\\Orvalis\\Kalp\\CA\\test", "DN",
                         "C=BE, L=VELMAR, O=CA, CN=Qorda Test Certification");
        EXPECT_EQ(sign(messageText(fields()), {"agree", kPin, kPin}, reply), TOLV_E_CA_CERT);
        // Restores the DN that SetUp wrote, so the registry holds the default CA again.
        setMachineString("Software\\Orvalis\\Kalp\\CA\\test", "DN", bank::caDistinguishedName({}));
    }
}

// A server certificate of its own: issued by `issuer` (the root by default), with a user type
// and policies; the message is signed with its key.
struct ServerCase {
    std::string name;
    char userType;
    std::vector<std::string> policies;
    bool throughIntermediate;
    int expected;
    std::string logLine;
};

// Each case replaces the server certificate in the fields with one made here and signs the message
// with its key, so only the certificate profile differs from the normal path.
TEST_F(Signing, ServerCertificateProfileAndPolicy) {
    makeCard();
    const ServerCase cases[] = {
        {"type D without policies", 'D', {}, false, TOLV_OK, ""},
        {"type B without policies", 'B', {}, false, TOLV_OK, ""},
        {"type A without policies",
         'A',
         {},
         false,
         TOLV_E_SERVER_POLICY,
         "Extension CertificatePolicies not found in server certificate"},
        {"type A with another policy", 'A', {"2.16.56.1.9.78.45.1.6"}, false, TOLV_E_SERVER_POLICY, ""},
        {"type A with the signer policy", 'A', {"2.16.56.1.9.77.45.2.2"}, false, TOLV_OK, ""},
        {"three VlmInfo elements",
         'D',
         {},
         true,
         TOLV_E_SERVER_CERT,
         "Unexpected intermediate authority in the verified certificate chain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh key per case; the message signature then matches only this case's certificate.
        auto key = bank::generateKey(1024);
        bank::Credential intermediate;
        const bank::Credential* issuer = &pki().root;
        if (c.throughIntermediate) {
            intermediate.key = bank::generateKey(1024);
            bank::CertificateProfile profile;
            profile.subject = {{"C", "BE"}, {"CN", "Qorda intermediate"}};
            profile.serial = 0x3001;
            profile.ca = true;
            profile.keyUsage = "keyCertSign,cRLSign";
            profile.vlmInfo = "V:1:X:1:intermediate";
            intermediate.certificate = bank::makeCertificate(profile, intermediate.key.get(), pki().root.key.get(),
                                                             &pki().root.certificate);
            // The intermediate goes into the machine CA store so the chain can be built through
            // it; the code under test then rejects a chain with that extra level.
            ASSERT_TRUE(platform::certstore::addCertificate(platform::certstore::Location::LocalMachine, "CA",
                                                            intermediate.certificate));
            issuer = &intermediate;
        }
        bank::CertificateProfile profile;
        profile.subject = {{"C", "BE"}, {"CN", "Qorda server " + c.name}};
        profile.serial = 0x4001;
        profile.keyUsage = "digitalSignature";
        // The user type fills the third field of VlmInfo; for example 'A' gives "V:1:A:1:server".
        profile.vlmInfo = std::string("V:1:") + c.userType + ":1:server";
        profile.policies = c.policies;
        auto message = fields();
        message.serverCertificate = bank::makeCertificate(profile, key.get(), issuer->key.get(), &issuer->certificate);
        std::string reply;
        EXPECT_EQ(sign(messageText(message, key.get()), {"agree", kPin, kPin}, reply), c.expected);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(logged(c.logLine));
        }
        if (c.expected == TOLV_OK) {
            // Only accepted cases go to the bank check, with the text rebuilt from the same fields
            // and the same key.
            EXPECT_EQ(verify(message, messageText(message, key.get()), reply), std::nullopt);
        }
    }
}

// Each OCSP case starts its own responder with a given mode and index, then stops it, so every
// sign call meets a fresh process.
TEST_F(Signing, OcspAnswers) {
    makeCard();
    struct Case {
        std::string mode;
        bool listed;
        bool revoked;
        int expected;
        std::string logLine;
    };
    const Case cases[] = {
        {"good", true, false, TOLV_OK, "Succeeded call to the OCSP"},
        {"good", true, true, TOLV_E_OCSP_REVOKED, "Failed call to ocsp_one; ret code is 0x00000001"},
        // Unknown to the responder.
        {"good", false, false, TOLV_E_OCSP_FAILED, "Failed call to ocsp_one; ret code is 0x00000002"},
        // No responder certificate in the answer.
        {"no-certs", true, false, TOLV_E_OCSP_FAILED, "Failed call to ocsp_one; ret code is 0xFFFFFFFA"},
        {"try-later", true, false, TOLV_E_OCSP_UNREACHABLE, "Failed call to ocsp_one; ret code is 0xFFFFFFFD"},
        {"wrong-nonce", true, false, TOLV_E_OCSP_FAILED, "Failed call to ocsp_one; ret code is 0xFFFFFFF5"},
        // What the network announces is not taken on trust: an answer above 1 MiB is refused
        // before it is read whole, and so is one of another content type.
        {"oversized", true, false, TOLV_E_OCSP_UNREACHABLE, "Failed call to ht_post; ret code is 0xFFFFFFFF"},
        {"text", true, false, TOLV_E_OCSP_UNREACHABLE, "Failed call to HttpQueryInfo; ret code is 0x00002F76"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + (c.revoked ? " revoked" : "") + (c.listed ? "" : " unknown"));
        // An empty index leaves the server certificate unknown to the responder; otherwise it is
        // listed as good or as revoked.
        startOcsp(c.mode, c.listed ? indexFor(c.revoked) : "");
        std::string reply;
        EXPECT_EQ(sign(messageText(fields()), {"agree", kPin, kPin}, reply), c.expected);
        EXPECT_TRUE(logged(c.logLine));
        // Stopping within the loop also removes the ocsp folder, so the next case writes its index
        // and keys from scratch.
        stopOcsp();
    }
    // Nobody listens: the transport fails.
    setMachineString("Software\\Orvalis\\Kalp\\OCSP\\test", "URI", "http://127.0.0.1:9/ocsp");
    std::string reply;
    EXPECT_EQ(sign(messageText(fields()), {"agree", kPin, kPin}, reply), TOLV_E_OCSP_UNREACHABLE);
    EXPECT_TRUE(logged("Failed call to ht_post; ret code is 0xFFFFFFFF"));
    // "DontUseOcsp" with a lowest byte other than 0 skips the query.
    setControlNumber("DontUseOcsp", 1);
    EXPECT_EQ(sign(messageText(fields()), {"agree", kPin, kPin}, reply), TOLV_OK);
    EXPECT_TRUE(logged("Skipped the call to ocsp_one"));
    // 256 has a lowest byte of 0, so the query is made again and fails against port 9, unlike the
    // value 1 above.
    setControlNumber("DontUseOcsp", 256);
    EXPECT_EQ(sign(messageText(fields()), {"agree", kPin, kPin}, reply), TOLV_E_OCSP_UNREACHABLE);
}

// Each card fault comes from how the card is built or which user id the message names; the dialog
// script is the same every time.
TEST_F(Signing, CardFaults) {
    struct Case {
        std::string name;
        bank::CardOptions card;
        std::string messageUserId;
        int expected;
        std::string logLine;
    };
    bank::CardOptions onlyDefault;
    onlyDefault.signatureKey = false;
    bank::CardOptions nonRepudiation;
    nonRepudiation.authenticationNonRepudiation = true;
    bank::CardOptions twoUsers;
    // The signature certificate gets a user id different from the authentication one, which gives
    // the mismatched-users case.
    twoUsers.signatureUserId = "987654321009";
    const Case cases[] = {
        {"only the default container", onlyDefault, "123456789002", TOLV_E_SIG_CONTAINER,
         "No container found other than the default key container \"Authentication\""},
        {"authentication key with non-repudiation", nonRepudiation, "123456789002", TOLV_E_KEY_USAGE,
         "Unexpected non-repudiation key usage in the authentication certificate"},
        {"certificates of two users", twoUsers, "123456789002", TOLV_E_USER_ID_CARD,
         "The PKI user id in the signature and authentication certificates don't correspond"},
        {"another user's card",
         {},
         "987654321099",
         TOLV_E_USER_ID_PAYMENT,
         "no certificate could be found in the Personal store for PKI user id 987654321099"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token and user stores are cleared before each new card, so certificates from the
        // previous case cannot be found.
        resetCard();
        makeCard(c.card);
        bank::MessageOptions options;
        // The last case keeps a normal card but names another user id in the message, so the
        // user's personal store has no match for it.
        options.pkiUserId = c.messageUserId;
        std::string reply;
        EXPECT_EQ(sign(messageText(fields(options)), {"agree", kPin, kPin}, reply), c.expected);
        EXPECT_TRUE(logged(c.logLine));
    }
}

// An extra key beside the signature key leaves two non-default containers, so the container name
// has to come from the signature certificate in the personal store.
TEST_F(Signing, WithSeveralOtherContainersThePersonalStoreNamesTheSignatureContainer) {
    bank::CardOptions options;
    options.extraKeyLabel = "Old key";
    makeCard(options);
    const auto message = fields();
    const std::string text = messageText(message);
    std::string reply;
    ASSERT_EQ(sign(text, {"agree", kPin, kPin}, reply), TOLV_OK);
    EXPECT_EQ(verify(message, text, reply), std::nullopt);
    EXPECT_TRUE(logged("Assuming \"Signature\" as signature container name"));
    // Without the signature certificate in the personal store nothing names it.
    namespace cs = platform::certstore;
    // Removing that certificate from the user's MY store, found by its thumbprint, leaves nothing
    // to pick between the two containers.
    ASSERT_TRUE(cs::deleteCertificate(cs::Location::CurrentUser, "MY", cs::thumbprint(card_.signatureCertificate)));
    EXPECT_EQ(sign(text, {"agree", kPin, kPin}, reply), TOLV_E_SIG_CONTAINER);
    EXPECT_TRUE(logged("No signature key container could be identified (dwNrNonDefCont=2)"));
}

TEST_F(Signing, UserEndsAndCardEvents) {
    makeCard();
    // Both texts are built before the double is registered; they depend only on the card
    // certificates and the PKI.
    const std::string text = messageText(fields());
    bank::MessageOptions encrypted;
    encrypted.encrypted = true;
    const std::string encryptedText = messageText(fields(encrypted));
    struct Case {
        std::string name;
        Script script;
        std::string removed;
        std::string failing;
        int expected;
        bool encryptedMessage = false;
    };
    const Case cases[] = {
        {"payment dialog cancelled", {"next", "cancel"}, "", "", TOLV_E_CANCELLED},
        {"PIN prompt cancelled", {"agree", "<cancel>"}, "", "", TOLV_E_PIN_CANCELLED},
        {"card removed while the payments show", {"agree", kPin, kPin}, "1", "", TOLV_E_CARD_REMOVED},
        {"the card fails to sign", {"agree", kPin, kPin}, "", "C_Sign", TOLV_E_FIRST_SIGNATURE},
        {"the card's container cannot be opened", {"agree", kPin, kPin}, "", "C_OpenSession", TOLV_E_CARD_CONTEXT},
        {"the card fails to unwrap the session key", {kPin, "agree", kPin}, "", "C_Decrypt", TOLV_E_DECRYPTION, true},
    };
    // From here on the provider goes through the double, which reads the P11DOUBLE_* variables on
    // each request.
    useCardDouble();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or clears both switches, so a card-removed or failing call from one case
        // never carries into the next.
        if (c.removed.empty()) unsetenv("P11DOUBLE_CARD_REMOVED");
        else setenv("P11DOUBLE_CARD_REMOVED", c.removed.c_str(), 1);
        if (c.failing.empty()) unsetenv("P11DOUBLE_FAIL");
        else setenv("P11DOUBLE_FAIL", c.failing.c_str(), 1);
        std::string reply = "kept";
        EXPECT_EQ(sign(c.encryptedMessage ? encryptedText : text, c.script, reply), c.expected);
        // On every failure the caller's reply string must come back unchanged.
        EXPECT_EQ(reply, "kept");
    }
    unsetenv("P11DOUBLE_CARD_REMOVED");
    unsetenv("P11DOUBLE_FAIL");
    EXPECT_TRUE(logged("Smart card unexpectedly removed"));
    EXPECT_TRUE(logged("Card prematurely removed"));
    // The agreement is not taken from a script where the machine does not allow scripted consent,
    // and the script is left as it was.
    setMachineNumber("Software\\Orvalis", "UiScriptAllowed", 0);
    std::string reply;
    EXPECT_EQ(sign(text, {"agree", kPin, kPin}, reply), TOLV_E_CANCELLED);
    EXPECT_EQ(readFile(root_ / "ui-script.txt"), std::string("agree\n") + kPin + "\n" + kPin + "\n");
}

TEST_F(Signing, NoCardInTheReaderAndTheUserCancels) {
    makeCard();
    const std::string text = messageText(fields());
    // A fresh token store: the reader's token holds no container, as when no card is inserted.
    std::filesystem::remove_all(root_ / "tokens");
    std::filesystem::create_directories(root_ / "tokens");
    std::string reply;
    EXPECT_EQ(sign(text, {"cancel"}, reply), TOLV_E_CARD_CANCELLED);
    EXPECT_TRUE(logged("PIN presentation cancelled by operator or timed out"));
}

}  // namespace
}  // namespace epayment::test

// The return codes of a damaged card, of a card that fails part-way through a request, and of a
// reply that cannot be encrypted for the bank: each code reached by the fault that causes it, with
// the line the control logs about it and the trace of the failed request.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/evp.h>

#include "epayment/return_codes.h"
#include "platform/certstore/cert_store.h"
#include "signing_fixture.h"

namespace epayment::test {
namespace {

namespace cs = platform::certstore;
using bank::CertificateState;

class SigningFaults : public SigningTest {
protected:
    // Signs `text` and checks the code, the trace of the failed request and `logLine` (when not
    // empty) among the lines this request wrote; the reply text is left as it was.
    void expectFailure(const std::string& text, const std::vector<std::string>& script, int expected,
                       const std::string& logLine) {
        const std::size_t before = logLines().size();
        std::string reply = "kept";
        EXPECT_EQ(sign(text, script, reply), expected);
        EXPECT_EQ(reply, "kept");
        const auto lines = logLines();
        auto wrote = [&](const std::string& end) {
            for (std::size_t i = before; i < lines.size(); ++i)
                if (lines[i].size() >= end.size() &&
                    lines[i].compare(lines[i].size() - end.size(), end.size(), end) == 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(wrote(std::string("<-- Epayment processing failed (") + returnCodeName(expected) + " code " +
                          std::to_string(expected) + ")"));
        if (!logLine.empty()) {
            std::string written;
            for (std::size_t i = before; i < lines.size(); ++i) written += lines[i] + "\n";
            EXPECT_TRUE(wrote(logLine)) << logLine << " not among:\n" << written;
        }
    }
};

TEST_F(SigningFaults, DamagedCards) {
    struct Case {
        std::string name;
        CertificateState authentication;
        CertificateState signature;
        bool caOnCard;
        int expected;
        std::string logLine;
    };
    const Case cases[] = {
        {"the authentication certificate is missing", CertificateState::Missing, CertificateState::Sound, true,
         TOLV_E_CARD_KEY, "Failed call to CryptGetKeyParam; ret code is 0x8009000D"},
        {"the signature certificate is missing", CertificateState::Sound, CertificateState::Missing, true,
         TOLV_E_CARD_KEY, "Failed call to CryptGetKeyParam; ret code is 0x8009000D"},
        {"the card CA certificate is missing", CertificateState::Sound, CertificateState::Sound, false, TOLV_E_CARD_CA,
         "Failed call to CryptGetKeyParam(GKP_CERTIFICATE_ROOT); ret code is 0x8009000D"},
        {"the authentication certificate's serial number does not check", CertificateState::BadSerialNumber,
         CertificateState::Sound, true, TOLV_E_AUTH_CERT, "Invalid Subject Serial Number"},
        {"the signature certificate's serial number does not check", CertificateState::Sound,
         CertificateState::BadSerialNumber, true, TOLV_E_SIG_CERT, "Invalid Subject Serial Number"},
        {"the authentication certificate expired", CertificateState::Expired, CertificateState::Sound, true,
         TOLV_E_AUTH_CHAIN,
         "Error 0x800b0101 from the verification of certificate 0 (of 3) of the authentication chain"},
        {"the signature certificate expired", CertificateState::Sound, CertificateState::Expired, true,
         TOLV_E_SIG_CHAIN, "Error 0x800b0101 from the verification of certificate 0 (of 3) of the signature chain"},
        {"the authentication certificate is cut short", CertificateState::Truncated, CertificateState::Sound, true,
         TOLV_E_AUTH_CERT, "Failed call to CryptDecodeObjectEx(X509_NAME); ret code is 0x8009310B"},
        {"the signature certificate is cut short", CertificateState::Sound, CertificateState::Truncated, true,
         TOLV_E_SIG_CERT, "Failed call to CryptDecodeObjectEx(X509_NAME); ret code is 0x8009310B"},
        {"the authentication certificate is of another key", CertificateState::OfAnotherKey, CertificateState::Sound,
         true, TOLV_E_SECOND_SIGNATURE, "Auto-verif of 2nd signature failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCard();
        // A card without its CA certificate leaves the chains to the CA certificate the user already has.
        if (!c.caOnCard) {
            ASSERT_TRUE(cs::addCertificate(cs::Location::CurrentUser, "CA", pki().cardCa.certificate));
        }
        bank::CardOptions options;
        options.authenticationCertificate = c.authentication;
        options.signatureCertificate = c.signature;
        options.caCertificate = c.caOnCard;
        if (c.authentication == CertificateState::Truncated || c.signature == CertificateState::Truncated) {
            // A certificate cut short cannot be registered: the card was registered while sound.
            makeCard();
            std::filesystem::remove_all(root_ / "tokens");
            std::filesystem::create_directories(root_ / "tokens");
            options.modulePath = softhsm_;
            options.keyBits = 1024;
            const auto error = bank::makeCard(pki(), options, card_);
            ASSERT_FALSE(error) << *error;
        } else {
            makeCard(options);
        }
        expectFailure(messageText(fields()), {"agree", kPin, kPin}, c.expected, c.logLine);
    }
}

TEST_F(SigningFaults, CardFailsPartWayThroughTheRequest) {
    makeCard();
    const std::string text = messageText(fields());
    struct Case {
        std::string name;
        std::string failing;
        int from;  // the failing call's first failing occurrence
        int expected;
        std::string logLine;
    };
    // The calls of a request, in order: a session on the default container, one on the signature
    // container, the card's presence at each press, two signing calls for the first signature, both
    // sessions closed, the default container opened again, two signing calls for the second.
    const Case cases[] = {
        {"the signature container cannot be opened", "C_OpenSession", 2, TOLV_E_SIG_CONTEXT,
         "Failed call to CryptAcquireContext; ret code is 0x80090020"},
        {"the card's presence cannot be read", "C_GetSlotInfo", 1, TOLV_E_INTERNAL,
         "Failed call to CryptGetProvParam(GPP_CARD_INSERTED); ret code is 0x80090020"},
        {"the signature container cannot be released", "C_CloseSession", 1, TOLV_E_RELEASE_CONTEXT,
         "Failed call to CryptReleaseContext(Sig container); ret code is 0x80090020"},
        {"the default container cannot be released", "C_CloseSession", 2, TOLV_E_RELEASE_CONTEXT,
         "Failed call to CryptReleaseContext(default container); ret code is 0x80090020"},
        {"the default container cannot be opened again", "C_OpenSession", 3, TOLV_E_REOPEN_CONTEXT,
         "Failed call to CryptAcquireContext(default container); ret code is 0x80090020"},
        {"the second signature fails", "C_Sign", 3, TOLV_E_SECOND_SIGNATURE,
         "Failed call to CryptSignHash; ret code is 0x80090020"},
    };
    useCardDouble();
    const auto calls = root_ / "p11-calls";
    setenv("P11DOUBLE_CALLS", calls.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(calls);
        setenv("P11DOUBLE_FAIL", c.failing.c_str(), 1);
        setenv("P11DOUBLE_FAIL_FROM", std::to_string(c.from).c_str(), 1);
        expectFailure(text, {"agree", kPin, kPin}, c.expected, c.logLine);
    }
    // No card in the reader, and the reader fails while the control waits for one.
    std::filesystem::remove_all(root_ / "tokens");
    std::filesystem::create_directories(root_ / "tokens");
    std::filesystem::remove(calls);
    setenv("P11DOUBLE_FAIL", "C_GetSlotList", 1);
    setenv("P11DOUBLE_FAIL_FROM", "2", 1);
    expectFailure(text, {"wait"}, TOLV_E_CARD_WAIT, "Failed call to CryptAcquireContext; ret code is 0x80090020");
}

TEST_F(SigningFaults, ReplyCannotBeEncryptedForTheBank) {
    makeCard();
    bank::Key ecKey(EVP_EC_gen("P-256"));
    ASSERT_TRUE(ecKey);
    bank::CertificateProfile profile;
    profile.subject = {{"C", "BE"}, {"CN", "Qorda encryption (EC)"}};
    profile.serial = 0x5001;
    profile.keyUsage = "keyAgreement";
    struct Case {
        std::string name;
        builder::Bytes certificate;
        std::string logLine;
    };
    const Case cases[] = {
        {"an encryption certificate of an EC key",
         bank::makeCertificate(profile, ecKey.get(), pki().root.key.get(), &pki().root.certificate),
         "Failed call to CryptImportPublicKeyInfo; ret code is 0x80090005"},
        {"an encryption field that is no certificate", builder::Bytes{'n', 'o', 't', ' ', 'D', 'E', 'R'},
         "Failed call to CertCreateCertificateContext; ret code is 0x8009310B"},
    };
    for (uint32_t external : {0u, 1u}) {
        setControlNumber("ExtSessKeyGen", external);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (external ? " (external)" : " (internal)"));
            ASSERT_FALSE(c.certificate.empty());
            bank::MessageOptions options;
            options.encrypted = true;
            auto message = fields(options);
            message.encryptionCertificate = c.certificate;
            expectFailure(messageText(message), {kPin, "agree", kPin}, TOLV_E_ENCRYPTION, c.logLine);
        }
    }
}

}  // namespace
}  // namespace epayment::test

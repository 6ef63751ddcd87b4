// Shared fixture of the signing tests: the bank's test PKI (made once per suite), a private
// workstation (registry, certificate stores, log) with the platform CA installed and scripted
// consent allowed, a SoftHSM2 token per test made into the user's card and registered in the
// personal store by qorda-card, and the loopback OCSP responder on demand.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "bank_pki.h"
#include "card_maker.h"
#include "test_environment.h"

namespace epayment::test {

inline constexpr const char* kProvider = "Qorda Smart Card Provider";
inline constexpr const char* kPin = "123456";

class SigningTest : public EPaymentTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static bank::BankPki& pki();
    static std::string binary(const std::string& name);
    // Runs a shell command line; its exit status and standard output.
    static int run(const std::string& commandLine, std::string* out = nullptr);

    // Provisions the card (through `module`, SoftHSM2 by default) and registers it.
    void makeCard(bank::CardOptions options = {}, const std::string& module = {});
    // Forgets the card: empty token store, empty personal and CA stores of the user.
    void resetCard();
    // Registers the provider with the test double module in front of SoftHSM2.
    void useCardDouble();

    // The message fields for this card, and the signed message as base64 text.
    builder::MessageFields fields(bank::MessageOptions options = {});
    std::string messageText(const builder::MessageFields& fields, EVP_PKEY* signer = nullptr);

    // One signing request with the ui script `script` (one press or PIN per line).
    int sign(const std::string& text, const std::vector<std::string>& script, std::string& reply);
    // The bank's check of a reply; nothing when accepted, else the reason.
    std::optional<std::string> verify(const builder::MessageFields& fields, const std::string& text,
                                      const std::string& reply, bank::VerifiedReply* verified = nullptr);

    // Starts the loopback OCSP responder (index listing the server certificate, revoked or not,
    // or an empty index) and points the registry at it with "DontUseOcsp" = 0.
    void startOcsp(const std::string& mode, const std::string& index);
    void stopOcsp();
    std::string indexFor(bool revoked) const;

    void setMachineString(const std::string& key, const std::string& name, const std::string& value);
    void setMachineNumber(const std::string& key, const std::string& name, uint32_t value);

    bank::Card card_;
    std::string softhsm_;
    pid_t responder_ = -1;
};

}  // namespace epayment::test

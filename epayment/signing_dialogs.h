// The two dialogs of a signing request, behind an interface: the card insertion dialog and the
// payment dialog. The flow only sees this interface; the scripted implementation here serves
// tests and headless runs, a windowed one plugs in beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "epayment/card_provider.h"
#include "epayment/message.h"

namespace epayment {

// Ends of the payment dialog.
inline constexpr uint32_t DIALOG_AGREED = 0;
inline constexpr uint32_t DIALOG_CANCELLED = 1223;
inline constexpr uint32_t DIALOG_TIMED_OUT = 258;
inline constexpr uint32_t DIALOG_CARD_REMOVED = 1617;

// Ends of the card insertion dialog.
inline constexpr int WAIT_CARD_READY = 0;
inline constexpr int WAIT_CARD_CANCELLED = 1;
inline constexpr int WAIT_CARD_ERROR = 2;

// What the payment dialog shows and watches.
struct PaymentDialogInput {
    CardContext* authenticationContext = nullptr;  // polled for the card's presence
    const std::vector<PaymentRecord>* payments = nullptr;
    Bytes serverCertificate;
};

// Builds the reply when the user agrees: the reply bytes and a return code.
using ReplyBuilder = std::function<int(Bytes& reply)>;

class SigningDialogs {
public:
    virtual ~SigningDialogs() = default;
    // Waits (60 seconds at most) until the provider's default container opens.
    virtual int waitForCard(const std::string& providerName, std::unique_ptr<CardContext>& context) = 0;
    // Shows the payments; on agreement runs `build` while still open and passes back its reply
    // and code. DIALOG_AGREED, DIALOG_CANCELLED, DIALOG_TIMED_OUT, DIALOG_CARD_REMOVED, NTE_FAIL
    // on a provider error, or another platform error.
    virtual uint32_t showPayments(const PaymentDialogInput& input, const ReplyBuilder& build, Bytes& reply,
                                  int& replyCode) = 0;
};

// Takes its button presses from the ui script ("agree", "cancel", "next", "previous",
// "details", "certificate", "help"), one line per press, as scripted windows do. The payment
// dialog is a consent window: it takes script lines only where the machine allows scripted
// consent, and without such a script it ends as cancelled (nobody is there to agree). Checks the
// card's presence before each press.
class ScriptedSigningDialogs : public SigningDialogs {
public:
    int waitForCard(const std::string& providerName, std::unique_ptr<CardContext>& context) override;
    uint32_t showPayments(const PaymentDialogInput& input, const ReplyBuilder& build, Bytes& reply,
                          int& replyCode) override;
};

// The dialogs a new control uses (the scripted ones until a windowed implementation is set).
using SigningDialogsFactory = std::function<std::unique_ptr<SigningDialogs>()>;
void setSigningDialogsFactory(SigningDialogsFactory factory);
std::unique_ptr<SigningDialogs> makeSigningDialogs();

}  // namespace epayment

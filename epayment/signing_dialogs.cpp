#include "epayment/signing_dialogs.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "epayment/cert_codes.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "epayment/error_pages.h"
#include "platform/ui/ui.h"

namespace epayment {

namespace {

using namespace std::chrono_literals;

constexpr auto kCardWait = 60s;
constexpr auto kPollInterval = 100ms;

std::mutex factoryMutex;
SigningDialogsFactory& factory() {
    static SigningDialogsFactory installed;
    return installed;
}

// The next press of a scripted window, journalled as windows journal their presses; nothing
// when the script is exhausted (or, for a consent window, may not give consent).
std::optional<std::string> nextPress(std::string_view window, platform::ui::Consent consent) {
    auto line = platform::ui::takeScriptLine(consent);
    if (line) platform::ui::journal("press", window, *line, 0, "pressed");
    return line;
}

}  // namespace

int ScriptedSigningDialogs::waitForCard(const std::string& providerName, std::unique_ptr<CardContext>& context) {
    std::lock_guard lock(cardInsertionDialogLock());
    platform::ui::dialogShown("Intro_DlgBox", "Insert your smart card");
    const auto press = nextPress("Intro_DlgBox", platform::ui::Consent::No);
    if (press && *press == "cancel") return WAIT_CARD_CANCELLED;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kCardWait) {
        const uint32_t error = CardContext::acquire(providerName, "", context);
        if (error == 0) return WAIT_CARD_READY;
        if (error != NTE_BAD_KEYSET) {
            logFailedCall("CryptAcquireContext", error);
            return WAIT_CARD_ERROR;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return WAIT_CARD_CANCELLED;
}

uint32_t ScriptedSigningDialogs::showPayments(const PaymentDialogInput& input, const ReplyBuilder& build, Bytes& reply,
                                              int& replyCode) {
    const std::size_t count = input.payments ? input.payments->size() : 0;
    if (count == 0 || !input.authenticationContext) {
        logFailedCall("DialogBoxParam", 87);
        return 87;
    }
    std::size_t current = 1;
    auto show = [&] {
        platform::ui::dialogShown("Payment_DlgBox",
                                  formatText("%d/%d", static_cast<int>(current), static_cast<int>(count)));
    };
    show();
    // The card presence is checked before each press, as the presence thread reports it.
    auto cardState = [&]() -> uint32_t {
        uint32_t inserted = 0;
        if (const uint32_t error = input.authenticationContext->cardInserted(inserted)) {
            logFailedCall("CryptGetProvParam(GPP_CARD_INSERTED)", error);
            return NTE_FAIL;
        }
        if (!inserted) {
            logError("Smart card unexpectedly removed");
            return DIALOG_CARD_REMOVED;
        }
        return 0;
    };
    // The payment dialog stands for the user's consent: without a script that may give it there
    // is nobody to agree here, and the dialog ends as cancelled.
    if (!platform::ui::scriptSet() || !platform::ui::scriptMayGiveConsent()) {
        logError("No one can agree to the payments here: the payment dialog is cancelled");
        return DIALOG_CANCELLED;
    }
    // A bounded number of presses: an exhausted script waits for the card to go, at most 60 s.
    for (int presses = 0; presses < 1000; ++presses) {
        if (const uint32_t state = cardState()) return state;
        const auto press = nextPress("Payment_DlgBox", platform::ui::Consent::Yes);
        if (press && *press == "cancel") return DIALOG_CANCELLED;
        if (!press) {
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < kCardWait) {
                if (const uint32_t state = cardState()) return state;
                std::this_thread::sleep_for(kPollInterval);
            }
            return DIALOG_TIMED_OUT;
        }
        const PaymentRecord& payment = (*input.payments)[current - 1];
        if (*press == "agree") {
            logTrace("Agreement button actioned");
            replyCode = build(reply);
            return DIALOG_AGREED;
        }
        if (*press == "next" && current < count) {
            ++current;
            show();
        } else if (*press == "previous" && current > 1) {
            --current;
            show();
        } else if (*press == "details" && !payment.detailUrl.empty()) {
            startBrowser(payment.detailUrl);
        }
    }
    return DIALOG_TIMED_OUT;
}

void setSigningDialogsFactory(SigningDialogsFactory make) {
    std::lock_guard lock(factoryMutex);
    factory() = std::move(make);
}

std::unique_ptr<SigningDialogs> makeSigningDialogs() {
    std::lock_guard lock(factoryMutex);
    if (factory()) return factory()();
    return std::make_unique<ScriptedSigningDialogs>();
}

}  // namespace epayment

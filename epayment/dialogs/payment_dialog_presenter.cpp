/*
 * Holds the button and page logic of the payment and intro dialogs, apart from any drawing. Each
 * presenter reads its dialog state through state() and changes it here only through update with a
 * lambda. Its inputs are card reports, button presses, the tab and enter keys and animation ticks;
 * the PressEffect that press returns tells the caller what to do next. A non-zero end makes both
 * presenters ignore further card reports and presses, and the payment presenter's signing flag
 * does the same.
 */
#include "epayment/dialogs/payment_dialog_presenter.h"

#include "epayment/cert_codes.h"
#include "epayment/signing_dialogs.h"

namespace epayment::dialogs {

namespace {

int index(PaymentButton button) { return static_cast<int>(button); }

}  // namespace

int animationFrame(int step) {
    // A negative step is first brought into 0..kAnimationSteps-1, so -1 becomes kAnimationSteps-1.
    // Steps 0, 1 and 2 of each cycle then give 142, 143 and 144, and every other step gives 141.
    const int inCycle = ((step % kAnimationSteps) + kAnimationSteps) % kAnimationSteps;
    return inCycle < 3 ? 142 + inCycle : 141;
}

ButtonPlace buttonPlace(PaymentButton button) {
    switch (button) {
    case PaymentButton::Agree: return {401, 434, 67, 27};
    case PaymentButton::Cancel: return {480, 434, 27, 27};
    case PaymentButton::Certificate: return {550, 434, 27, 27};
    case PaymentButton::Details: return {402, 388, 67, 27};
    case PaymentButton::Previous: return {480, 388, 27, 27};
    case PaymentButton::Next: return {550, 388, 27, 27};
    case PaymentButton::Help: return {520, 28, 46, 38};
    }
    // A value outside the enumeration gets an empty place.
    return {};
}

const char* buttonName(PaymentButton button) {
    switch (button) {
    case PaymentButton::Agree: return "agree";
    case PaymentButton::Cancel: return "cancel";
    case PaymentButton::Certificate: return "certificate";
    case PaymentButton::Details: return "details";
    case PaymentButton::Previous: return "previous";
    case PaymentButton::Next: return "next";
    case PaymentButton::Help: return "help";
    }
    return "";
}

Face PaymentDialogState::face(PaymentButton button) const {
    // Hidden outranks Inactive and Inactive outranks focus, so a focused inactive button shows as
    // Inactive.
    if (button == PaymentButton::Help && !helpShown) return Face::Hidden;
    if (inactive[index(button)]) return Face::Inactive;
    return focus == index(button) ? Face::Highlighted : Face::Normal;
}

std::string PaymentDialogState::counter() const { return std::to_string(current) + "/" + std::to_string(count); }

PaymentDialogPresenter::PaymentDialogPresenter(std::vector<std::string> detailUrls, bool helpShown)
        : detailUrls_(std::move(detailUrls)) {
    // Agree, Details and Previous start inactive; Next starts inactive only when there are fewer
    // than two pages.
    update([&](PaymentDialogState& s) {
        s.count = static_cast<int>(detailUrls_.size());
        s.helpShown = helpShown;
        s.inactive[index(PaymentButton::Agree)] = true;
        s.inactive[index(PaymentButton::Details)] = true;
        s.inactive[index(PaymentButton::Previous)] = true;
        s.inactive[index(PaymentButton::Next)] = s.count < 2;
    });
}

const std::string& PaymentDialogPresenter::detailUrl() const {
    // at() throws std::out_of_range when current - 1 is not a valid index, as with an empty list.
    return detailUrls_.at(static_cast<std::size_t>(state().current - 1));
}

void PaymentDialogPresenter::updateDetails(PaymentDialogState& s) const {
    // Details stays inactive until a card is present, and for any page whose URL is empty.
    s.inactive[index(PaymentButton::Details)] = !s.cardPresent || detailUrls_[s.current - 1].empty();
}

void PaymentDialogPresenter::cardReport(int value) {
    // Reports are ignored once the dialog has ended or signing has begun; an unknown value changes
    // nothing.
    if (state().end || state().signing) return;
    update([&](PaymentDialogState& s) {
        switch (value) {
        case REPORT_CARD_PRESENT:
            s.animating = false;
            s.cardPresent = true;
            updateDetails(s);
            s.inactive[index(PaymentButton::Agree)] = false;
            break;
        case REPORT_CARD_REMOVED:
            s.inactive[index(PaymentButton::Agree)] = true;
            s.inactive[index(PaymentButton::Details)] = true;
            s.end = DIALOG_CARD_REMOVED;
            break;
        // A provider failure ends the dialog with NTE_FAIL taken as an unsigned 32-bit value.
        case REPORT_PROVIDER_ERROR: s.end = static_cast<uint32_t>(NTE_FAIL); break;
        case REPORT_TIMEOUT: s.end = DIALOG_TIMED_OUT; break;
        default: break;
        }
    });
}

PressEffect PaymentDialogPresenter::press(PaymentButton button) {
    const Face face = state().face(button);
    // Faces are checked first, so a hidden help button or any inactive button never has an effect.
    if (state().end || state().signing || face == Face::Inactive || face == Face::Hidden) return PressEffect::None;
    switch (button) {
    case PaymentButton::Agree:
        update([](PaymentDialogState& s) {
            // Agree deactivates every button that could change the outcome and sets signing, which
            // also blocks later reports and presses.
            for (auto b :
                 {PaymentButton::Agree, PaymentButton::Cancel, PaymentButton::Certificate, PaymentButton::Details})
                s.inactive[index(b)] = true;
            s.signing = true;
        });
        return PressEffect::Sign;
    case PaymentButton::Cancel:
        update([](PaymentDialogState& s) {
            s.inactive[index(PaymentButton::Agree)] = true;
            s.inactive[index(PaymentButton::Cancel)] = true;
        });
        // end is not set here; Agree and Cancel are only deactivated, so the press cannot repeat.
        return PressEffect::EndCancelledSoon;
    case PaymentButton::Certificate: return PressEffect::ViewCertificate;
    case PaymentButton::Help: return PressEffect::OpenHelp;
    case PaymentButton::Details: return state().cardPresent ? PressEffect::OpenDetails : PressEffect::None;
    case PaymentButton::Previous:
    case PaymentButton::Next: {
        const bool forward = button == PaymentButton::Next;
        // Paging stops at the ends. With 3 pages, Next on page 3 does nothing, while Next on page
        // 2 moves to page 3, deactivates Next and moves a focus on Next to Previous.
        if (forward ? state().current >= state().count : state().current <= 1) return PressEffect::None;
        update([&](PaymentDialogState& s) {
            s.current += forward ? 1 : -1;
            s.inactive[index(PaymentButton::Previous)] = s.current == 1;
            s.inactive[index(PaymentButton::Next)] = s.current == s.count;
            // The focus leaves a button that has just become inactive for its opposite.
            if (s.inactive[index(PaymentButton::Previous)] && s.focus == index(PaymentButton::Previous))
                s.focus = index(PaymentButton::Next);
            if (s.inactive[index(PaymentButton::Next)] && s.focus == index(PaymentButton::Next))
                s.focus = index(PaymentButton::Previous);
            updateDetails(s);
        });
        return PressEffect::PageChanged;
    }
    }
    return PressEffect::None;
}

void PaymentDialogPresenter::tabReleased() {
    update([](PaymentDialogState& s) {
        int next = s.focus;
        // Walks the buttons after the focus as 1..kButtonCount, wrapping from kButtonCount back to
        // 1, and stops at the first Normal one. The focused button is Highlighted, not Normal, so
        // it is skipped; when no button is Normal, the focus stays.
        for (int tries = 0; tries < kButtonCount; ++tries) {
            next = next % kButtonCount + 1;
            const Face face = s.face(static_cast<PaymentButton>(next));
            if (face == Face::Normal) {
                s.focus = next;
                return;
            }
        }
    });
}

std::optional<PaymentButton> PaymentDialogPresenter::enter() const {
    if (state().signing || state().end) return std::nullopt;
    // Enter acts on the focused button, and does nothing while signing or after the end.
    return static_cast<PaymentButton>(state().focus);
}

void PaymentDialogPresenter::animationTick() {
    if (!state().animating) return;
    update([](PaymentDialogState& s) { s.animationStep = (s.animationStep + 1) % kAnimationSteps; });
}

void PaymentDialogPresenter::endWith(uint32_t end) {
    // The first end wins; later calls leave it unchanged.
    if (state().end) return;
    update([&](PaymentDialogState& s) { s.end = end; });
}

IntroDialogPresenter::IntroDialogPresenter(bool helpShown) {
    update([&](IntroDialogState& s) { s.helpShown = helpShown; });
}

void IntroDialogPresenter::cardReport(int value) {
    if (state().end) return;
    update([&](IntroDialogState& s) {
        // A present card ends the intro with WAIT_CARD_READY; a removal or an unknown report is
        // ignored.
        if (value == REPORT_CARD_PRESENT) {
            s.animating = false;
            s.end = WAIT_CARD_READY;
        } else if (value == REPORT_PROVIDER_ERROR) {
            s.end = WAIT_CARD_ERROR;
        } else if (value == REPORT_TIMEOUT) {
            s.end = WAIT_CARD_CANCELLED;
        }
    });
}

bool IntroDialogPresenter::pressCancel() {
    // Returns true only for the first press while the dialog runs, because the press itself
    // deactivates cancel.
    if (state().end || !state().cancelActive) return false;
    update([](IntroDialogState& s) { s.cancelActive = false; });
    return true;
}

void IntroDialogPresenter::animationTick() {
    if (!state().animating) return;
    update([](IntroDialogState& s) { s.animationStep = (s.animationStep + 1) % kAnimationSteps; });
}

void IntroDialogPresenter::endWith(int end) {
    if (state().end) return;
    update([&](IntroDialogState& s) { s.end = end; });
}

}  // namespace epayment::dialogs

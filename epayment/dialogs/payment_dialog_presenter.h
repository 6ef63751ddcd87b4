// The rules of the two signing dialogs, without any window: what the card reports, the presses,
// Tab and Enter do to the buttons, the page counter and the card animation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/presenter.h"

namespace epayment::dialogs {

// What the presence watch reports.
inline constexpr int REPORT_CARD_PRESENT = 1;
inline constexpr int REPORT_CARD_REMOVED = 2;
inline constexpr int REPORT_PROVIDER_ERROR = 3;
inline constexpr int REPORT_TIMEOUT = 32000;

// The card animation: bitmaps 142, 143, 144, then 141 for five steps, one step every 350 ms; 141
// once the card is there.
inline constexpr int kAnimationSteps = 8;
inline constexpr int kAnimationIntervalMs = 350;
int animationFrame(int step);

// The payment dialog's buttons in keyboard order.
enum class PaymentButton { Agree = 1, Cancel, Certificate, Details, Previous, Next, Help };
inline constexpr int kButtonCount = 7;
enum class Face { Normal, Highlighted, Inactive, Hidden };

struct ButtonPlace {
    int x, y, width, height;  // the click area
};
ButtonPlace buttonPlace(PaymentButton button);
const char* buttonName(PaymentButton button);  // the object name the script presses

struct PaymentDialogState {
    int current = 1;
    int count = 0;
    int focus = 1;
    std::array<bool, kButtonCount + 1> inactive{};  // by index 1..7
    bool helpShown = false;
    bool cardPresent = false;
    bool signing = false;
    int animationStep = 0;
    bool animating = true;
    std::optional<uint32_t> end;  // once the dialog is over

    Face face(PaymentButton button) const;
    std::string counter() const;  // "current/count"
};

// What the view has to do after a press, besides drawing the new state.
enum class PressEffect { None, Sign, EndCancelledSoon, ViewCertificate, OpenHelp, OpenDetails, PageChanged };

class PaymentDialogPresenter : public platform::windows::Presenter<PaymentDialogState> {
public:
    PaymentDialogPresenter(std::vector<std::string> detailUrls, bool helpShown);

    void cardReport(int value);
    PressEffect press(PaymentButton button);
    // The focus moves on to the next button showing its normal face (after 7 comes 1).
    void tabReleased();
    // The button Enter presses, unless signing is under way.
    std::optional<PaymentButton> enter() const;
    void animationTick();
    // The current payment's detail address.
    const std::string& detailUrl() const;
    void endWith(uint32_t end);

private:
    void updateDetails(PaymentDialogState& state) const;
    std::vector<std::string> detailUrls_;
};

// The card insertion dialog: cancel, help and the card animation.
struct IntroDialogState {
    bool cancelActive = true;
    bool helpShown = false;
    int animationStep = 0;
    bool animating = true;
    std::optional<int> end;  // WAIT_CARD_* once over
};

class IntroDialogPresenter : public platform::windows::Presenter<IntroDialogState> {
public:
    explicit IntroDialogPresenter(bool helpShown);
    void cardReport(int value);
    // True when the press cancels (the dialog ends as cancelled shortly after).
    bool pressCancel();
    void animationTick();
    void endWith(int end);
};

inline constexpr ButtonPlace kIntroCancel{250, 78, 27, 26};
inline constexpr ButtonPlace kIntroHelp{290, 78, 27, 26};

}  // namespace epayment::dialogs

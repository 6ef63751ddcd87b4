// The payment dialog's rules without a window: buttons, page counter, focus and card reports.
#include <gtest/gtest.h>

#include "epayment/cert_codes.h"
#include "epayment/dialogs/payment_dialog_presenter.h"
#include "epayment/signing_dialogs.h"

namespace epayment::dialogs {
namespace {

using B = PaymentButton;

// The face value indexes the string directly, so the four faces count 0 to 3 in the order N, H, I,
// -.
std::string faces(const PaymentDialogState& s) {
    // One letter per button 1..7: N normal, H highlighted, I inactive, - hidden.
    std::string out;
    for (int i = 1; i <= kButtonCount; ++i) out += "NHI-"[static_cast<int>(s.face(static_cast<B>(i)))];
    return out;
}

TEST(PaymentDialogPresenter, StartsWaitingForTheCardWithTheFirstPayment) {
    struct Case {
        std::size_t payments;
        bool help;
        std::string counter, faces;
    };
    // Button positions 1 to 7 are agree, cancel, certificate, details, previous, next and help.
    // Next turns normal only when there is a second payment. Help is hidden unless it is asked
    // for.
    const Case cases[] = {
        {1, false, "1/1", "INNIII-"},
        {3, false, "1/3", "INNIIN-"},
        {2, true, "1/2", "INNIINN"},
    };
    for (const auto& c : cases) {
        PaymentDialogPresenter p(std::vector<std::string>(c.payments, "https://bank.test/d"), c.help);
        EXPECT_EQ(p.state().counter(), c.counter);
        EXPECT_EQ(faces(p.state()), c.faces);
        // The focus starts on agree even though agree is inactive until the card is reported.
        EXPECT_EQ(p.state().focus, 1);
        // Nothing is agreed, and no details open, before the card is reported.
        EXPECT_EQ(p.press(B::Agree), PressEffect::None);
        EXPECT_EQ(p.press(B::Details), PressEffect::None);
        EXPECT_FALSE(p.state().signing);
    }
}

TEST(PaymentDialogPresenter, AgreesOnlyAfterTheCardReportAndThenTakesNoMoreInput) {
    // The empty URL means the second payment has no detail page.
    PaymentDialogPresenter p({"https://bank.test/1", ""}, false);
    p.cardReport(REPORT_CARD_PRESENT);
    EXPECT_EQ(faces(p.state()), "HNNNIN-");  // agree has the focus, details since the payment has a page
    EXPECT_EQ(p.press(B::Details), PressEffect::OpenDetails);
    EXPECT_EQ(p.enter(), B::Agree);
    EXPECT_EQ(p.press(B::Agree), PressEffect::Sign);
    EXPECT_TRUE(p.state().signing);
    // Next keeps its normal face, yet presses are refused from now on.
    EXPECT_EQ(faces(p.state()), "IIIIIN-");
    EXPECT_EQ(p.enter(), std::nullopt);
    EXPECT_EQ(p.press(B::Next), PressEffect::None);
    p.cardReport(REPORT_CARD_REMOVED);  // the watch was stopped; a late report changes nothing
    EXPECT_FALSE(p.state().end);
}

TEST(PaymentDialogPresenter, CardReportsEndTheDialog) {
    struct Case {
        int report;
        uint32_t end;
    };
    // Each report maps to its own end code, and once the dialog has ended, agree is refused.
    for (const auto& c : {Case{REPORT_CARD_REMOVED, DIALOG_CARD_REMOVED}, Case{REPORT_PROVIDER_ERROR, NTE_FAIL},
                          Case{REPORT_TIMEOUT, DIALOG_TIMED_OUT}}) {
        PaymentDialogPresenter p({"u"}, false);
        p.cardReport(REPORT_CARD_PRESENT);
        p.cardReport(c.report);
        EXPECT_EQ(p.state().end, c.end);
        EXPECT_EQ(p.press(B::Agree), PressEffect::None);
    }
    PaymentDialogPresenter removed({"u"}, false);
    removed.cardReport(REPORT_CARD_PRESENT);
    removed.cardReport(REPORT_CARD_REMOVED);
    // After removal the buttons return to the faces they had before the card was reported.
    EXPECT_EQ(faces(removed.state()), "INNIII-");
}

TEST(PaymentDialogPresenter, CancelDisablesAgreeAndCancel) {
    PaymentDialogPresenter p({"u"}, false);
    p.cardReport(REPORT_CARD_PRESENT);
    // Once cancel has been pressed, both agree and cancel turn inactive and further presses of
    // either have no effect.
    EXPECT_EQ(p.press(B::Cancel), PressEffect::EndCancelledSoon);
    EXPECT_EQ(faces(p.state()).substr(0, 2), "II");
    EXPECT_EQ(p.press(B::Cancel), PressEffect::None);
    EXPECT_EQ(p.press(B::Agree), PressEffect::None);
}

TEST(PaymentDialogPresenter, PagesThroughThreePaymentsWithTheFocusFollowing) {
    PaymentDialogPresenter p({"u1", "", "u3"}, false);
    p.cardReport(REPORT_CARD_PRESENT);
    // Tab from agree: cancel, certificate, details, (previous inactive) next.
    for (int expected : {2, 3, 4, 6, 1}) {
        p.tabReleased();
        EXPECT_EQ(p.state().focus, expected);
    }
    // From agree, four tabs give 2, 3, 4 and 6, ending on next.
    for (int i = 0; i < 4; ++i) p.tabReleased();
    ASSERT_EQ(p.state().focus, 6);
    EXPECT_EQ(p.press(B::Next), PressEffect::PageChanged);
    EXPECT_EQ(p.state().counter(), "2/3");
    // On the second page previous becomes normal, and details turns inactive because this
    // payment's URL is empty.
    EXPECT_EQ(faces(p.state()), "NNNINH-");  // no detail page for the second payment
    EXPECT_EQ(p.enter(), B::Next);
    // enter returns the focused button, and pressing it pages on.
    EXPECT_EQ(p.press(*p.enter()), PressEffect::PageChanged);
    EXPECT_EQ(p.state().counter(), "3/3");
    // Next became inactive while focused: the focus went to previous.
    EXPECT_EQ(p.state().focus, 5);
    EXPECT_EQ(faces(p.state()), "NNNNHI-");
    EXPECT_EQ(p.press(B::Next), PressEffect::None);
    EXPECT_EQ(p.press(B::Previous), PressEffect::PageChanged);
    EXPECT_EQ(p.press(B::Previous), PressEffect::PageChanged);
    EXPECT_EQ(p.state().counter(), "1/3");
    // At 1/3 previous became inactive while it had the focus, so the focus moved to next, the
    // mirror of the move at 3/3.
    EXPECT_EQ(p.state().focus, 6);
    EXPECT_EQ(faces(p.state()), "NNNNIH-");
    EXPECT_EQ(p.press(B::Previous), PressEffect::None);
    // The detail URL follows the current page, here the first.
    EXPECT_EQ(p.detailUrl(), "u1");
}

TEST(PaymentDialogPresenter, TabSkipsInactiveAndHiddenButtons) {
    PaymentDialogPresenter p({"u"}, true);
    // Before the card: agree, details, previous and next are inactive.
    for (int expected : {2, 3, 7, 2}) {
        p.tabReleased();
        EXPECT_EQ(p.state().focus, expected);
    }
}

TEST(CardAnimation, CyclesThreeFramesThenRestsFiveSteps) {
    std::vector<int> frames;
    for (int step = 0; step < 10; ++step) frames.push_back(animationFrame(step));
    // Steps 0 to 2 give 142, 143 and 144, and steps 3 to 7 rest on 141. The cycle is 8 steps long,
    // so step 8 gives 142 again.
    EXPECT_EQ(frames, (std::vector<int>{142, 143, 144, 141, 141, 141, 141, 141, 142, 143}));
}

TEST(IntroDialogPresenter, EndsWithTheCardAnErrorOrCancelled) {
    struct Case {
        int report;
        int end;
    };
    for (const auto& c : {Case{REPORT_CARD_PRESENT, WAIT_CARD_READY}, Case{REPORT_PROVIDER_ERROR, WAIT_CARD_ERROR},
                          Case{REPORT_TIMEOUT, WAIT_CARD_CANCELLED}}) {
        IntroDialogPresenter p(false);
        p.cardReport(c.report);
        EXPECT_EQ(p.state().end, c.end);
        // Once a report has ended the dialog, cancel is refused.
        EXPECT_FALSE(p.pressCancel());
    }
    IntroDialogPresenter p(true);
    // The first cancel is accepted and turns cancel inactive, so a second is refused.
    EXPECT_TRUE(p.pressCancel());
    EXPECT_FALSE(p.state().cancelActive);
    EXPECT_FALSE(p.pressCancel());
}

}  // namespace
}  // namespace epayment::dialogs

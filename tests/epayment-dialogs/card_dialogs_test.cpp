// The signing dialogs as windows, on the offscreen platform, with a SoftHSM2 token as the card
// (behind the test double module where the card must vanish or fail): clicks at the dialogs'
// pixel positions, the card presence watch and the card insertion wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>

#include "epayment/cert_codes.h"
#include "epayment/dialogs/presence_watch.h"
#include "epayment/dialogs/qt/signing_windows.h"
#include "epayment/return_codes.h"
#include "epayment/signing_flow.h"
#include "jpeg_maker.h"
#include "signing_fixture.h"
#include "tests/support/window_test_support.h"

namespace epayment::dialogs {
namespace {

using namespace std::chrono_literals;
using qt::PaymentDialog;
using qt::QtSigningDialogs;
using test::makeJpeg;
using test::Rgb;
namespace tw = test_support::windows;

// The suite sets the English locale and the offscreen application once. Each test clears the UI
// script and the double's switches on set-up, and clears the switches again on tear-down, so one
// test's card state never reaches the next.
class CardDialogs : public epayment::test::SigningTest {
protected:
    static void SetUpTestSuite() {
        SigningTest::SetUpTestSuite();
        QLocale::setDefault(QLocale(QLocale::English));
        tw::offscreenApplication();
    }
    void SetUp() override {
        SigningTest::SetUp();
        unsetenv("QORDA_UI_SCRIPT");
        unsetenv("P11DOUBLE_CARD_REMOVED");
        unsetenv("P11DOUBLE_FAIL");
    }
    void TearDown() override {
        unsetenv("P11DOUBLE_CARD_REMOVED");
        unsetenv("P11DOUBLE_FAIL");
        SigningTest::TearDown();
    }

    // A signed message whose payments carry real pictures.
    std::string messageWithPictures(builder::MessageFields& made, std::size_t payments) {
        // made is filled with the generated fields, so verify can later check the reply against
        // them. Each payment's picture is replaced with a 300x200 JPEG before the text is built.
        bank::MessageOptions options;
        options.payments = payments;
        made = fields(options);
        for (auto& payment : made.payments) payment.image = makeJpeg(300, 200);
        return messageText(made);
    }

    std::unique_ptr<CardContext> openCard() {
        // The context is acquired from kProvider with an empty name. A nonzero code fails the test
        // without stopping it and returns null, which every caller asserts on.
        std::unique_ptr<CardContext> context;
        EXPECT_EQ(CardContext::acquire(epayment::test::kProvider, "", context), 0u);
        return context;
    }

    bool loggedFailure(const std::string& call) const {
        // The call name is matched up to the semicolon that follows it, so a call whose name
        // merely begins with the one asked for does not count.
        for (const auto& line : logLines())
            if (line.find("Failed call to " + call + ";") != std::string::npos) return true;
        return false;
    }

    static QPoint inside(PaymentButton button) {
        // The point is 5 pixels right of and below the button's place, so it falls inside the
        // button.
        const ButtonPlace place = buttonPlace(button);
        return {place.x + 5, place.y + 5};
    }

    // The PIN prompt, `times` times in a row (each signature asks it).
    static void answerPin(int times) {
        // Before answering, the handler registers the next one. answerPin(2) therefore answers two
        // prompts in a row, one for each of two payments signed.
        tw::whenShown("Smart card PIN", [times](QWidget& prompt) {
            if (times > 1) answerPin(times - 1);
            tw::typeInto(prompt, "text", epayment::test::kPin);
            tw::pressButton(prompt, "ok");
        });
    }
};

TEST_F(CardDialogs, APersonSignsByClickingAgreeOnceTheCardIsReported) {
    makeCard();
    builder::MessageFields made;
    const std::string text = messageWithPictures(made, 2);
    bool agreeWasActive = false;
    tw::whenShown("Payments to sign", [&](QWidget& window) {
        auto& dialog = static_cast<PaymentDialog&>(window);
        // Agree is only looked at once the watch has reported the card, since its face depends on
        // card presence.
        ASSERT_TRUE(tw::waitUntil([&] { return dialog.state().cardPresent; }));
        agreeWasActive = dialog.state().face(PaymentButton::Agree) != Face::Inactive;
        answerPin(2);
        tw::clickAt(window, inside(PaymentButton::Agree));
    });
    QtSigningDialogs dialogs;
    std::string reply;
    ASSERT_EQ(signEPayment(text, dialogs, reply), 0);
    EXPECT_TRUE(agreeWasActive);
    // A nullopt from verify means the reply holds valid signatures over the generated fields.
    EXPECT_EQ(verify(made, text, reply), std::nullopt);
    EXPECT_TRUE(logged("Agreement button actioned"));
}

TEST_F(CardDialogs, CancelOrRemovingTheCardEndTheRequest) {
    makeCard();
    // The double module stands in for the card so the second case can make it vanish.
    useCardDouble();
    builder::MessageFields made;
    const std::string text = messageWithPictures(made, 1);
    {
        SCOPED_TRACE("cancel pressed");
        tw::whenShown("Payments to sign", [](QWidget& window) { tw::clickAt(window, inside(PaymentButton::Cancel)); });
        QtSigningDialogs dialogs;
        std::string reply = "kept";
        // Cancel gives TOLV_E_CANCELLED and leaves reply exactly as it was before the call.
        EXPECT_EQ(signEPayment(text, dialogs, reply), TOLV_E_CANCELLED);
        EXPECT_EQ(reply, "kept");
    }
    {
        SCOPED_TRACE("card removed, nothing pressed");
        // With the switch set, the double reports the card as removed. The dialog then ends by
        // itself with TOLV_E_CARD_REMOVED, and no click is needed.
        setenv("P11DOUBLE_CARD_REMOVED", "1", 1);
        QtSigningDialogs dialogs;
        std::string reply = "kept";
        EXPECT_EQ(signEPayment(text, dialogs, reply), TOLV_E_CARD_REMOVED);
        EXPECT_EQ(reply, "kept");
        EXPECT_TRUE(logged("Smart card unexpectedly removed"));
    }
}

TEST_F(CardDialogs, ClicksPageThroughThreePaymentsAndTabSkipsInactiveButtons) {
    makeCard();
    auto context = openCard();
    ASSERT_TRUE(context);
    std::vector<PaymentRecord> payments(3);
    for (std::size_t i = 0; i < payments.size(); ++i) {
        payments[i].image = makeJpeg(300, 200, Rgb{static_cast<uint8_t>(60 * i), 90, 200});
        // The second payment has no detail link, which is what makes Details inactive on payment
        // 2/3.
        payments[i].detailUrl = i == 1 ? "" : "https://bank.test/detail";
    }
    PaymentDialogInput input{context.get(), &payments, {}};
    PaymentDialog dialog(
        input, [](Bytes&) { return 0; }, "");
    dialog.show();
    ASSERT_TRUE(tw::waitUntil([&] { return dialog.state().cardPresent; }));
    EXPECT_EQ(dialog.size(), qt::kPaymentDialogSize);
    // A click where previous is does nothing on the first payment.
    tw::clickAt(dialog, inside(PaymentButton::Previous));
    // The wait gives a stray page change time to show before the counter is checked.
    QTest::qWait(150);
    EXPECT_EQ(dialog.state().counter(), "1/3");
    for (const char* expected : {"2/3", "3/3"}) {
        tw::clickAt(dialog, inside(PaymentButton::Next));
        ASSERT_TRUE(tw::waitUntil([&] { return dialog.state().counter() == expected; }));
    }
    EXPECT_EQ(dialog.state().face(PaymentButton::Next), Face::Inactive);
    EXPECT_EQ(dialog.state().face(PaymentButton::Details), Face::Normal);
    // Tab from agree: cancel, certificate, details, previous, (next inactive, help hidden) agree.
    for (int expected : {2, 3, 4, 5, 1}) {
        QTest::keyClick(&dialog, Qt::Key_Tab);
        EXPECT_EQ(dialog.state().focus, expected);
    }
    // Four more tabs from agree (1) pass 2, 3 and 4 and stop on previous, 5.
    for (int i = 0; i < 4; ++i) QTest::keyClick(&dialog, Qt::Key_Tab);
    ASSERT_EQ(dialog.state().focus, 5);
    // Enter presses previous twice; once previous goes inactive the focus moves to next.
    QTest::keyClick(&dialog, Qt::Key_Return);
    ASSERT_TRUE(tw::waitUntil([&] { return dialog.state().counter() == "2/3"; }));
    EXPECT_EQ(dialog.state().face(PaymentButton::Details), Face::Inactive);
    QTest::qWait(150);
    QTest::keyClick(&dialog, Qt::Key_Return);
    ASSERT_TRUE(tw::waitUntil([&] { return dialog.state().counter() == "1/3"; }));
    // On the first payment previous goes inactive, and the focus moves to next (6) rather than
    // staying on a dead button.
    EXPECT_EQ(dialog.state().focus, 6);
    EXPECT_EQ(dialog.state().face(PaymentButton::Previous), Face::Inactive);
    tw::clickAt(dialog, inside(PaymentButton::Cancel));
    // Cancel only ends the dialog state; this dialog was built directly and not through
    // signEPayment.
    ASSERT_TRUE(tw::waitUntil([&] { return dialog.state().end.has_value(); }));
    EXPECT_EQ(dialog.state().end, DIALOG_CANCELLED);
}

TEST_F(CardDialogs, ThePictureWindowScrollsTallPicturesAndShowsTheMiddleOfWideOnes) {
    makeCard();
    auto context = openCard();
    ASSERT_TRUE(context);
    const Rgb red{230, 20, 20}, green{20, 200, 40}, blue{20, 20, 230};
    struct Case {
        std::vector<uint8_t> jpeg;
        bool scrollEnabled;
        int scrollMax;
    };
    const Case cases[] = {
        {makeJpeg(480, 313), false, 0},
        {makeJpeg(480, 314), true, 1},
        {makeJpeg(600, 100, false, [&](int x, int) { return x < 60    ? red
                                                            : x < 540 ? green
                                                                      : blue; }), false, 0},
    };
    for (const auto& c : cases) {
        std::vector<PaymentRecord> payments(1);
        payments[0].image = c.jpeg;
        PaymentDialogInput input{context.get(), &payments, {}};
        PaymentDialog dialog(
            input, [](Bytes&) { return 0; }, "");
        dialog.show();
        ASSERT_TRUE(dialog.image());
        SCOPED_TRACE(std::to_string(dialog.image()->width) + "x" + std::to_string(dialog.image()->height));
        EXPECT_EQ(dialog.scrollBar().isEnabled(), c.scrollEnabled);
        EXPECT_EQ(dialog.scrollBar().minimum(), 0);
        EXPECT_EQ(dialog.scrollBar().maximum(), c.scrollMax);
        if (dialog.image()->width == 600) {
            const QImage shown = dialog.grab().toImage();
            // Sample points at row 80 must be green, with no red or blue band showing at them.
            for (int x : {61, 300, 538}) {
                const QColor p = shown.pixelColor(x, 80);
                EXPECT_GT(p.green(), 150) << x;
                EXPECT_LT(p.red(), 80) << x;
                EXPECT_LT(p.blue(), 80) << x;
            }
        }
        if (c.scrollEnabled) {
            // One single step moves the picture's first shown row from 0 to 1.
            dialog.scrollBar().triggerAction(QAbstractSlider::SliderSingleStepAdd);
            EXPECT_EQ(dialog.viewport().firstRow, 1);
        }
    }
}

TEST_F(CardDialogs, ATruncatedPictureWarnsThenShowsWhatWasDecoded) {
    makeCard();
    auto context = openCard();
    ASSERT_TRUE(context);
    const auto whole = makeJpeg(200, 200, false, [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x ^ y), 100, 50};
    });
    std::vector<PaymentRecord> payments(1);
    // Only the first half of the JPEG bytes is kept, so decoding stops partway through.
    payments[0].image.assign(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    QString warning;
    // The handler is registered before the dialog is built. The warning is checked right after the
    // constructor, so the picture is decoded during construction.
    tw::whenShown("JPEG Error", [&](QWidget& box) {
        // The label text is read when Qt's message-box label is found. Otherwise "shown" is
        // stored, and the test only needs a non-empty string.
        warning = box.findChild<QWidget*>("qt_msgbox_label")
                      ? box.findChild<QWidget*>("qt_msgbox_label")->property("text").toString()
                      : QString("shown");
        tw::pressButton(box, "ok");
    });
    PaymentDialogInput input{context.get(), &payments, {}};
    PaymentDialog dialog(
        input, [](Bytes&) { return 0; }, "");
    EXPECT_FALSE(warning.isEmpty());
    ASSERT_TRUE(dialog.image());
    // The picture keeps its full 200-row height even though only part of it could be decoded.
    EXPECT_EQ(dialog.image()->height, 200);
}

TEST_F(CardDialogs, ThePresenceWatchReportsWhatTheCardDoes) {
    makeCard();
    useCardDouble();
    auto context = openCard();
    ASSERT_TRUE(context);
    struct Case {
        const char* variable;
        const char* value;
        std::vector<int> reports;
    };
    const Case cases[] = {
        {"P11DOUBLE_CARD_REMOVED", "1", {REPORT_CARD_PRESENT, REPORT_CARD_REMOVED}},
        {"P11DOUBLE_FAIL", "C_GetSlotInfo", {REPORT_CARD_PRESENT, REPORT_PROVIDER_ERROR}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // reports is shared between the watch's callback and the test's reads, so each access
        // takes the lock.
        std::mutex mutex;
        std::vector<int> reports;
        auto watch = PresenceWatch::watchCard(*context, [&](int value) {
            std::lock_guard lock(mutex);
            reports.push_back(value);
        });
        std::this_thread::sleep_for(300ms);
        {
            std::lock_guard lock(mutex);
            // For the first 300 ms the card stays, so there is only the initial presence report.
            EXPECT_EQ(reports, std::vector<int>{REPORT_CARD_PRESENT});  // the card stays: no further report
        }
        setenv(c.variable, c.value, 1);
        ASSERT_TRUE(tw::waitUntil([&] {
            std::lock_guard lock(mutex);
            return reports.size() == 2;
        }));
        // The watch is stopped before the switch is cleared, so it cannot see the card come back
        // and add a third report.
        watch.reset();
        unsetenv(c.variable);
        EXPECT_EQ(reports, c.reports);
    }
    // The forced C_GetSlotInfo failure shows up in the log under the watch's own call name.
    EXPECT_TRUE(loggedFailure("CryptGetProvParam(GPP_CARD_INSERTED)"));
}

TEST_F(CardDialogs, TheInsertionDialogEndsWithTheCardOrCancelled) {
    makeCard();
    // The card out of the reader: its token store set aside, an empty one in its place.
    const auto tokens = root_ / "tokens";
    const auto aside = root_ / "tokens-aside";
    // Renaming the token store aside and putting an empty one in its place leaves SoftHSM2 with no
    // token, as if the card were out of the reader.
    std::filesystem::rename(tokens, aside);
    std::filesystem::create_directories(tokens);
    qt::DialogTiming shortWait;
    // The short 400 ms time-out lets the first case end without any click.
    shortWait.presence.timeout = 400ms;
    {
        SCOPED_TRACE("no card within the time-out");
        QtSigningDialogs dialogs(shortWait);
        std::unique_ptr<CardContext> context;
        // When the time runs out, the result is the same as cancel and no context is handed back.
        EXPECT_EQ(dialogs.waitForCard(epayment::test::kProvider, context), WAIT_CARD_CANCELLED);
        EXPECT_FALSE(context);
    }
    {
        SCOPED_TRACE("cancel pressed");
        tw::whenShown("Please insert your card", [](QWidget& window) {
            EXPECT_EQ(window.size(), qt::kIntroDialogSize);
            // The point (255, 85) is taken to be inside the insertion dialog's cancel button.
            tw::clickAt(window, {255, 85});
        });
        QtSigningDialogs dialogs;
        std::unique_ptr<CardContext> context;
        EXPECT_EQ(dialogs.waitForCard(epayment::test::kProvider, context), WAIT_CARD_CANCELLED);
    }
    {
        SCOPED_TRACE("the card goes in");
        tw::whenShown("Please insert your card", [&](QWidget&) {
            // One rename over the empty store: the reader never sees a store missing.
            QTimer::singleShot(300, [&] { std::filesystem::rename(aside, tokens); });
        });
        QtSigningDialogs dialogs;
        std::unique_ptr<CardContext> context;
        EXPECT_EQ(dialogs.waitForCard(epayment::test::kProvider, context), WAIT_CARD_READY);
        ASSERT_TRUE(context);
        // Acquiring while the store comes back logs no failed CryptAcquireContext call.
        EXPECT_FALSE(loggedFailure("CryptAcquireContext"));
        uint32_t inserted = 0;
        // The new context reports the card as inserted, with a value of 1.
        EXPECT_EQ(context->cardInserted(inserted), 0u);
        EXPECT_EQ(inserted, 1u);
    }
}

}  // namespace
}  // namespace epayment::dialogs

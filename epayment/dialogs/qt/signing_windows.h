// The signing dialogs as windows: the card insertion dialog and the payment dialog, borderless,
// rounded and topmost, dragged by a press outside their buttons, scripted by QORDA_UI_SCRIPT.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "epayment/dialogs/jpeg_decode.h"
#include "epayment/dialogs/payment_dialog_presenter.h"
#include "epayment/dialogs/presence_watch.h"
#include "epayment/dialogs/qt/artwork.h"
#include "epayment/signing_dialogs.h"

class QScrollBar;
class QLabel;

namespace epayment::dialogs::qt {

inline constexpr QSize kPaymentDialogSize{606, 497};
inline constexpr QSize kIntroDialogSize{348, 185};

// A button drawn from its three faces; it takes clicks only while it shows its normal or
// highlighted face.
class FaceButton : public QAbstractButton {
public:
    FaceButton(QWidget* parent, PaymentButton button, Language language);
    void showFace(Face face);
    Face face() const { return face_; }
    // The press animation: 2 pixels right and down, the normal face, for 100 ms.
    void pressAnimation();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PaymentButton button_;
    std::array<QPixmap, 3> faces_;
    Face face_ = Face::Normal;
    bool pressedLook_ = false;
    QPoint rest_;
};

// A borderless window with rounded corners that a press outside its buttons drags.
class RoundedDialog : public QDialog {
public:
    explicit RoundedDialog(QSize size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    std::optional<QPoint> dragOffset_;
};

struct DialogTiming {
    PresenceTiming presence;
    std::chrono::milliseconds pressDelay{200};
};

class IntroDialog : public RoundedDialog {
public:
    IntroDialog(std::string providerName, std::string helpAddress, DialogTiming timing = {});
    ~IntroDialog() override;
    // WAIT_CARD_* once ended; the context after WAIT_CARD_READY.
    std::optional<int> end() const { return presenter_.state().end; }
    std::unique_ptr<CardContext> takeContext();

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cancelPressed();
    void draw(const IntroDialogState& state);

    IntroDialogPresenter presenter_;
    DialogTiming timing_;
    std::string helpAddress_;
    FaceButton* cancel_;
    FaceButton* help_;
    QLabel* card_;
    std::unique_ptr<PresenceWatch> watch_;
    std::unique_ptr<CardContext> context_;
    bool finished_ = false;
};

class PaymentDialog : public RoundedDialog {
public:
    PaymentDialog(const PaymentDialogInput& input, ReplyBuilder build, std::string helpAddress,
                  DialogTiming timing = {});
    ~PaymentDialog() override;

    const PaymentDialogState& state() const { return presenter_.state(); }
    const ImageViewport& viewport() const { return viewport_; }
    const std::optional<DecodedImage>& image() const { return image_; }
    QScrollBar& scrollBar() const { return *scroll_; }
    Bytes reply() const { return reply_; }
    int replyCode() const { return replyCode_; }
    // The presence watch's reports arrive here (on the GUI thread).
    void cardReport(int value);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void pressed(PaymentButton button);
    void act(PaymentButton button, PressEffect effect);
    void showPayment();
    void draw(const PaymentDialogState& state);

    PaymentDialogInput input_;
    ReplyBuilder build_;
    std::string helpAddress_;
    DialogTiming timing_;
    PaymentDialogPresenter presenter_;
    std::array<FaceButton*, kButtonCount + 1> buttons_{};
    QScrollBar* scroll_;
    QLabel* card_;
    std::optional<DecodedImage> image_;
    QImage picture_;
    ImageViewport viewport_;
    std::unique_ptr<PresenceWatch> watch_;
    Bytes reply_;
    int replyCode_ = 0;
    bool finished_ = false;
};

// The signing dialogs as windows. Timing is the test seam for the waits.
class QtSigningDialogs : public SigningDialogs {
public:
    explicit QtSigningDialogs(DialogTiming timing = {}) : timing_(timing) {}
    int waitForCard(const std::string& providerName, std::unique_ptr<CardContext>& context) override;
    uint32_t showPayments(const PaymentDialogInput& input, const ReplyBuilder& build, Bytes& reply,
                          int& replyCode) override;

private:
    DialogTiming timing_;
};

// The help page address: "EPaymentModeOnLineHelp" of the environment's key (default "prod");
// empty when there is none.
std::string helpAddress();

// Makes new controls use the windows when a screen is there (DISPLAY or WAYLAND_DISPLAY), the
// scripted dialogs otherwise.
void useWindowedSigningDialogs();

}  // namespace epayment::dialogs::qt

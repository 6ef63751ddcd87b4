/*
 * Builds the Qt windows for the two signing dialogs and the SigningDialogs implementation that
 * runs them on the GUI thread. Each dialog owns a presenter that holds its state and has draw()
 * bound to it, so state changes restyle the FaceButtons and the card frame. A QTimer ticks the
 * animation, and a PresenceWatch's reports are queued back onto the window's thread behind a
 * QPointer guard. Clicks and keys go to the presenter first, and the effect it returns runs after
 * a short press animation. Once the state carries an end value, draw() stops the watch and queues
 * done(0); the caller reads that end value after exec() returns.
 */
#include "epayment/dialogs/qt/signing_windows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>
#include <mutex>

#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "epayment/dialogs/certificate_viewer.h"
#include "epayment/error_pages.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/windows/gui_thread.h"
#include "platform/windows/view.h"
#include "platform/windows/window_script.h"

namespace epayment::dialogs::qt {

namespace {

// Colours in the platform layout, decoded by platformColour. kDarkRed has the same value as the
// normal button ink in artwork.cpp.
constexpr unsigned kBackground = 15397365;
constexpr unsigned kDarkRed = 2238337;
constexpr unsigned kStripe = 11776965;
constexpr unsigned kStripeGap = 9868976;
constexpr unsigned kEmptyImage = 8287586;
constexpr unsigned kBrush = 12632256;

// A vertical run of rows from one platform colour to another, one colour per row.
void gradient(QPainter& p, int left, int right, int top, int rows, unsigned from, unsigned to) {
    const QColor a = platformColour(from), b = platformColour(to);
    for (int i = 0; i < rows; ++i) {
        // t runs from 0 at the first row to 1 at the last, so both end colours are drawn exactly;
        // with a single row t stays 0, avoiding a division by zero. For example, with 9 rows, row
        // 4 gets t = 0.5. Channels are truncated by int().
        const double t = rows > 1 ? double(i) / (rows - 1) : 0;
        p.fillRect(left, top + i, right - left, 1,
                   QColor(int(a.red() + t * (b.red() - a.red())), int(a.green() + t * (b.green() - a.green())),
                          int(a.blue() + t * (b.blue() - a.blue()))));
    }
}

QRegion roundedRegion(QSize size) {
    QPainterPath path;
    // The rounded rectangle starts 3 px in. As the window mask, it leaves the corners outside it
    // unpainted and unclickable.
    path.addRoundedRect(QRectF(3, 3, size.width() - 3, size.height() - 3), 25, 25);
    return QRegion(path.toFillPolygon().toPolygon());
}

// Runs `work` after `delay` on this window's thread, unless the window is gone by then.
void later(QObject* window, std::chrono::milliseconds delay, std::function<void()> work) {
    // Passing the window as the timer's context makes Qt drop the call if the window is destroyed
    // first. That is what lets the lambdas passed here capture `this`.
    QTimer::singleShot(delay, window, std::move(work));
}

}  // namespace

FaceButton::FaceButton(QWidget* parent, PaymentButton button, Language language)
        : QAbstractButton(parent), button_(button) {
    // The object name is how the window script finds and presses this button.
    setObjectName(buttonName(button));
    // NoFocus keeps keyboard focus on the dialog, whose own key handlers route Tab and Enter
    // through the presenter.
    setFocusPolicy(Qt::NoFocus);
    faces_ = {buttonFace(button, Face::Normal, language), buttonFace(button, Face::Highlighted, language),
              buttonFace(button, Face::Inactive, language)};
    const ButtonPlace place = buttonPlace(button);
    setGeometry(place.x, place.y, place.width, place.height);
    // rest_ remembers the placed position, so the press animation always returns there, even if a
    // second press comes within 100 ms.
    rest_ = pos();
}

void FaceButton::showFace(Face face) {
    face_ = face;
    setVisible(face != Face::Hidden);
    // Inactive and hidden buttons are disabled, so clicks on them never reach pressed().
    setEnabled(face == Face::Normal || face == Face::Highlighted);
    update();
}

void FaceButton::pressAnimation() {
    pressedLook_ = true;
    move(rest_ + QPoint(2, 2));
    update();
    later(this, std::chrono::milliseconds(100), [this] {
        pressedLook_ = false;
        move(rest_);
        update();
    });
}

void FaceButton::paintEvent(QPaintEvent*) {
    if (face_ == Face::Hidden) return;
    QPainter p(this);
    // During the press look, a highlighted button briefly shows its normal picture. faces_ holds
    // Normal, Highlighted and Inactive in enum order, so the cast indexes 0..2; Hidden has already
    // returned.
    const Face shown = pressedLook_ && face_ == Face::Highlighted ? Face::Normal : face_;
    p.drawPixmap(0, 0, faces_[static_cast<int>(shown)]);
}

RoundedDialog::RoundedDialog(QSize size) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(size);
    // The window is frameless and cut to the rounded shape, so the mouse handlers below provide
    // dragging.
    setMask(roundedRegion(size));
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, platformColour(kBrush));
    setPalette(palette);
}

void RoundedDialog::mousePressEvent(QMouseEvent* event) {
    // The offset from the window corner to the cursor is kept, so moves keep the grab point under
    // the cursor. Moving happens only while an offset is set and the left button is held.
    if (event->button() == Qt::LeftButton) dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void RoundedDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *dragOffset_);
}

void RoundedDialog::mouseReleaseEvent(QMouseEvent*) { dragOffset_.reset(); }

// ---- card insertion dialog

IntroDialog::IntroDialog(std::string providerName, std::string helpAddress, DialogTiming timing)
        : RoundedDialog(kIntroDialogSize),
          presenter_(!helpAddress.empty()),
          timing_(timing),
          helpAddress_(std::move(helpAddress)) {
    setObjectName("Intro_DlgBox");
    setWindowTitle(insertCardText(userLanguage()));
    const Language language = userLanguage();
    cancel_ = new FaceButton(this, PaymentButton::Cancel, language);
    cancel_->setGeometry(kIntroCancel.x, kIntroCancel.y, kIntroCancel.width, kIntroCancel.height);
    help_ = new FaceButton(this, PaymentButton::Help, language);
    help_->setGeometry(kIntroHelp.x, kIntroHelp.y, 27, 26);
    card_ = new QLabel(this);
    card_->setObjectName("id1030");
    card_->setGeometry(40, 70, 64, 44);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancelPressed(); });
    connect(help_, &QAbstractButton::clicked, this, [this] {
        help_->pressAnimation();
        startBrowser(helpAddress_);
    });
    // draw() is bound to the presenter here, so it restyles this window from each state the
    // presenter publishes.
    platform::windows::bindView<IntroDialogState>(presenter_, *this, [this](const IntroDialogState& s) { draw(s); });
    auto* animation = new QTimer(this);
    connect(animation, &QTimer::timeout, this, [this] { presenter_.animationTick(); });
    animation->start(kAnimationIntervalMs);
    QPointer<IntroDialog> self(this);
    // The callback runs on the watch thread. invokeMethod with QueuedConnection moves each report
    // to the dialog's thread, and the QPointer check drops reports that arrive after the dialog is
    // gone.
    watch_ = PresenceWatch::waitForContainer(
        std::move(providerName),
        [self](int value) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, value] {
                    if (self) self->presenter_.cardReport(value);
                },
                Qt::QueuedConnection);
        },
        timing.presence);
    platform::windows::WindowScript::attach(*this, "Intro_DlgBox");
}

// Resetting the watch joins its thread before the presenter and widgets it reports to are
// destroyed.
IntroDialog::~IntroDialog() { watch_.reset(); }

std::unique_ptr<CardContext> IntroDialog::takeContext() { return std::move(context_); }

void IntroDialog::cancelPressed() {
    // Nothing happens unless the presenter accepts the cancel.
    if (!presenter_.pressCancel()) return;
    cancel_->pressAnimation();
    // Polling stops at once, so no card report can change the state during pressDelay. The dialog
    // ends as cancelled only when that delay passes.
    watch_->stop();
    later(this, timing_.pressDelay, [this] { presenter_.endWith(WAIT_CARD_CANCELLED); });
}

void IntroDialog::draw(const IntroDialogState& s) {
    cancel_->showFace(s.cancelActive ? Face::Normal : Face::Inactive);
    help_->showFace(s.helpShown ? Face::Normal : Face::Hidden);
    card_->setPixmap(cardFrame(s.animating ? animationFrame(s.animationStep) : 141));
    // finished_ makes the teardown run once, although draw is called again on later state changes.
    if (s.end && !finished_) {
        finished_ = true;
        watch_->stop();
        // Only a ready end takes the context. takeContext joins the watch thread, which has
        // already returned after reporting 1.
        if (*s.end == WAIT_CARD_READY) context_ = watch_->takeContext();
        // done(0) is queued rather than called directly, so draw returns before the dialog closes.
        QMetaObject::invokeMethod(
            this, [this] { done(0); }, Qt::QueuedConnection);
    }
}

void IntroDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), platformColour(kBackground));
    // The dark red band stops at w − 11, where the black right edge begins.
    p.fillRect(121, 68, w - 11 - 121, 112 - 68, platformColour(kDarkRed));
    p.fillRect(0, h - 10, w, 10, Qt::black);
    p.fillRect(w - 11, 0, 11, h, Qt::black);
    // Black strips run 10 px along the bottom and 11 px along the right, plus a single black pixel
    // inside each corner.
    for (QPoint corner : {QPoint(3, 3), QPoint(w - 12, 3), QPoint(3, h - 11), QPoint(w - 12, h - 11)})
        p.fillRect(QRect(corner, QSize(1, 1)), Qt::black);
    p.setPen(platformColour(kDarkRed));
    p.setFont(QFont("Sans", 11, QFont::Bold));
    p.drawText(QRect(24, 20, w - 48, 36), Qt::AlignLeft | Qt::AlignVCenter, insertCardText(userLanguage()));
}

void IntroDialog::keyPressEvent(QKeyEvent* event) {
    // Enter stands for the cancel press while Cancel is enabled. Either way the key is consumed,
    // so QDialog's default Enter handling never runs.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (cancel_->isEnabled()) cancelPressed();
        return;
    }
    // Escape is swallowed, so QDialog cannot reject the dialog without an end value.
    if (event->key() == Qt::Key_Escape) return;
    RoundedDialog::keyPressEvent(event);
}

// ---- payment dialog

PaymentDialog::PaymentDialog(const PaymentDialogInput& input, ReplyBuilder build, std::string helpAddress,
                             DialogTiming timing)
        : RoundedDialog(kPaymentDialogSize),
          input_(input),
          build_(std::move(build)),
          helpAddress_(std::move(helpAddress)),
          timing_(timing),
          presenter_(
              [&] {
                  // The presenter gets only the detail addresses, one per payment in order, so
                  // page n uses index n − 1.
                  std::vector<std::string> urls;
                  for (const auto& payment : *input.payments) urls.push_back(payment.detailUrl);
                  return urls;
              }(),
              !helpAddress_.empty()) {
    setObjectName("Payment_DlgBox");
    const Language language = userLanguage();
    setWindowTitle(paymentTitle(language));
    // buttons_ is indexed by the enum value 1..7, matching PaymentButton's numbering, so slot 0
    // stays unused.
    for (int i = 1; i <= kButtonCount; ++i) {
        const auto button = static_cast<PaymentButton>(i);
        buttons_[i] = new FaceButton(this, button, language);
        connect(buttons_[i], &QAbstractButton::clicked, this, [this, button] { pressed(button); });
    }
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setObjectName("id1002");
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setGeometry(kImageWindowLeft + kImageWindowWidth + 1, kImageWindowTop, 17, kImageWindowHeight);
    // Scrolling recomputes which image rows are visible and repaints only the image window.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int) {
        if (!image_) return;
        viewport_ = imageViewport(image_->width, image_->height, scroll_->value());
        repaint(kImageWindowLeft, kImageWindowTop, kImageWindowWidth, kImageWindowHeight);
    });
    card_ = new QLabel(this);
    card_->setObjectName("id1030");
    card_->setGeometry(24, 10, 64, 44);
    // showPayment runs before bindView, so the first page's image and scroll range are ready when
    // the state is first drawn. It reads the page from the presenter's initial state.
    showPayment();
    platform::windows::bindView<PaymentDialogState>(presenter_, *this,
                                                    [this](const PaymentDialogState& s) { draw(s); });
    auto* animation = new QTimer(this);
    connect(animation, &QTimer::timeout, this, [this] { presenter_.animationTick(); });
    animation->start(kAnimationIntervalMs);
    QPointer<PaymentDialog> self(this);
    watch_ = PresenceWatch::watchCard(
        *input.authenticationContext,
        [self](int value) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, value] {
                    if (self) self->cardReport(value);
                },
                Qt::QueuedConnection);
        },
        timing.presence);
    platform::windows::WindowScript::attach(*this, "Payment_DlgBox", {.consent = platform::ui::Consent::Yes});
}

PaymentDialog::~PaymentDialog() { watch_.reset(); }

void PaymentDialog::cardReport(int value) {
    // This is captured before the presenter changes state. A removal is logged only if the dialog
    // was still open and not signing; a removal after agreement or an end is not logged.
    const bool wasOpen = !presenter_.state().end && !presenter_.state().signing;
    presenter_.cardReport(value);
    if (wasOpen && value == REPORT_CARD_REMOVED) logError("Smart card unexpectedly removed");
}

void PaymentDialog::showPayment() {
    // current is 1-based. showPayments has already refused an empty payment list.
    const PaymentRecord& payment = (*input_.payments)[presenter_.state().current - 1];
    image_ = decodeJpeg(payment.image.data(), payment.image.size());
    if (image_) {
        // This QImage constructor wraps image_'s RGB buffer (3 bytes per pixel) without copying
        // it, so image_ must live as long as picture_. Both are replaced together here.
        picture_ = QImage(image_->rgb.data(), image_->width, image_->height, image_->width * 3, QImage::Format_RGB888);
        viewport_ = imageViewport(image_->width, image_->height, 0);
    } else {
        picture_ = QImage();
        viewport_ = ImageViewport{};
    }
    // The blocker keeps setRange and setValue from firing valueChanged, which would recompute the
    // viewport from a half-updated range.
    const QSignalBlocker quiet(scroll_);
    scroll_->setRange(0, viewport_.scrollMax);
    scroll_->setValue(0);
    scroll_->setEnabled(viewport_.scrollEnabled);
    if (image_) {
        scroll_->setSingleStep(scrollLine(image_->height));
        scroll_->setPageStep(scrollPage(image_->height));
    }
    update();
}

void PaymentDialog::pressed(PaymentButton button) {
    const PressEffect effect = presenter_.press(button);
    // A press the presenter refuses gets no animation and no delayed action.
    if (effect == PressEffect::None) return;
    buttons_[static_cast<int>(button)]->pressAnimation();
    // On cancel, the watch stops at once, before the 100 ms animation and the later pressDelay, so
    // a late removal report cannot change how the dialog ends.
    if (effect == PressEffect::EndCancelledSoon) watch_->stop();
    // act runs 100 ms later, once the press look has ended.
    later(this, std::chrono::milliseconds(100), [this, button, effect] { act(button, effect); });
}

void PaymentDialog::act(PaymentButton, PressEffect effect) {
    switch (effect) {
    case PressEffect::Sign: {
        logTrace("Agreement button actioned");
        // Resetting joins the watch thread, so the card is no longer polled while build_ uses it.
        watch_.reset();  // stopped before the card is used for the reply
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // build_ runs synchronously on the GUI thread under the wait cursor. endWith comes only
        // after reply_ and replyCode_ are set, so showPayments finds them once the end is
        // DIALOG_AGREED.
        replyCode_ = build_(reply_);
        QApplication::restoreOverrideCursor();
        presenter_.endWith(DIALOG_AGREED);
        break;
    }
    case PressEffect::EndCancelledSoon:
        // Cancel takes effect after pressDelay, on top of the 100 ms already passed.
        later(this, timing_.pressDelay, [this] { presenter_.endWith(DIALOG_CANCELLED); });
        break;
    case PressEffect::ViewCertificate: viewCertificate(input_.serverCertificate); break;
    case PressEffect::OpenHelp: startBrowser(helpAddress_); break;
    case PressEffect::OpenDetails: startBrowser(presenter_.detailUrl()); break;
    case PressEffect::PageChanged: showPayment(); break;
    case PressEffect::None: break;
    }
}

void PaymentDialog::draw(const PaymentDialogState& s) {
    for (int i = 1; i <= kButtonCount; ++i) buttons_[i]->showFace(s.face(static_cast<PaymentButton>(i)));
    card_->setPixmap(cardFrame(s.animating ? animationFrame(s.animationStep) : 141));
    // Repaints only the area holding the counter box, so a page change refreshes the counter.
    update(490, 390, 80, 24);
    if (s.end && !finished_) {
        finished_ = true;
        // After signing, watch_ has already been reset, hence the null check.
        if (watch_) watch_->stop();
        QMetaObject::invokeMethod(
            this, [this] { done(0); }, Qt::QueuedConnection);
    }
}

void PaymentDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    const int right = 595;
    p.fillRect(rect(), platformColour(kBackground));
    p.setPen(platformColour(kDarkRed));
    p.setFont(QFont("Sans", 13, QFont::Bold));
    p.drawText(QRect(100, 14, 400, 40), Qt::AlignLeft | Qt::AlignVCenter, paymentTitle(userLanguage()));
    // A 9-row gradient band from y = 66 leads into the stripes.
    gradient(p, 0, right, 66, 9, 8158343, 9868976);
    for (int i = 0; i <= 12; ++i) {
        const int top = 75 + 28 * i;
        // There are 13 stripes, 28 px apart. Each is 19 px high (75 to 94) and followed by a 9 px
        // gap that ends where the next stripe starts. The last one (i = 12, top 411) is 15 px and
        // ends at 426, where the bottom band begins.
        const int bottom = i == 12 ? 90 + 28 * i : 94 + 28 * i;
        p.fillRect(0, top, right, bottom - top, platformColour(kStripe));
        if (i < 12) p.fillRect(0, 94 + 28 * i, right, 9, platformColour(kStripeGap));
    }
    p.fillRect(111, 426, right - 111, 470 - 426, platformColour(kDarkRed));
    // The gradient covers the top 9 rows (426 to 434) of the dark red band, which runs 426 to 470.
    gradient(p, 111, right, 426, 9, 1118557, 2172285);
    p.fillRect(0, 470, right, 16, platformColour(kBackground));
    p.fillRect(0, 486, right, h - 486, Qt::black);
    p.fillRect(right, 0, w - right, h, Qt::black);
    const QRect imageWindow(kImageWindowLeft, kImageWindowTop, kImageWindowWidth, kImageWindowHeight);
    // Without a decoded image, the window is filled with the empty-image colour.
    if (picture_.isNull()) {
        p.fillRect(imageWindow, platformColour(kEmptyImage));
    } else {
        p.fillRect(imageWindow, platformColour(kBackground));
        // Only the visible rows and columns of the source are drawn, offset by viewport_.left
        // inside the window, as imageViewport decided.
        p.drawImage(QPoint(kImageWindowLeft + viewport_.left, kImageWindowTop), picture_,
                    QRect(viewport_.firstColumn, viewport_.firstRow, viewport_.columns, viewport_.rows));
    }
    const QRect box(493, 393, 563 - 493, 410 - 393);
    p.fillRect(box, Qt::white);
    int line = 0;
    for (unsigned grey : {11974326u, 13290186u, 14935011u})
        p.fillRect(box.left(), box.top() + line++, box.width(), 1, platformColour(grey));
    p.setPen(platformColour(kDarkRed));
    p.setFont(QFont("Sans", 8));
    // The counter reads "current/count", for example "2/5".
    p.drawText(box, Qt::AlignCenter, QString::fromStdString(presenter_.state().counter()));
}

void PaymentDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The presenter picks the button, or none while signing. It goes through pressed(), so
        // Enter gets the same checks, animation and delay as a click.
        if (const auto button = presenter_.enter()) pressed(*button);
        return;
    }
    // Tab is consumed on press so Qt's focus chain never moves. The focus moves on release,
    // through the presenter. Escape is swallowed as in the insertion dialog.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Escape) return;
    RoundedDialog::keyPressEvent(event);
}

void PaymentDialog::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat releases are ignored, so holding Tab moves the focus once.
    if (event->key() == Qt::Key_Tab && !event->isAutoRepeat()) {
        presenter_.tabReleased();
        return;
    }
    RoundedDialog::keyReleaseEvent(event);
}

// ---- the interface

int QtSigningDialogs::waitForCard(const std::string& providerName, std::unique_ptr<CardContext>& context) {
    // The lock is held for the whole call, so two callers of waitForCard cannot show insertion
    // dialogs at the same time.
    std::lock_guard lock(cardInsertionDialogLock());
    int result = WAIT_CARD_ERROR;
    platform::windows::callOnGuiThread([&] {
        IntroDialog dialog(providerName, helpAddress(), timing_);
        dialog.exec();
        // A dialog closed without an end value counts as cancelled. The context is passed out only
        // on a ready end.
        result = dialog.end().value_or(WAIT_CARD_CANCELLED);
        if (result == WAIT_CARD_READY) context = dialog.takeContext();
    });
    return result;
}

uint32_t QtSigningDialogs::showPayments(const PaymentDialogInput& input, const ReplyBuilder& build, Bytes& reply,
                                        int& replyCode) {
    // A missing or empty payment list, or a missing authentication context, is refused before any
    // window opens. It is logged and returned as 87.
    if (!input.payments || input.payments->empty() || !input.authenticationContext) {
        logFailedCall("DialogBoxParam", 87);
        return 87;
    }
    uint32_t result = DIALOG_CANCELLED;
    platform::windows::callOnGuiThread([&] {
        PaymentDialog dialog(input, build, helpAddress(), timing_);
        dialog.exec();
        // reply and replyCode are written only on DIALOG_AGREED. On any other result, the caller's
        // values are left unchanged.
        result = dialog.state().end.value_or(DIALOG_CANCELLED);
        if (result == DIALOG_AGREED) {
            reply = dialog.reply();
            replyCode = dialog.replyCode();
        }
    });
    return result;
}

std::string helpAddress() {
    // The key is the control key plus the environment name, "prod" when none is read. If the value
    // is absent, the address is empty, which leaves the Help button hidden in both dialogs.
    const std::string key = std::string(kControlKey) + "\\" + readEnvironmentOr("prod");
    return readMachineString(key, "EPaymentModeOnLineHelp", 1024).value_or("");
}

void useWindowedSigningDialogs() {
    setSigningDialogsFactory([]() -> std::unique_ptr<SigningDialogs> {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // If neither DISPLAY nor WAYLAND_DISPLAY is non-empty, the factory returns scripted
        // dialogs without touching Qt. Otherwise it first installs the Qt backend on the GUI
        // thread.
        if ((!x11 || !*x11) && (!wayland || !*wayland)) return std::make_unique<ScriptedSigningDialogs>();
        platform::windows::callOnGuiThread([] { platform::ui::installQtBackend(); });
        return std::make_unique<QtSigningDialogs>();
    });
}

}  // namespace epayment::dialogs::qt

// The signing dialogs' pictures, drawn for this suite: button faces, labels and the card
// animation frames, with their words in English, French or German (from the user's locale).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include "epayment/dialogs/payment_dialog_presenter.h"

namespace epayment::dialogs::qt {

enum class Language { English, French, German };
Language userLanguage();

// Colours as the platform stores them (red in the lowest byte).
QColor platformColour(unsigned value);

QPixmap buttonFace(PaymentButton button, Face face, Language language);
// Bitmaps 141 (card in the reader) to 144 (frames of the card going in).
QPixmap cardFrame(int bitmap);
// The window's title label and its instruction line.
QString paymentTitle(Language language);
QString insertCardText(Language language);

}  // namespace epayment::dialogs::qt

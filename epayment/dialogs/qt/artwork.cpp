/*
 * Paints the signing dialogs' pictures with QPainter. buttonFace draws one pixmap per button and
 * face, in the size buttonPlace gives: a word for Agree and Details, a drawn symbol for the other
 * buttons. cardFrame draws the reader with the card raised by an amount chosen from the bitmap
 * number. Language values index the three-entry word lists, so the order English, French, German
 * must match every list here.
 */
#include "epayment/dialogs/qt/artwork.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace epayment::dialogs::qt {

namespace {

QString word(PaymentButton button, Language language) {
    // The enum value is the list index: English 0, French 1, German 2. Each list needs one entry
    // per language.
    const int l = static_cast<int>(language);
    switch (button) {
    case PaymentButton::Agree: return QStringList{"Sign", "Signer", "Signieren"}[l];
    case PaymentButton::Details: return QStringList{"Details", "Détails", "Details"}[l];
    // Buttons without a word get an empty string, which buttonFace takes as the cue to draw a
    // symbol instead.
    default: return {};
    }
}

// Symbols are drawn around the centre of the face's inner rectangle, so they stay centred whatever
// size the button has. Agree and Details fall to the default and draw nothing here.
void drawSymbol(QPainter& p, PaymentButton button, const QRectF& r, const QColor& ink) {
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    switch (button) {
    case PaymentButton::Cancel:
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
        break;
    case PaymentButton::Certificate:
        p.drawRect(QRectF(c.x() - 7, c.y() - 6, 14, 10));
        p.drawLine(c + QPointF(-4, -2), c + QPointF(4, -2));
        p.drawEllipse(c + QPointF(3, 6), 2.5, 2.5);
        break;
    case PaymentButton::Previous:
        p.drawPolyline(QPolygonF({c + QPointF(3, -6), c + QPointF(-3, 0), c + QPointF(3, 6)}));
        break;
    case PaymentButton::Next:
        p.drawPolyline(QPolygonF({c + QPointF(-3, -6), c + QPointF(3, 0), c + QPointF(-3, 6)}));
        break;
    case PaymentButton::Help: {
        QFont font("Sans", 16, QFont::Bold);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, "?");
        break;
    }
    default: break;
    }
}

}  // namespace

Language userLanguage() {
    switch (QLocale().language()) {
    case QLocale::French: return Language::French;
    case QLocale::German: return Language::German;
    default: return Language::English;
    }
}

// Bits 0–7 become red, 8–15 green and 16–23 blue, and higher bits are dropped. For example
// 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor platformColour(unsigned value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

QPixmap buttonFace(PaymentButton button, Face face, Language language) {
    const ButtonPlace place = buttonPlace(button);
    QPixmap pixmap(place.width, place.height);
    pixmap.fill(Qt::transparent);
    // A hidden face is a fully transparent pixmap of the button's size, so every face has the same
    // dimensions.
    if (face == Face::Hidden) return pixmap;
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill, ink, edge;
    switch (face) {
    case Face::Normal:
        fill = QColor(250, 246, 238);
        ink = platformColour(2238337);
        edge = QColor(120, 110, 100);
        break;
    case Face::Highlighted:
        fill = QColor(255, 214, 102);
        ink = QColor(60, 20, 10);
        edge = QColor(255, 255, 255);
        break;
    default:
        fill = QColor(170, 168, 164);
        ink = QColor(120, 118, 114);
        edge = QColor(140, 138, 134);
        break;
    }
    // The rectangle is inset 1 px on every side, so the border pen (2 px when highlighted) stays
    // inside the pixmap.
    const QRectF r(1, 1, place.width - 2, place.height - 2);
    p.setPen(QPen(edge, face == Face::Highlighted ? 2 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 5, 5);
    const QString text = word(button, language);
    if (!text.isEmpty()) {
        p.setPen(ink);
        p.setFont(QFont("Sans", 8, QFont::Bold));
        p.drawText(r, Qt::AlignCenter, text);
    } else {
        drawSymbol(p, button, r, ink);
    }
    return pixmap;
}

QPixmap cardFrame(int bitmap) {
    QPixmap pixmap(64, 44);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The reader, with the card standing out of its slot by a frame's share.
    const int out = bitmap == 142 ? 24 : bitmap == 143 ? 16 : bitmap == 144 ? 8 : 0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 246, 238));
    p.drawRoundedRect(QRectF(14, 2 + 24 - out, 36, 24), 3, 3);
    p.setBrush(QColor(214, 170, 60));
    p.drawRect(QRectF(20, 8 + 24 - out, 8, 6));
    p.setBrush(QColor(40, 40, 44));
    p.drawRoundedRect(QRectF(4, 26, 56, 16), 4, 4);
    // The reader's light is green only for 141, the settled frame. The animation frames show it
    // orange.
    p.setBrush(bitmap == 141 ? QColor(60, 200, 90) : QColor(230, 120, 40));
    p.drawEllipse(QPointF(52, 34), 3, 3);
    return pixmap;
}

// Same indexing rule as word: the list order follows Language.
QString paymentTitle(Language language) {
    return QStringList{"Payments to sign", "Paiements à signer",
                       "Zu signierende Zahlungen"}[static_cast<int>(language)];
}

QString insertCardText(Language language) {
    return QStringList{"Please insert your card", "Veuillez insérer votre carte",
                       "Bitte stecken Sie Ihre Karte ein"}[static_cast<int>(language)];
}

}  // namespace epayment::dialogs::qt

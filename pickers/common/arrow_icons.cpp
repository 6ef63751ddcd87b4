/*
 * Draws arrow-head icons into 24 x 22 pixmaps, a blue one for the normal state and a grey one for
 * disabled, and pairs them in one QIcon.
 */
#include "pickers/common/arrow_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pickers {

namespace {

QPixmap drawArrows(int heads, bool down, const QColor& colour) {
    QPixmap pixmap(24, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double height = 8;
    // Centres the stack of heads, each 8 high with 2 pixels between them: for two heads, top = (22
    // - 16 - 2) / 2 = 2, so the heads start at y 2 and y 12.
    const double top = (22 - heads * height - (heads - 1) * 2) / 2;
    for (int i = 0; i < heads; ++i) {
        const double y = top + i * (height + 2);
        QPainterPath head;
        // A down head has its flat edge on top from x 4 to x 20 and its tip at x 12; an up head is
        // the mirror image.
        if (down) {
            head.moveTo(4, y);
            head.lineTo(20, y);
            head.lineTo(12, y + height);
        } else {
            head.moveTo(12, y);
            head.lineTo(20, y + height);
            head.lineTo(4, y + height);
        }
        head.closeSubpath();
        p.drawPath(head);
    }
    return pixmap;
}

}  // namespace

QIcon arrowIcon(int heads, bool down) {
    QIcon icon;
    icon.addPixmap(drawArrows(heads, down, QColor(0x1f, 0x5f, 0xa8)), QIcon::Normal);
    icon.addPixmap(drawArrows(heads, down, QColor(0xa0, 0xa0, 0xa0)), QIcon::Disabled);
    return icon;
}

}  // namespace pickers

/*
 * Paints only the icon and a focus frame, both placed by PictureRect, which also anchors the
 * tooltip shown on focus.
 */
#include "toolkit/qt/image_button.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace kelvary {

ImageButton::ImageButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
}

QRect ImageButton::PictureRect() const {
    // The smallest of the three keeps the square inside the frame: 40 by 20 with a 16-pixel font
    // gives x 24, side 16.
    const int side = std::min({width(), height(), fontMetrics().height()});
    return QRect(width() - side, 0, side, side);
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    icon().paint(&painter, PictureRect(), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (hasFocus()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        frame.rect = PictureRect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
}

void ImageButton::focusInEvent(QFocusEvent* event) {
    QToolButton::focusInEvent(event);
    // Once the focus change is over: the tooltip hides itself on every focus event, this
    // one's included.
    QTimer::singleShot(0, this, [this] {
        // Focus may have moved on before the timer fires. With the button as context, the call is
        // dropped if it is destroyed first.
        if (hasFocus() && !toolTip().isEmpty()) {
            QToolTip::showText(mapToGlobal(PictureRect().bottomLeft()), toolTip(), this);
        }
    });
}

}  // namespace kelvary

#include "toolkit/qt/image_button.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <algorithm>

namespace kelvary {

ImageButton::ImageButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

QRect ImageButton::PictureRect() const {
    const int side = std::min({width(), height(), fontMetrics().height()});
    return QRect(width() - side, 0, side, side);
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    icon().paint(&painter, PictureRect(), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

}  // namespace kelvary

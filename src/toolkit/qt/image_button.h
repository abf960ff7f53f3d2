#pragma once
// A picture that can be clicked, drawn flat at the height of a line of its text font in the
// top-right corner of its frame. Placed after a line of text, as the preferences' help icons
// are, it stands level with that line and clear of its end, whatever the desktop's font makes
// of the text's width. It takes the focus by Tab like any other control, shows a frame while it
// has it, and then shows its tooltip, since a keyboard has no hover.

#include <QRect>
#include <QToolButton>

namespace kelvary {

class ImageButton final : public QToolButton {
public:
    explicit ImageButton(QWidget* parent);

    // Where the picture is drawn, in the button's own coordinates.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace kelvary

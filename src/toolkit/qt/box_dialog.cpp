/*
 * Builds a modal message box from a BoxContent: an icon beside the message, an optional
 * informative text and an optional check box, with a row of buttons below. The constructor does
 * all the layout and stores the cancel index and the text for the clipboard. From then on the
 * outcome lives in chosen_: a click stores the button's index before accepting, and reject()
 * stores the cancel index before closing.
 */
#include "toolkit/qt/box_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "toolkit/qt/theme_icon.h"

namespace kelvary {

namespace {

constexpr int kTextWidth = 320;

// The window icon serves kApplication and any value the switch does not list.
// EnsureApplicationWindowIcon must come before the read that follows it.
QIcon IconOf(BoxIcon icon, const QStyle* style) {
    switch (icon) {
        case BoxIcon::kCaution:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case BoxIcon::kNote:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case BoxIcon::kStop:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case BoxIcon::kApplication:
            break;
    }
    EnsureApplicationWindowIcon();
    return QApplication::windowIcon();
}

const char* IconName(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::kCaution:
            return "caution";
        case BoxIcon::kNote:
            return "note";
        case BoxIcon::kStop:
            return "stop";
        case BoxIcon::kApplication:
            break;
    }
    return "application";
}

// A carriage return is a paragraph break in the texts the program gives; a label would show it
// as nothing at all.
QString PlainText(QString text) {
    // The pair goes first: "a\r\nb" becomes "a\nb", whereas replacing single returns first would
    // give "a\n\nb", with a blank line too many.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QLabel* TextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(PlainText(text), parent);
    // Never rich text, whatever the text looks like: file names may hold "<".
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A wrapping label can settle for a narrow, tall shape, so the minimum keeps short lines from
    // stacking up.
    label->setMinimumWidth(kTextWidth);
    return label;
}

}  // namespace

BoxDialog::BoxDialog(const BoxContent& content)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Kelvary"));
    setModal(true);
    setProperty("iconKind", QString::fromLatin1(IconName(content.icon)));
    copied_text_ = content.message;
    if (!content.informative.isEmpty())
        copied_text_ += QStringLiteral("\n\n") + content.informative;

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(IconOf(content.icon, style()).pixmap(icon_size, icon_size));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    QLabel* message = TextLabel(content.message, this);
    message->setObjectName(QStringLiteral("message"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    texts->addWidget(message);
    if (!content.informative.isEmpty()) {
        QLabel* informative = TextLabel(content.informative, this);
        informative->setObjectName(QStringLiteral("informative"));
        texts->addWidget(informative);
    }
    if (!content.suppression_label.isEmpty()) {
        suppression_ = new QCheckBox(content.suppression_label, this);
        texts->addWidget(suppression_);
    }
    texts->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    std::vector<QString> titles = content.buttons;
    // An empty list still gives one button, with index 0, so the box can be answered.
    if (titles.empty()) titles.push_back(QStringLiteral("OK"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Holds the buttons in index order. Titles A, B, C are laid out as C, B, A, while Tab still
    // follows the order of creation, A to C.
    std::vector<QPushButton*> made(titles.size(), nullptr);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i], this);
        // Only the default button answers Return, wherever the focus is.
        button->setAutoDefault(false);
        const int index = static_cast<int>(i);
        button->setDefault(index == content.default_button);
        connect(button, &QPushButton::clicked, this, [this, index] {
            chosen_ = index;
            accept();
        });
        made[i] = button;
    }
    // Right to left: the button added first stands at the right edge.
    for (auto it = made.rbegin(); it != made.rend(); ++it) buttons->addWidget(*it);
    // An index outside the list, such as -1, gives no default button, no preset focus and no
    // preset choice. The sign is tested before the cast, which would turn -1 into a huge number.
    if (content.default_button >= 0 &&
        static_cast<std::size_t>(content.default_button) < made.size()) {
        made[static_cast<std::size_t>(content.default_button)]->setFocus();
        chosen_ = content.default_button;
    }
    cancel_ = content.cancel_button;

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Ties the window to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Escape and the window's close button both end here. The choice is set before the base class
// closes the dialog, replacing the default index preset by the constructor.
void BoxDialog::reject() {
    chosen_ = cancel_;
    QDialog::reject();
}

QString BoxDialog::CopiedText() const {
    return copied_text_;
}

// Copies the whole text of the box when the focused child has not taken the key itself. Other keys
// go to QDialog, which handles Return and Escape.
void BoxDialog::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(copied_text_);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The check box exists only when a label was given; without one the answer is false.
bool BoxDialog::suppressed() const {
    return suppression_ != nullptr && suppression_->isChecked();
}

}  // namespace kelvary

// Controls of the Qt Toolkit: child widgets of the numbered windows, one number space for all.

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include "toolkit/qt/image_button.h"
#include "toolkit/qt/qt_toolkit.h"
#include "toolkit/qt/shortcut_field.h"
#include "toolkit/qt/toolkit_window.h"

namespace kelvary {

namespace {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor FromBgr(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// The look of a small rounded-rectangle button, drawn the same under every style. The side
// padding is kept small: such buttons are sized for their text alone ("Select..." in 60 px at
// 12 px, "⏵ Play" in 48 px), and a wider one clips the text's ends.
constexpr char kRoundedButtonStyle[] =
    "QPushButton { border: 1px solid palette(mid); border-radius: 6px; padding: 0 2px;"
    " background: palette(button); }"
    "QPushButton:pressed { background: palette(midlight); }"
    "QPushButton:disabled { color: palette(mid); }";

}  // namespace

QWidget* QtToolkit::FindControl(int n) const {
    auto it = controls_.find(n);
    return it == controls_.end() ? nullptr : it->second.widget.data();
}

QWidget* QtToolkit::NativeControl(int n) const {
    return FindControl(n);
}

int QtToolkit::AddControl(int n, int window, QWidget* widget) {
    if (n == kAnyNumber) {
        // Far above the numbers a program picks, so an anonymous control never takes one.
        while (controls_.contains(next_fresh_control_)) ++next_fresh_control_;
        n = next_fresh_control_++;
    } else {
        FreeControl(n);
    }
    if (default_font_) widget->setFont(*default_font_);
    // Children made after their window was shown stay hidden until told otherwise.
    widget->show();
    controls_[n] = ControlSlot{widget, window};
    return n;
}

int QtToolkit::CreateTextLabel(int n, int window, Rect r, std::string_view text, int flags) {
    ToolkitWindow* w = FindWindow(window);
    if (!w) return kNone;
    auto* label = new QLabel(ToQString(text), w);
    label->setTextFormat(Qt::PlainText);
    // The text starts at the top of its frame, where the baselines of a row of controls meet.
    label->setAlignment(((flags & kLabelCentered) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                        Qt::AlignTop);
    label->setGeometry(r.x, r.y, r.width, r.height);
    return AddControl(n, window, label);
}

int QtToolkit::CreateCheckBox(int n, int window, Rect r, std::string_view text) {
    ToolkitWindow* w = FindWindow(window);
    if (!w) return kNone;
    auto* box = new QCheckBox(ToQString(text), w);
    box->setGeometry(r.x, r.y, r.width, r.height);
    const int number = AddControl(n, window, box);
    QObject::connect(box, &QCheckBox::clicked, context_.get(), [this, window, number] {
        PostGenerated(MakeEvent(kind::kControl, window, number, control_event::kClicked));
    });
    return number;
}

int QtToolkit::CreatePushButton(int n, int window, Rect r, std::string_view text) {
    ToolkitWindow* w = FindWindow(window);
    if (!w) return kNone;
    auto* button = new QPushButton(ToQString(text), w);
    button->setAutoDefault(false);
    button->setGeometry(r.x, r.y, r.width, r.height);
    const int number = AddControl(n, window, button);
    QObject::connect(button, &QPushButton::clicked, context_.get(), [this, window, number] {
        PostGenerated(MakeEvent(kind::kControl, window, number, control_event::kClicked));
    });
    return number;
}

int QtToolkit::CreateImageButton(int n, int window, Rect r, int image) {
    ToolkitWindow* w = FindWindow(window);
    if (!w) return kNone;
    auto* button = new ImageButton(w);
    if (const QImage* picture = images_.Find(image)) {
        button->setIcon(QIcon(QPixmap::fromImage(*picture)));
    }
    button->setGeometry(r.x, r.y, r.width, r.height);
    const int number = AddControl(n, window, button);
    QObject::connect(button, &QToolButton::clicked, context_.get(), [this, window, number] {
        PostGenerated(MakeEvent(kind::kControl, window, number, control_event::kClicked));
    });
    return number;
}

namespace {

// A drop-down list that Return opens as Space does, so the keyboard alone chooses from it.
class DropDown final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            event->accept();
            showPopup();
            return;
        }
        QComboBox::keyPressEvent(event);
    }
};

}  // namespace

int QtToolkit::CreateDropDown(int n, int window, Rect r) {
    ToolkitWindow* w = FindWindow(window);
    if (!w) return kNone;
    auto* list = new DropDown(w);
    list->setGeometry(r.x, r.y, r.width, r.height);
    const int number = AddControl(n, window, list);
    // activated: every choice of the user, the same item again included, and none of the
    // program's own changes.
    QObject::connect(list, &QComboBox::activated, context_.get(), [this, window, number] {
        PostGenerated(MakeEvent(kind::kControl, window, number, control_event::kSelectionChanged));
    });
    return number;
}

void QtToolkit::AddDropDownItem(int n, std::string_view text) {
    auto* list = qobject_cast<QComboBox*>(FindControl(n));
    if (!list) return;
    // A list starts without a selection and keeps it so as items come.
    const int selected = list->currentIndex();
    list->addItem(ToQString(text));
    list->setCurrentIndex(selected);
}

int QtToolkit::CreateShortcutField(int n, int window, Rect r, std::string_view initial) {
    ToolkitWindow* w = FindWindow(window);
    if (!w) return kNone;
    // While the field records, the program's own hot keys must reach it like any other key:
    // typing the current shortcut into its field must not run it.
    auto* field = new ShortcutField(w, [this](bool recording) {
        if (recording) {
            hotkeys_->Suspend();
        } else {
            hotkeys_->Resume();
        }
    });
    field->setText(ToQString(initial));
    field->setGeometry(r.x, r.y, r.width, r.height);
    return AddControl(n, window, field);
}

void QtToolkit::SetControlState(int n, int state) {
    QWidget* c = FindControl(n);
    if (auto* list = qobject_cast<QComboBox*>(c)) {
        // A list cannot select what it does not hold.
        list->setCurrentIndex(state >= 0 && state < list->count() ? state : -1);
    } else if (auto* box = qobject_cast<QCheckBox*>(c)) {
        box->setChecked(state == 1);
    }
}

int QtToolkit::ControlState(int n) const {
    QWidget* c = FindControl(n);
    if (const auto* list = qobject_cast<QComboBox*>(c)) return list->currentIndex();
    if (const auto* box = qobject_cast<QCheckBox*>(c)) return box->isChecked() ? 1 : 0;
    return 0;
}

void QtToolkit::SetControlText(int n, std::string_view text) {
    QWidget* c = FindControl(n);
    const QString value = ToQString(text);
    if (auto* label = qobject_cast<QLabel*>(c)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        button->setText(value);
    } else if (auto* field = qobject_cast<QLineEdit*>(c)) {
        field->setText(value);
    } else if (auto* list = qobject_cast<QComboBox*>(c)) {
        list->setCurrentIndex(list->findText(value));
    }
}

std::string QtToolkit::ControlText(int n) const {
    QWidget* c = FindControl(n);
    QString value;
    if (const auto* label = qobject_cast<QLabel*>(c)) {
        value = label->text();
    } else if (qobject_cast<QToolButton*>(c) != nullptr) {
        // An image button shows no text.
    } else if (const auto* button = qobject_cast<QAbstractButton*>(c)) {
        value = button->text();
    } else if (const auto* field = qobject_cast<QLineEdit*>(c)) {
        value = field->text();
    } else if (const auto* list = qobject_cast<QComboBox*>(c)) {
        value = list->currentText();
    }
    return value.toStdString();
}

void QtToolkit::DisableControl(int n, bool disabled) {
    if (QWidget* c = FindControl(n)) c->setEnabled(!disabled);
}

void QtToolkit::HideControl(int n, bool hidden) {
    if (QWidget* c = FindControl(n)) c->setHidden(hidden);
}

void QtToolkit::SetWindowTooltip(int window, std::string_view text) {
    if (ToolkitWindow* w = FindWindow(window)) w->setToolTip(ToQString(text));
}

void QtToolkit::SetControlTooltip(int n, std::string_view text) {
    if (QWidget* c = FindControl(n)) c->setToolTip(ToQString(text));
}

void QtToolkit::SetControlPlaceholder(int n, std::string_view text) {
    if (auto* field = qobject_cast<QLineEdit*>(FindControl(n))) {
        field->setPlaceholderText(ToQString(text));
    }
}

void QtToolkit::SetControlFont(int n, int font) {
    QWidget* c = FindControl(n);
    auto it = fonts_.find(font);
    if (c && it != fonts_.end()) c->setFont(it->second);
}

void QtToolkit::SetDefaultControlFont(int font) {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) {
        default_font_.reset();
    } else {
        default_font_ = it->second;
    }
}

void QtToolkit::SetControlColor(int n, ColorAttribute attribute, std::uint32_t bgr) {
    QWidget* c = FindControl(n);
    if (!c) return;
    const QColor color = FromBgr(bgr);
    QPalette palette = c->palette();
    if (attribute == ColorAttribute::kText) {
        // Only the enabled looks: a disabled control still greys its text.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, color);
            palette.setColor(group, QPalette::ButtonText, color);
            palette.setColor(group, QPalette::Text, color);
        }
    } else if (attribute == ColorAttribute::kBackground) {
        palette.setColor(QPalette::Window, color);
        palette.setColor(QPalette::Base, color);
        palette.setColor(QPalette::Button, color);
        c->setAutoFillBackground(true);
    } else {
        return;
    }
    c->setPalette(palette);
}

void QtToolkit::SetPushButtonRounded(int n) {
    auto* button = qobject_cast<QPushButton*>(FindControl(n));
    if (!button) return;
    button->setStyleSheet(QString::fromLatin1(kRoundedButtonStyle));
    button->setProperty("rounded", true);
}

void QtToolkit::FreeControl(int n) {
    auto it = controls_.find(n);
    if (it == controls_.end()) return;
    QPointer<QWidget> widget = it->second.widget;
    controls_.erase(it);
    delete widget.data();
}

bool QtToolkit::ControlExists(int n) const {
    return controls_.contains(n);
}

}  // namespace kelvary

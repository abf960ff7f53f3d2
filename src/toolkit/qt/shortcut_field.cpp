#include "toolkit/qt/shortcut_field.h"

#include <QEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <utility>

#include "toolkit/hotkey_system.h"

namespace kelvary {

namespace {

// X key codes of the digit row, "1" to "9" then "0".
constexpr unsigned kFirstDigitRowCode = 10;
constexpr unsigned kLastDigitRowCode = 19;

// The symbols over the digit row of a US keyboard, from "1" to "0": with Shift held they stand
// for their digit when the key code is not known. With the key code known they do not: on other
// layouts they sit on other keys ("*" is Shift and "+" on a German keyboard).
constexpr char kShiftedDigitRow[] = "!@#$%^&*()";

bool IsModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

unsigned ModifierBits(Qt::KeyboardModifiers modifiers) {
    unsigned bits = 0;
    if ((modifiers & Qt::ControlModifier) != 0) bits |= hotkey_modifier::kControl;
    if ((modifiers & Qt::AltModifier) != 0) bits |= hotkey_modifier::kOption;
    if ((modifiers & Qt::ShiftModifier) != 0) bits |= hotkey_modifier::kShift;
    if ((modifiers & Qt::MetaModifier) != 0) bits |= hotkey_modifier::kCommand;
    return bits;
}

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The key's text; empty for a key that has none.
QString KeyText(int key, Qt::KeyboardModifiers modifiers, unsigned scan_code) {
    if (scan_code >= kFirstDigitRowCode && scan_code <= kLastDigitRowCode) {
        return QString(QChar(u'0' + (scan_code - kFirstDigitRowCode + 1) % 10));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    }
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return FromView(key_text::kTab);
        case Qt::Key_Home:
            return QString(QChar(0x2196));
        case Qt::Key_End:
            return QString(QChar(0x2198));
        case Qt::Key_PageUp:
            return QString(QChar(0x21DE));
        case Qt::Key_PageDown:
            return QString(QChar(0x21DF));
        case Qt::Key_Left:
            return QString(QChar(0x2190));
        case Qt::Key_Right:
            return QString(QChar(0x2192));
        case Qt::Key_Down:
            return QString(QChar(0x2193));
        case Qt::Key_Up:
            return QString(QChar(0x2191));
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return FromView(key_text::kReturn);
        case Qt::Key_Escape:
            return FromView(key_text::kEscape);
        case Qt::Key_Space:
            return FromView(key_text::kSpace);
        case Qt::Key_Insert:
            return QStringLiteral("Insert");
        case Qt::Key_Backspace:
            return FromView(key_text::kBackspace);
        case Qt::Key_Delete:
            return FromView(key_text::kDelete);
        default:
            break;
    }
    if (scan_code == 0 && (modifiers & Qt::ShiftModifier) != 0 && key > 0 && key < 0x7F) {
        for (int i = 0; kShiftedDigitRow[i] != '\0'; ++i) {
            if (key == kShiftedDigitRow[i]) return QString(QChar(u'0' + (i + 1) % 10));
        }
    }
    // Qt names the printable ASCII keys by their character, letters in upper case.
    if (key >= 0x21 && key <= 0x7E) return QString(QChar(key));
    // Keys beyond ASCII (media keys, letters of other scripts) and keys Qt cannot name have no
    // text of a shortcut.
    return {};
}

}  // namespace

std::optional<KeyPress> KeyPressFor(int key, Qt::KeyboardModifiers modifiers, unsigned scan_code) {
    if (IsModifierKey(key)) return std::nullopt;
    unsigned bits = ModifierBits(modifiers);
    // Backtab is Shift+Tab whether or not the state still shows the Shift that made it.
    if (key == Qt::Key_Backtab) bits |= hotkey_modifier::kShift;
    return KeyPress{KeyText(key, modifiers, scan_code).toStdString(), bits};
}

std::optional<QString> ShortcutTextFor(int key, Qt::KeyboardModifiers modifiers,
                                       unsigned scan_code) {
    const std::optional<KeyPress> press = KeyPressFor(key, modifiers, scan_code);
    if (!press) return std::nullopt;
    return QString::fromStdString(ModifierGlyphs(press->modifiers) + press->key);
}

ShortcutField::ShortcutField(QWidget* parent, RecordingHandler recording)
    : QLineEdit(parent), recording_handler_(std::move(recording)) {
    setAlignment(Qt::AlignCenter);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

ShortcutField::~ShortcutField() {
    // A field freed while it has the focus gets no focus-out first.
    SetRecording(false);
}

void ShortcutField::SetRecording(bool recording) {
    if (recording == recording_) return;
    recording_ = recording;
    if (recording_handler_) recording_handler_(recording);
}

void ShortcutField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    text_at_focus_ = text();
    refusal_.clear();
    SetRecording(true);
}

void ShortcutField::focusOutEvent(QFocusEvent* event) {
    SetRecording(false);
    QLineEdit::focusOutEvent(event);
}

bool ShortcutField::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Every combination is the field's, not a shortcut of some menu or window.
            event->accept();
            return true;
        case QEvent::KeyPress:
            // Before QWidget's own handling, which would move the focus on Tab.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        default:
            return QLineEdit::event(event);
    }
}

void ShortcutField::keyPressEvent(QKeyEvent* event) {
    event->accept();
    const std::optional<KeyPress> press =
        KeyPressFor(event->key(), event->modifiers(), event->nativeScanCode());
    if (!press) return;
    const RecordingOutcome outcome = RecordKeyPress(*press);
    if (outcome.action != RecordingAction::kRefuse) refusal_.clear();
    switch (outcome.action) {
        case RecordingAction::kFocusNext:
            focusNextPrevChild(true);
            break;
        case RecordingAction::kFocusPrevious:
            focusNextPrevChild(false);
            break;
        case RecordingAction::kRestore:
            setText(text_at_focus_);
            break;
        case RecordingAction::kClear:
            clear();
            break;
        case RecordingAction::kRecord:
            setText(QString::fromStdString(outcome.text));
            break;
        case RecordingAction::kRefuse:
            Refuse();
            break;
    }
}

void ShortcutField::Refuse() {
    refusal_ = FromView(kShortcutRefusal);
    // Under the field, where the eye is, and gone with the next press elsewhere.
    QToolTip::showText(mapToGlobal(QPoint(0, height())), refusal_, this);
}

void ShortcutField::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
}

}  // namespace kelvary

#include "toolkit/qt/shortcut_field.h"

#include <QEvent>
#include <QKeyEvent>
#include <utility>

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

QString Glyphs(Qt::KeyboardModifiers modifiers) {
    QString glyphs;
    if ((modifiers & Qt::ControlModifier) != 0) glyphs += QChar(0x2303);
    if ((modifiers & Qt::AltModifier) != 0) glyphs += QChar(0x2325);
    if ((modifiers & Qt::ShiftModifier) != 0) glyphs += QChar(0x21E7);
    if ((modifiers & Qt::MetaModifier) != 0) glyphs += QChar(0x2318);
    return glyphs;
}

// The key's text; nothing for a key that clears the field.
std::optional<QString> KeyText(int key, Qt::KeyboardModifiers modifiers, unsigned scan_code) {
    if (scan_code >= kFirstDigitRowCode && scan_code <= kLastDigitRowCode) {
        return QString(QChar(u'0' + (scan_code - kFirstDigitRowCode + 1) % 10));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    }
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return QStringLiteral("Tab");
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
            return QString(QChar(0x21A9));
        case Qt::Key_Escape:
            return QString(QChar(0x238B));
        case Qt::Key_Space:
            return QStringLiteral("Space");
        case Qt::Key_Insert:
            return QStringLiteral("Insert");
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return std::nullopt;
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
    // Keys beyond ASCII (media keys, F13 and up, letters of other scripts) and keys Qt cannot
    // name make no shortcut.
    return std::nullopt;
}

}  // namespace

std::optional<QString> ShortcutTextFor(int key, Qt::KeyboardModifiers modifiers,
                                       unsigned scan_code) {
    if (IsModifierKey(key)) return std::nullopt;
    const std::optional<QString> key_text = KeyText(key, modifiers, scan_code);
    if (!key_text) return QString();
    return Glyphs(modifiers) + *key_text;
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
    const std::optional<QString> text =
        ShortcutTextFor(event->key(), event->modifiers(), event->nativeScanCode());
    if (text) setText(*text);
}

void ShortcutField::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
}

}  // namespace kelvary

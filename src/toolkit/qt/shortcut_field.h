#pragma once
// The shortcut-capture field: while it has keyboard focus it takes every key press for itself
// and shows the combination in the text form of a shortcut: the modifier glyphs ⌃ ⌥ ⇧ ⌘ (Control,
// Alt, Shift, Super), always in that order, then the key's text.

#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>

class QKeyEvent;

namespace kelvary {

// What a key press makes of the field's text: the new text (empty for a key that clears the
// field), or nothing when the press changes nothing (a modifier key on its own).
// scan_code is the X key code of the press, 0 when unknown; it recognises the digit row under
// any keyboard layout and with Shift held.
std::optional<QString> ShortcutTextFor(int key, Qt::KeyboardModifiers modifiers,
                                       unsigned scan_code = 0);

class ShortcutField final : public QLineEdit {
    Q_OBJECT

public:
    // recording(true) is called when the field starts taking the keys (it gains the focus),
    // recording(false) when it stops (it loses the focus or goes), once each, in turn.
    using RecordingHandler = std::function<void(bool recording)>;

    explicit ShortcutField(QWidget* parent, RecordingHandler recording = nullptr);
    ~ShortcutField() override;
    ShortcutField(const ShortcutField&) = delete;
    ShortcutField& operator=(const ShortcutField&) = delete;

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void SetRecording(bool recording);

    RecordingHandler recording_handler_;
    bool recording_ = false;
};

}  // namespace kelvary

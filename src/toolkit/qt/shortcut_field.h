#pragma once
// The shortcut-capture field: while it has keyboard focus it takes the key presses for itself
// and shows the combination in the text form of a shortcut: the modifier glyphs ⌃ ⌥ ⇧ ⌘ (Control,
// Alt, Shift, Super), always in that order, then the key's text. What a press does is the shared
// recording rule's (toolkit/shortcut_recording.h): Tab moves on, Escape undoes, a combination
// that may not be a global hot key is refused with a visible reason.

#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>

#include "toolkit/shortcut_recording.h"

class QKeyEvent;

namespace kelvary {

// A Qt key press as the recording rule sees it, or nothing for a modifier key on its own.
// scan_code is the X key code of the press, 0 when unknown; it recognises the digit row under
// any keyboard layout and with Shift held.
std::optional<KeyPress> KeyPressFor(int key, Qt::KeyboardModifiers modifiers,
                                    unsigned scan_code = 0);

// The shortcut text of a press as it stands, before the rule judges it: the modifier glyphs and
// the key's text ("⌘F13", "A", "⇧Tab"); "⌫" and "⌦" for the delete keys, only glyphs for a key
// with no text, nothing for a modifier key on its own.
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

    // Why the last press was not recorded; empty once a press was taken or the field got the
    // focus again.
    QString Refusal() const { return refusal_; }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void SetRecording(bool recording);
    void Refuse();

    RecordingHandler recording_handler_;
    bool recording_ = false;
    // What Escape gives back: the text when the field got the focus.
    QString text_at_focus_;
    QString refusal_;
};

}  // namespace kelvary

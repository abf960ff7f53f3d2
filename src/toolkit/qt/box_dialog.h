#pragma once
// The one modal box behind the message box and the alert. Its buttons stand exactly where the
// caller puts them: right to left in adding order, the first added at the right edge. (The
// platform's own boxes reorder buttons by the desktop's convention.) Escape, its close button and
// the window manager's close answer its cancel button, so a box never traps the user and a
// question is never taken as consent. The copy keys copy its texts.

#include <QDialog>
#include <QString>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QPushButton;

namespace kelvary {

enum class BoxIcon { kApplication, kCaution, kNote, kStop };

struct BoxContent {
    QString message;      // bold
    QString informative;  // plain text below it
    BoxIcon icon = BoxIcon::kApplication;
    std::vector<QString> buttons;  // in adding order
    int default_button = 0;        // index into buttons: the one Return presses
    int cancel_button = 0;         // index into buttons: the answer of Escape and the close
    QString suppression_label;     // non-empty: a check box below the texts
};

class BoxDialog final : public QDialog {
    Q_OBJECT

public:
    explicit BoxDialog(const BoxContent& content);

    // The index (in adding order) of the button that closed the box.
    int chosen() const { return chosen_; }
    bool suppressed() const;

    // Escape, the close button and the window manager's close: the cancel button's answer.
    // (The Toolkit closes it unanswered with a result of its own when the system ends the
    // program.)
    void reject() override;

    // What the copy keys put on the clipboard: the texts, the bold one first, a blank line
    // between them, so a reason can be pasted into a report.
    QString CopiedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString copied_text_;
    int chosen_ = 0;
    int cancel_ = 0;
    QCheckBox* suppression_ = nullptr;
};

}  // namespace kelvary

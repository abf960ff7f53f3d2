// Modal boxes of the headless Toolkit: each takes its answer from the test's script, runs the
// answer's action while it is open, and leaves a record.

#include <string>
#include <utility>

#include "toolkit/box_cancel.h"
#include "toolkit/headless/headless_toolkit.h"
#include "toolkit/yes_no_labels.h"

namespace kelvary {

using headless::BoxIcon;
using headless::BoxKind;
using headless::BoxRecord;
using headless::JournalKind;

namespace {

std::string KindName(BoxKind kind) {
    switch (kind) {
        case BoxKind::kMessageBox:
            return "message box";
        case BoxKind::kAlert:
            return "alert";
        case BoxKind::kOpenFileDialog:
            return "open-file dialog";
    }
    return "box";
}

// Labels a box in the journal and in failure messages, for example: alert "Delete?".
std::string Name(const BoxRecord& box) {
    return KindName(box.kind) + " \"" + box.title + "\"";
}

// The first match wins: flags holding both caution and stop give the caution icon.
BoxIcon IconFor(int flags) {
    if ((flags & box_flag::kCautionIcon) != 0) return BoxIcon::kCaution;
    if ((flags & box_flag::kNoteIcon) != 0) return BoxIcon::kNote;
    if ((flags & box_flag::kStopIcon) != 0) return BoxIcon::kStop;
    return BoxIcon::kNone;
}

}  // namespace

// Answers form one queue for all box kinds, used in the order scripted. Nothing is checked here: a
// result the box cannot give fails only when MessageBox takes it.
void HeadlessToolkit::AnswerMessageBox(int result, headless::BoxAction action) {
    ScriptedAnswer answer;
    answer.kind = BoxKind::kMessageBox;
    answer.result = result;
    answer.action = std::move(action);
    answers_.push_back(std::move(answer));
}

void HeadlessToolkit::AnswerAlert(int button, bool suppressed, headless::BoxAction action) {
    ScriptedAnswer answer;
    answer.kind = BoxKind::kAlert;
    answer.result = button;
    answer.suppressed = suppressed;
    answer.action = std::move(action);
    answers_.push_back(std::move(answer));
}

void HeadlessToolkit::AnswerOpenFileDialog(std::string path, headless::BoxAction action) {
    ScriptedAnswer answer;
    answer.kind = BoxKind::kOpenFileDialog;
    answer.path = std::move(path);
    answer.action = std::move(action);
    answers_.push_back(std::move(answer));
}

// No result is stored, because what a dismissal means depends on the box: MessageBox and RunAlert
// work out the cancel answer from their own flags or request. Only alerts read `suppressed`.
void HeadlessToolkit::DismissBox(BoxKind kind, bool suppressed, headless::BoxAction action) {
    ScriptedAnswer answer;
    answer.kind = kind;
    answer.suppressed = suppressed;
    answer.dismiss = true;
    answer.action = std::move(action);
    answers_.push_back(std::move(answer));
}

// Pairs with EndBox, which must get the key window as it was before this call. Returns an index
// and not a reference, since an action may open further boxes and so add to boxes_ before this one
// ends.
std::size_t HeadlessToolkit::BeginBox(BoxRecord box) {
    boxes_.push_back(std::move(box));
    const std::size_t index = boxes_.size() - 1;
    Journal(JournalKind::kBox, index, Name(boxes_[index]));
    // While the depth is above zero, TakeDuringBox can divert events from the queue and
    // AdvanceClock ticks only the timers allowed during boxes.
    ++modal_depth_;
    // The box itself is key while it is open.
    key_window_ = kNone;
    return index;
}

// Gives the next answer after running its action, or nothing when the box must fall back on the
// result its caller stored beforehand.
std::optional<HeadlessToolkit::ScriptedAnswer> HeadlessToolkit::TakeAnswer(std::size_t box) {
    // A box opened while the program is being ended closes at once: nobody answers it.
    if (TerminationRequested()) return std::nullopt;
    const std::string name = Name(boxes_[box]);
    if (answers_.empty()) {
        Fail(name + " appeared with no scripted answer");
        return std::nullopt;
    }
    if (answers_.front().kind != boxes_[box].kind) {
        // Left in the script: the box it was meant for may still come.
        Fail(name + " appeared but the next scripted answer is for a " +
             KindName(answers_.front().kind));
        return std::nullopt;
    }
    // The answer leaves the script before its action runs, so a box opened by that action takes
    // the following answer and not this one again.
    ScriptedAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    if (answer.action) answer.action(*this);
    return answer;
}

// Called after TakeAnswer, so it also catches an action that ended the program while the box was
// open. It overwrites the fallback result too, and the caller then skips the scripted answer.
bool HeadlessToolkit::CloseIfTerminating(std::size_t box) {
    if (!TerminationRequested()) return false;
    BoxRecord& b = boxes_[box];
    b.unanswered = true;
    b.scripted = false;
    b.result = box_result::kNoAnswer;
    b.suppressed = false;
    b.path.clear();
    return true;
}

// The key window comes back only if it still exists and is visible, as the action may have closed
// or hidden it.
void HeadlessToolkit::EndBox(int key_before) {
    --modal_depth_;
    const headless::WindowRecord* window = FindWindow(key_before);
    if (window && window->visible) key_window_ = key_before;
    // Only the outermost box releases what was held up; after a nested one the program is still
    // modal. The timer loop ends because each tick moves the due time past now or removes a
    // one-shot: due 1000, period 100, now 1250 gives one tick and then 1300.
    if (modal_depth_ > 0) return;
    // What was meant for the box's own loop and not handed out yet waits in the queue.
    HandOutDuringBox();
    // Timers held up by the box tick once now, each in its turn.
    while (const std::optional<DueTimer> due = EarliestDue(now_ms_)) Tick(*due, true);
}

int HeadlessToolkit::MessageBox(std::string_view title, std::string_view text, int flags) {
    const bool yes_no = (flags & box_flag::kYesNo) != 0;
    BoxRecord box;
    box.kind = BoxKind::kMessageBox;
    box.title = std::string(title);
    box.text = std::string(text);
    box.flags = flags;
    box.icon = IconFor(flags);
    if (yes_no) {
        YesNoLabels labels = YesNoLabelsFor(language_);
        box.buttons = {std::move(labels.yes), std::move(labels.no)};
    } else {
        box.buttons = {"OK"};
    }
    box.default_button = 0;
    // Stored before the box opens, so a missing, mismatched or unfitting answer leaves the cancel
    // result standing with `scripted` false.
    box.result = MessageBoxCancelResult(flags);

    // Read before BeginBox, which clears key_window_.
    const int key_before = key_window_;
    const std::size_t index = BeginBox(std::move(box));
    const std::optional<ScriptedAnswer> answer = TakeAnswer(index);
    // The system ending the program outranks whatever the script answered.
    if (!CloseIfTerminating(index) && answer) {
        // Looked up only now, after the action has run: a nested box may have moved the records.
        BoxRecord& b = boxes_[index];
        const int r = answer->dismiss ? MessageBoxCancelResult(flags) : answer->result;
        // A Yes/No box takes 6 or 7 and an OK box only 0. Scripting 0 for a Yes/No box therefore
        // fails and the cancel result stays.
        const bool fits =
            yes_no ? (r == box_result::kYes || r == box_result::kNo) : r == box_result::kOk;
        if (fits) {
            b.result = r;
            b.scripted = true;
            b.dismissed = answer->dismiss;
        } else {
            Fail(Name(b) + " cannot answer " + std::to_string(r) +
                 (yes_no ? ": it has Yes (6) and No (7)" : ": it has one OK button (0)"));
        }
    }
    EndBox(key_before);
    return boxes_[index].result;
}

// Runs the same steps as MessageBox, but the answer is a button index and may carry a ticked
// suppression box.
AlertResponse HeadlessToolkit::RunAlert(const AlertRequest& request) {
    BoxRecord box;
    box.kind = BoxKind::kAlert;
    box.title = request.message;
    box.text = request.informative;
    box.buttons = request.buttons;
    // An alert given no button shows the desktop's single OK button.
    if (box.buttons.empty()) box.buttons = {"OK"};
    box.default_button = request.default_button;
    box.suppression_label = request.suppression_label;
    // With no usable answer the default button counts, whereas a scripted dismissal goes through
    // AlertCancelButton.
    box.result = request.default_button;

    const int key_before = key_window_;
    const std::size_t index = BeginBox(std::move(box));
    const std::optional<ScriptedAnswer> answer = TakeAnswer(index);
    // The system ending the program outranks whatever the script answered.
    if (!CloseIfTerminating(index) && answer) {
        BoxRecord& b = boxes_[index];
        const int button = answer->dismiss ? AlertCancelButton(request) : answer->result;
        // Checked against the recorded buttons, which include the OK added for an empty request:
        // there 0 fits and 1 does not.
        const bool button_exists =
            button >= 0 && static_cast<std::size_t>(button) < b.buttons.size();
        // A tick needs a label to tick; an unticked answer fits any alert.
        const bool check_box_exists = !answer->suppressed || !b.suppression_label.empty();
        // The answer is applied whole or not at all: a valid button with an impossible tick
        // changes nothing.
        if (button_exists && check_box_exists) {
            b.result = button;
            b.suppressed = answer->suppressed;
            b.scripted = true;
            b.dismissed = answer->dismiss;
        } else if (!button_exists) {
            Fail(Name(b) + " has no button " + std::to_string(button) + " (it has " +
                 std::to_string(b.buttons.size()) + ")");
        } else {
            Fail(Name(b) + " has no suppression check box to tick");
        }
    }
    EndBox(key_before);
    return AlertResponse{boxes_[index].result, boxes_[index].suppressed};
}

// The path starts empty, which callers read as cancelled, so a missing answer needs no fallback.
std::string HeadlessToolkit::OpenFileDialog(std::string_view title, std::string_view default_path) {
    BoxRecord box;
    box.kind = BoxKind::kOpenFileDialog;
    box.title = std::string(title);
    box.text = std::string(default_path);
    box.start_folder = FolderPart(default_path);

    const int key_before = key_window_;
    const std::size_t index = BeginBox(std::move(box));
    const std::optional<ScriptedAnswer> answer = TakeAnswer(index);
    // The system ending the program outranks whatever the script answered.
    if (!CloseIfTerminating(index) && answer) {
        // A scripted path is returned as given, without checking that it exists. A dismissal
        // yields an empty path but still counts as scripted.
        boxes_[index].path = answer->dismiss ? std::string() : answer->path;
        boxes_[index].scripted = true;
        boxes_[index].dismissed = answer->dismiss;
    }
    EndBox(key_before);
    return boxes_[index].path;
}

}  // namespace kelvary

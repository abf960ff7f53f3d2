// What a user (or the system) does to the headless Toolkit: each action posts what the desktop
// would post, and refuses what no user could do, so a test cannot reach a state the application
// never allowed.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "toolkit/headless/headless_toolkit.h"
#include "toolkit/hotkey_system.h"

namespace kelvary {

using headless::ControlKind;
using headless::MenuEntry;

// Simulates user and system actions on the headless windows, menus and controls, answering false
// where an action is refused. Most actions follow one path: look up the record, check that it can
// take input, change its state if needed, then post the event through PostGenerated. Focus is kept
// per window as a control number and checked again on each read, so keyboard actions go through
// FocusedControl instead of trusting the stored number. PressKey feeds PressKeyOnControl, which
// reuses the focus, click, selection and close actions, so keys meet the same refusals as the
// mouse.
bool HeadlessToolkit::WindowTakesUserInput(int n) const {
    const headless::WindowRecord* window = FindWindow(n);
    return window && window->visible;
}

bool HeadlessToolkit::ControlTakesUserInput(int n) const {
    const headless::ControlRecord* control = FindControl(n);
    return control && control->enabled && !control->hidden && WindowTakesUserInput(control->window);
}

bool HeadlessToolkit::ChooseMenuItem(int id) {
    const MenuEntry* item = FindMenuItem(id);
    if (!item || !item->enabled) return false;
    PostGenerated(MakeEvent(kind::kMenu, kNone, id));
    return true;
}

// The command is not looked up anywhere: every negative number is posted, and zero counts as a
// menu item.
bool HeadlessToolkit::ChooseApplicationMenuCommand(int command) {
    // The application menu's commands are the negative numbers; menu items are the others.
    if (command >= 0) return false;
    PostGenerated(MakeEvent(kind::kMenu, kNone, command));
    return true;
}

void HeadlessToolkit::RequestTermination() {
    PostGenerated(MakeEvent(kind::kQuitRequest, kNone));
}

bool HeadlessToolkit::PressCloseButton(int window) {
    const headless::WindowRecord* w = FindWindow(window);
    if (!w || !w->visible || (w->flags & window_flag::kTitledClosable) == 0) return false;
    PostGenerated(MakeEvent(kind::kCloseWindow, window));
    return true;
}

bool HeadlessToolkit::DragWindow(int window, int x, int y) {
    if (!WindowTakesUserInput(window)) return false;
    MoveWindow(window, x, y, kNone, kNone);
    return true;
}

bool HeadlessToolkit::DropFiles(int window, std::vector<std::string> paths) {
    const headless::WindowRecord* w = FindWindow(window);
    if (!w || !w->visible || !w->drop_enabled || paths.empty()) return false;
    Event drop = MakeEvent(kind::kDrop, window);
    drop.paths = std::move(paths);
    PostGenerated(std::move(drop));
    return true;
}

bool HeadlessToolkit::RightClickWindow(int window) {
    if (!WindowTakesUserInput(window)) return false;
    PostGenerated(MakeEvent(kind::kRightClick, window));
    return true;
}

bool HeadlessToolkit::DoubleClickWindow(int window) {
    if (!WindowTakesUserInput(window)) return false;
    PostGenerated(MakeEvent(kind::kLeftDoubleClick, window));
    return true;
}

bool HeadlessToolkit::ClickControl(int control) {
    if (!ControlTakesUserInput(control)) return false;
    // The check above has already found the record, so the result is dereferenced without a null
    // test.
    headless::ControlRecord& c = *MutableControl(control);
    switch (c.kind) {
        case ControlKind::kCheckBox:
            // The state flips before the event is posted, so whoever handles the click reads the
            // new value. Any state other than 1 becomes 1.
            c.state = c.state == 1 ? 0 : 1;
            break;
        case ControlKind::kPushButton:
        case ControlKind::kImageButton:
            break;
        case ControlKind::kTextLabel:
        case ControlKind::kDropDown:
        case ControlKind::kShortcutField:
            return false;
    }
    PostGenerated(MakeEvent(kind::kControl, c.window, control, control_event::kClicked));
    return true;
}

bool HeadlessToolkit::SelectDropDownItem(int control, int index) {
    if (!ControlTakesUserInput(control)) return false;
    headless::ControlRecord& c = *MutableControl(control);
    // The negative test must come first: cast to size_t, -1 would be a huge number. Choosing the
    // item already selected still posts a change.
    if (c.kind != ControlKind::kDropDown || index < 0 ||
        static_cast<std::size_t>(index) >= c.items.size()) {
        return false;
    }
    c.state = index;
    PostGenerated(MakeEvent(kind::kControl, c.window, control, control_event::kSelectionChanged));
    return true;
}

bool HeadlessToolkit::ControlTakesFocus(int n) const {
    const headless::ControlRecord* control = FindControl(n);
    return control && control->kind != ControlKind::kTextLabel && ControlTakesUserInput(n);
}

// The stored number is not erased when the control stops qualifying, so a control disabled and
// enabled again has the focus back unless it moved meanwhile.
int HeadlessToolkit::FocusedControl(int window) const {
    const headless::WindowRecord* w = FindWindow(window);
    // A control that went, or can take the focus no longer, has lost it.
    if (!w || !ControlTakesFocus(w->focused_control)) return kNone;
    return w->focused_control;
}

bool HeadlessToolkit::FocusControl(int control) {
    if (!ControlTakesFocus(control)) return false;
    headless::ControlRecord& c = *MutableControl(control);
    headless::WindowRecord& w = *MutableWindow(c.window);
    // Focusing the same control again must not take a new snapshot, or text recorded since would
    // replace the text that kRestore brings back.
    if (w.focused_control == control) return true;
    w.focused_control = control;
    c.text_at_focus = c.text;
    c.refusal.clear();
    MakeWindowActive(c.window);
    return true;
}

void HeadlessToolkit::MoveFocus(int window, bool forward) {
    // Pairs sort by tab order first and by control number where tab orders are equal, so the chain
    // has one fixed order.
    std::vector<std::pair<std::uint64_t, int>> chain;
    for (int n : ControlsOf(window)) {
        if (ControlTakesFocus(n)) chain.emplace_back(FindControl(n)->tab_order, n);
    }
    if (chain.empty()) return;
    std::sort(chain.begin(), chain.end());
    const int focused = FocusedControl(window);
    auto at = std::find_if(chain.begin(), chain.end(),
                           [focused](const auto& link) { return link.second == focused; });
    std::size_t next = 0;
    if (at == chain.end()) {
        // From the window itself: the first control, or the last going back.
        next = forward ? 0 : chain.size() - 1;
    } else {
        const auto i = static_cast<std::size_t>(at - chain.begin());
        // Both directions wrap. With three links, forward from 2 gives 3 % 3 = 0, and back from 0
        // gives (0 + 2) % 3 = 2; adding size - 1 keeps the unsigned index from going below zero.
        next = forward ? (i + 1) % chain.size() : (i + chain.size() - 1) % chain.size();
    }
    (void)FocusControl(chain[next].second);
}

// True means the window could receive the key, not that the key had any effect.
bool HeadlessToolkit::PressKey(int window, const KeyPress& press) {
    if (!WindowTakesUserInput(window)) return false;
    PressKeyOnControl(window, FocusedControl(window), press);
    return true;
}

void HeadlessToolkit::PressKeyOnControl(int window, int control, const KeyPress& press) {
    headless::ControlRecord* c = control == kNone ? nullptr : MutableControl(control);
    if (c && c->kind == ControlKind::kShortcutField) {
        // A shortcut field sees every key before the general handling below, Tab and Escape
        // included, so RecordKeyPress alone decides whether they move the focus or change the
        // text.
        const RecordingOutcome outcome = RecordKeyPress(press);
        // An earlier refusal stays visible only until a key press that is not refused.
        if (outcome.action != RecordingAction::kRefuse) c->refusal.clear();
        switch (outcome.action) {
            case RecordingAction::kFocusNext:
            case RecordingAction::kFocusPrevious:
                MoveFocus(window, outcome.action == RecordingAction::kFocusNext);
                break;
            case RecordingAction::kRestore:
                c->text = c->text_at_focus;
                break;
            case RecordingAction::kClear:
                c->text.clear();
                break;
            case RecordingAction::kRecord:
                c->text = outcome.text;
                break;
            case RecordingAction::kRefuse:
                c->refusal = std::string(kShortcutRefusal);
                break;
        }
        return;
    }
    // Shift is masked out because it only picks the direction: Shift+Tab leaves held at 0 and goes
    // back, while Command+Shift+Tab leaves 256 and is dropped by the modifier test below.
    const unsigned held = press.modifiers & ~hotkey_modifier::kShift;
    if (held == 0 && press.key == key_text::kTab) {
        MoveFocus(window, (press.modifiers & hotkey_modifier::kShift) == 0);
        return;
    }
    if (press.modifiers != 0) return;
    if (press.key == key_text::kEscape) {
        (void)PressCloseButton(window);
    } else if (c && press.key == key_text::kSpace) {
        (void)ClickControl(control);
    } else if (c && c->kind == ControlKind::kDropDown &&
               (press.key == key_text::kUp || press.key == key_text::kDown)) {
        const int step = press.key == key_text::kDown ? 1 : -1;
        const int last = static_cast<int>(c->items.size()) - 1;
        // The upper bound is raised to 0 for an empty list, since std::clamp needs low <= high.
        // With three items and state 2, Down gives 3, clamped to 2; that equals the state, so no
        // change is posted at the end of the list.
        const int index = std::clamp(c->state + step, 0, std::max(last, 0));
        if (last >= 0 && index != c->state) (void)SelectDropDownItem(control, index);
    }
}

bool HeadlessToolkit::TypeShortcut(int control, std::string_view text) {
    const headless::ControlRecord* c = FindControl(control);
    // FocusControl is tested last because it has side effects: a control of another kind is
    // refused without taking the focus.
    if (!c || c->kind != ControlKind::kShortcutField || !FocusControl(control)) return false;
    KeyPress press = ReadShortcut(text);
    // Text that yields no key is sent as a plain Delete press, so it too passes through
    // RecordKeyPress.
    if (press.key.empty()) press = {std::string(key_text::kDelete), 0};
    // The field may still refuse the combination; that shows in its refusal text, not in this
    // result.
    return PressKey(c->window, press);
}

}  // namespace kelvary

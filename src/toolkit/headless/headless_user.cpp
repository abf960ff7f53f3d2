// What a user (or the system) does to the headless Toolkit: each action posts what the desktop
// would post, and refuses what no user could do, so a test cannot reach a state the application
// never allowed.

#include <utility>

#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {

using headless::ControlKind;
using headless::MenuEntry;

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
    headless::ControlRecord& c = *MutableControl(control);
    switch (c.kind) {
        case ControlKind::kCheckBox:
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
    if (c.kind != ControlKind::kDropDown || index < 0 ||
        static_cast<std::size_t>(index) >= c.items.size()) {
        return false;
    }
    c.state = index;
    PostGenerated(MakeEvent(kind::kControl, c.window, control, control_event::kSelectionChanged));
    return true;
}

bool HeadlessToolkit::TypeShortcut(int control, std::string_view text) {
    if (!ControlTakesUserInput(control)) return false;
    headless::ControlRecord& c = *MutableControl(control);
    if (c.kind != ControlKind::kShortcutField) return false;
    c.text = std::string(text);
    return true;
}

}  // namespace kelvary

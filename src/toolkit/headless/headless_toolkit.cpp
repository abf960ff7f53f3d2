/*
 * Answers the program's window, control, menu, font, sound and service calls by editing records
 * held in maps keyed by the caller's numbers, with no real desktop behind them. Setters look a
 * record up through a Mutable... helper and do nothing when the number is unknown; getters then
 * give a zero, empty or null result. Services and sounds append to a record list and then to the
 * journal, whose index points back into that list. Windows own controls and timers, so closing one
 * removes both, while menus are filled through a building cursor that CreatePopupMenu must set
 * first. EndProgram drops the live objects but leaves the record lists for inspection.
 */
#include "toolkit/headless/headless_toolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "toolkit/files.h"
#include "toolkit/http.h"
#include "toolkit/menu_text.h"

namespace kelvary {

using headless::ControlKind;
using headless::ControlRecord;
using headless::JournalKind;
using headless::MenuEntry;
using headless::MenuEntryType;
using headless::WindowRecord;

namespace {

// Families a test can count on being "installed" until it says otherwise.
const std::vector<std::string>& DefaultFontFamilies() {
    // Built once on first use and shared; each toolkit copies it into font_families_, so changing
    // one toolkit's families leaves the defaults alone.
    static const std::vector<std::string> families = {"DejaVu Sans", "DejaVu Sans Mono",
                                                      "DejaVu Serif", "Liberation Sans"};
    return families;
}

// Entries is std::vector<MenuEntry>, const or not; the item found has the same constness.
template <class Entries>
auto FindItemIn(Entries& entries, int id) -> decltype(&entries.front()) {
    // Depth first, in display order: a submenu's contents are searched before the entries that
    // follow it. If an id occurs twice, the first one met wins.
    for (auto& entry : entries) {
        // The type is tested as well as the id, so a separator or a submenu title is never
        // returned, even if its id field happens to match.
        if (entry.type == MenuEntryType::kItem && entry.id == id) return &entry;
        if (entry.type == MenuEntryType::kSubmenu) {
            if (auto* found = FindItemIn(entry.entries, id)) return found;
        }
    }
    return nullptr;
}

}  // namespace

// The hot-key callback captures this, so the toolkit must stay at its address while hotkeys_ can
// call back. Members are built in the order the class declares them, and journal_ comes after
// hotkeys_: the callback may run only once construction is over.
HeadlessToolkit::HeadlessToolkit(Paths paths)
    : Toolkit(std::move(paths)),
      font_families_(DefaultFontFamilies()),
      hotkeys_([this](const std::string& summary) {
          Journal(headless::JournalKind::kHotkeys, 0, summary);
      }) {}

HeadlessToolkit::~HeadlessToolkit() = default;

// ---- Failures and the journal ---------------------------------------------------------------

void HeadlessToolkit::Fail(const std::string& message) {
    // With a handler set, Fail returns to its caller, which must then be able to carry on. Callers
    // that cannot continue use FailAndAbort instead.
    if (failure_handler_) {
        failure_handler_(message);
        return;
    }
    std::fprintf(stderr, "headless toolkit: %s\n", message.c_str());
    std::abort();
}

void HeadlessToolkit::FailAndAbort(const std::string& message) {
    Fail(message);
    // The handler may have returned (a test's handler records and goes on), but the caller
    // cannot: stopping here beats hanging until the test runner's time-out.
    std::fprintf(stderr, "headless toolkit: %s\n", message.c_str());
    std::abort();
}

void HeadlessToolkit::Journal(JournalKind kind, std::size_t index, std::string summary) {
    // The index is the position in the record list that belongs to the kind, such as opened_urls_
    // for kOpenUrl. Kinds without a list pass 0.
    journal_.push_back({kind, index, std::move(summary)});
}

// ---- Windows --------------------------------------------------------------------------------

headless::WindowRecord* HeadlessToolkit::MutableWindow(int n) {
    auto it = windows_.find(n);
    return it == windows_.end() ? nullptr : &it->second;
}

const headless::WindowRecord* HeadlessToolkit::FindWindow(int n) const {
    auto it = windows_.find(n);
    return it == windows_.end() ? nullptr : &it->second;
}

bool HeadlessToolkit::OpenWindow(int n, int x, int y, int width, int height, std::string_view title,
                                 unsigned flags) {
    // A number already in use is replaced, and its old controls and timers go with it. This comes
    // before the size check, so a refused opening still leaves the old window closed.
    CloseWindow(n);
    if (width < 0 || height < 0) return false;

    headless::WindowRecord window;
    window.frame = {x, y, width, height};
    window.title = std::string(title);
    window.flags = flags;
    // Centring overrides the x and y passed in and uses the first screen. On a 1920 by 1080 screen
    // at 0,0 a 400 by 300 window lands at x = (1920 - 400) / 2 = 760 and y = (1080 - 300) / 2 =
    // 390. A window wider than the screen gets an x left of the screen's edge. Without screens,
    // the given position stands.
    if ((flags & window_flag::kCentered) != 0 && !screens_.empty()) {
        const Rect& screen = screens_.front();
        window.frame.x = screen.x + (screen.width - width) / 2;
        window.frame.y = screen.y + (screen.height - height) / 2;
    }
    window.visible = (flags & window_flag::kInvisible) == 0;
    // Counts up across all windows from 1, so a window reopened under the same number can be told
    // from its predecessor. A refused opening uses up no number.
    window.opening = ++window_openings_;
    if (window.visible) ++window.raises;
    windows_[n] = window;
    // A window opened invisible does not take the key status from the window that has it.
    if (window.visible) key_window_ = n;
    return true;
}

void HeadlessToolkit::CloseWindow(int n) {
    if (windows_.erase(n) == 0) return;
    // No other window is promoted: the key window stays kNone until one is opened visible, shown
    // or made active.
    if (key_window_ == n) key_window_ = kNone;
    // Controls have numbers of their own, apart from the window's. Left in place, they would turn
    // up in the next window opened under this number.
    std::erase_if(controls_, [n](const auto& entry) { return entry.second.window == n; });
    // Timer keys are pairs of window and timer number. Ticks already queued are discarded before
    // the erase, both because the key is read from the entry and because a stale tick could
    // otherwise reach a new window with the same number. The loop continues from the iterator
    // erase returns, since the erased one is no longer valid.
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == n) {
            queue_.DiscardTimerEvents(it->first.first, it->first.second);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool HeadlessToolkit::WindowExists(int n) const {
    return windows_.contains(n);
}

int HeadlessToolkit::WindowX(int n) const {
    const auto* w = FindWindow(n);
    return w ? w->frame.x : 0;
}

int HeadlessToolkit::WindowY(int n) const {
    const auto* w = FindWindow(n);
    return w ? w->frame.y : 0;
}

int HeadlessToolkit::WindowContentWidth(int n) const {
    const auto* w = FindWindow(n);
    return w ? w->frame.width : 0;
}

int HeadlessToolkit::WindowContentHeight(int n) const {
    const auto* w = FindWindow(n);
    return w ? w->frame.height : 0;
}

void HeadlessToolkit::MoveWindow(int n, int x, int y, int width, int height) {
    // The hook runs before the lookup and even for a window that does not exist. It may open or
    // close windows itself, so a record pointer taken before the call could be left dangling.
    if (program_move_hook_) program_move_hook_(n, x, y, width, height);
    auto* w = MutableWindow(n);
    if (!w) return;
    // kNone means "keep this value": MoveWindow(n, kNone, kNone, 300, kNone) changes the width
    // alone. The event is posted even when nothing changed.
    if (x != kNone) w->frame.x = x;
    if (y != kNone) w->frame.y = y;
    if (width != kNone) w->frame.width = width;
    if (height != kNone) w->frame.height = height;
    // The desktop reports every move, including the program's own, and so does this one.
    PostGenerated(MakeEvent(kind::kMoveWindow, n));
}

void HeadlessToolkit::SetWindowHidden(int n, bool hidden) {
    auto* w = MutableWindow(n);
    if (!w) return;
    w->visible = !hidden;
    // Hiding the key window leaves no key window. Showing a window makes it key and counts a
    // raise, even if it was visible already.
    if (hidden) {
        if (key_window_ == n) key_window_ = kNone;
    } else {
        key_window_ = n;
        ++w->raises;
    }
}

void HeadlessToolkit::MakeWindowActive(int n) {
    auto* w = MutableWindow(n);
    // A hidden window cannot become key this way; it has to be shown first.
    if (w && w->visible) {
        key_window_ = n;
        ++w->raises;
    }
}

void HeadlessToolkit::ShowWindowWithoutFocus(int n) {
    // Neither key_window_ nor the raise count changes, which is what sets this apart from
    // SetWindowHidden(n, false).
    if (auto* w = MutableWindow(n)) w->visible = true;
}

void HeadlessToolkit::KeepWindowOnTop(int n, bool on) {
    if (auto* w = MutableWindow(n)) w->on_top = on;
}

void HeadlessToolkit::EnableFileDrop(int n) {
    if (auto* w = MutableWindow(n)) w->drop_enabled = true;
}

// ---- Controls -------------------------------------------------------------------------------

ControlRecord* HeadlessToolkit::MutableControl(int n) {
    auto it = controls_.find(n);
    return it == controls_.end() ? nullptr : &it->second;
}

const ControlRecord* HeadlessToolkit::FindControl(int n) const {
    auto it = controls_.find(n);
    return it == controls_.end() ? nullptr : &it->second;
}

// The numbers come in ascending order, as the map holds them, not in tab order.
std::vector<int> HeadlessToolkit::ControlsOf(int window) const {
    std::vector<int> numbers;
    for (const auto& [n, control] : controls_) {
        if (control.window == window) numbers.push_back(n);
    }
    return numbers;
}

int HeadlessToolkit::AddControl(int n, int window, ControlRecord control) {
    // Checked before a number is drawn or a tab position used, so a refused control leaves both
    // counters as they were.
    if (!WindowExists(window)) return kNone;
    if (n == kAnyNumber) {
        // Far above the numbers a program picks, so an anonymous control never takes one.
        while (controls_.contains(next_fresh_control_)) ++next_fresh_control_;
        n = next_fresh_control_++;
    }
    control.window = window;
    // The default font is copied at creation: a later SetDefaultControlFont affects new controls
    // only.
    control.font = default_font_;
    control.tab_order = next_tab_order_++;
    // An existing control with this number is replaced, even one in another window. The
    // replacement takes a new tab position, after the controls created so far.
    controls_[n] = std::move(control);
    return n;
}

namespace {

ControlRecord NewControl(ControlKind kind, Rect frame, std::string_view text = {}) {
    ControlRecord c;
    c.kind = kind;
    c.frame = frame;
    c.text = std::string(text);
    return c;
}

}  // namespace

int HeadlessToolkit::CreateTextLabel(int n, int window, Rect r, std::string_view text, int flags) {
    ControlRecord c = NewControl(ControlKind::kTextLabel, r, text);
    c.label_flags = flags;
    return AddControl(n, window, std::move(c));
}

int HeadlessToolkit::CreateCheckBox(int n, int window, Rect r, std::string_view text) {
    return AddControl(n, window, NewControl(ControlKind::kCheckBox, r, text));
}

int HeadlessToolkit::CreatePushButton(int n, int window, Rect r, std::string_view text) {
    return AddControl(n, window, NewControl(ControlKind::kPushButton, r, text));
}

int HeadlessToolkit::CreateImageButton(int n, int window, Rect r, int image) {
    ControlRecord c = NewControl(ControlKind::kImageButton, r);
    c.image = image;
    return AddControl(n, window, std::move(c));
}

int HeadlessToolkit::CreateDropDown(int n, int window, Rect r) {
    ControlRecord c = NewControl(ControlKind::kDropDown, r);
    // -1 means nothing is selected; 0 would already be the first item.
    c.state = -1;
    return AddControl(n, window, std::move(c));
}

void HeadlessToolkit::AddDropDownItem(int n, std::string_view text) {
    auto* c = MutableControl(n);
    // Adding an item does not select it, so a list keeps its state until SetControlState is
    // called.
    if (c && c->kind == ControlKind::kDropDown) c->items.emplace_back(text);
}

int HeadlessToolkit::CreateShortcutField(int n, int window, Rect r, std::string_view initial) {
    return AddControl(n, window, NewControl(ControlKind::kShortcutField, r, initial));
}

void HeadlessToolkit::SetControlState(int n, int state) {
    auto* c = MutableControl(n);
    if (!c) return;
    // Items must be added before one is selected. With three items, state 2 is kept, while 3 or -5
    // becomes -1. Other kinds of control store the number as given.
    if (c->kind == ControlKind::kDropDown &&
        (state < 0 || static_cast<std::size_t>(state) >= c->items.size())) {
        // A list cannot select what it does not hold.
        state = -1;
    }
    c->state = state;
}

int HeadlessToolkit::ControlState(int n) const {
    const auto* c = FindControl(n);
    // A missing control reads as 0, the same as a control whose state is 0; ControlExists tells
    // the two apart.
    return c ? c->state : 0;
}

void HeadlessToolkit::SetControlText(int n, std::string_view text) {
    if (auto* c = MutableControl(n)) c->text = std::string(text);
}

std::string HeadlessToolkit::ControlText(int n) const {
    const auto* c = FindControl(n);
    return c ? c->text : std::string();
}

void HeadlessToolkit::DisableControl(int n, bool disabled) {
    if (auto* c = MutableControl(n)) c->enabled = !disabled;
}

void HeadlessToolkit::HideControl(int n, bool hidden) {
    if (auto* c = MutableControl(n)) c->hidden = hidden;
}

void HeadlessToolkit::SetWindowTooltip(int window, std::string_view text) {
    if (auto* w = MutableWindow(window)) w->tooltip = std::string(text);
}

void HeadlessToolkit::SetControlTooltip(int n, std::string_view text) {
    if (auto* c = MutableControl(n)) c->tooltip = std::string(text);
}

void HeadlessToolkit::SetControlPlaceholder(int n, std::string_view text) {
    if (auto* c = MutableControl(n)) c->placeholder = std::string(text);
}

void HeadlessToolkit::SetControlFont(int n, int font) {
    if (auto* c = MutableControl(n)) c->font = font;
}

void HeadlessToolkit::SetDefaultControlFont(int font) {
    default_font_ = font;
}

void HeadlessToolkit::SetControlColor(int n, ColorAttribute attribute, std::uint32_t bgr) {
    auto* c = MutableControl(n);
    if (!c) return;
    // An attribute other than text or background changes nothing.
    if (attribute == ColorAttribute::kText) {
        c->text_color = bgr;
    } else if (attribute == ColorAttribute::kBackground) {
        c->background_color = bgr;
    }
}

void HeadlessToolkit::FreeControl(int n) {
    controls_.erase(n);
}

bool HeadlessToolkit::ControlExists(int n) const {
    return controls_.contains(n);
}

// ---- Menus ----------------------------------------------------------------------------------

std::vector<MenuEntry>* HeadlessToolkit::BuildTarget() {
    // Null when no menu is being built, which turns the Add and OpenSubmenu calls into no-ops.
    auto it = menus_.find(building_menu_);
    if (it == menus_.end()) return nullptr;
    std::vector<MenuEntry>* entries = &it->second.entries;
    // The path holds indices, not pointers, because appending to a vector may move its entries. A
    // path of {2, 0} leads to the third entry of the menu and then to the first entry inside that
    // one. The pointer returned is good only until the entries around it change, so each call
    // walks the path afresh.
    for (std::size_t index : building_path_) entries = &(*entries)[index].entries;
    return entries;
}

MenuEntry* HeadlessToolkit::MutableMenuItem(int menu, int id) {
    auto it = menus_.find(menu);
    // The search stays within the given menu, so two menus may use the same id and be changed
    // separately.
    return it == menus_.end() ? nullptr : FindItemIn(it->second.entries, id);
}

const headless::MenuRecord* HeadlessToolkit::FindMenu(int n) const {
    auto it = menus_.find(n);
    return it == menus_.end() ? nullptr : &it->second;
}

const MenuEntry* HeadlessToolkit::FindMenuItem(int id) const {
    // Menus are searched in ascending order of number; when several hold the id, the
    // lowest-numbered menu wins.
    for (const auto& [n, menu] : menus_) {
        if (const MenuEntry* item = FindItemIn(menu.entries, id)) return item;
    }
    return nullptr;
}

void HeadlessToolkit::CreatePopupMenu(int n) {
    // A menu with this number starts again empty. The cursor moves to it at the top level,
    // dropping any submenu left open in the menu built before.
    menus_[n] = headless::MenuRecord{};
    building_menu_ = n;
    building_path_.clear();
}

void HeadlessToolkit::AddMenuItem(int id, std::string_view text) {
    std::vector<MenuEntry>* target = BuildTarget();
    if (!target) return;
    MenuItemText parsed = ParseMenuItemText(text);
    MenuEntry item;
    item.type = MenuEntryType::kItem;
    item.id = id;
    // The text is kept as passed next to the title and key parsed from it, so both forms can be
    // inspected.
    item.raw_text = std::string(text);
    item.title = std::move(parsed.title);
    item.key = std::move(parsed.key);
    target->push_back(std::move(item));
}

void HeadlessToolkit::AddMenuSeparator() {
    if (std::vector<MenuEntry>* target = BuildTarget()) {
        MenuEntry separator;
        separator.type = MenuEntryType::kSeparator;
        target->push_back(std::move(separator));
    }
}

void HeadlessToolkit::OpenSubmenu(std::string_view title) {
    std::vector<MenuEntry>* target = BuildTarget();
    if (!target) return;
    MenuEntry submenu;
    submenu.type = MenuEntryType::kSubmenu;
    submenu.raw_text = std::string(title);
    submenu.title = ParseMenuItemText(title).title;
    // The submenu is appended before its index is taken: with two entries already there it becomes
    // entry 2, and 2 goes on the path. Items added from here on land inside it until CloseSubmenu.
    target->push_back(std::move(submenu));
    building_path_.push_back(target->size() - 1);
}

void HeadlessToolkit::CloseSubmenu() {
    // At the top level there is nothing to close, and an extra call leaves the cursor where it is.
    if (!building_path_.empty()) building_path_.pop_back();
}

void HeadlessToolkit::SetMenuItemChecked(int menu, int id, bool on) {
    if (MenuEntry* item = MutableMenuItem(menu, id)) item->checked = on;
}

void HeadlessToolkit::SetMenuItemText(int menu, int id, std::string_view text) {
    MenuEntry* item = MutableMenuItem(menu, id);
    if (!item) return;
    MenuItemText parsed = ParseMenuItemText(text);
    // Only the text, title and key are replaced; the id, the tick and the enabled state stay.
    item->raw_text = std::string(text);
    item->title = std::move(parsed.title);
    item->key = std::move(parsed.key);
}

void HeadlessToolkit::DisableMenuItem(int menu, int id, bool disabled) {
    if (MenuEntry* item = MutableMenuItem(menu, id)) item->enabled = !disabled;
}

void HeadlessToolkit::ShowPopupMenu(int menu, int window) {
    if (!MenuExists(menu)) return;
    // The mouse position is copied at this moment, so moving the mouse later does not alter the
    // record. The window number is recorded without checking that it exists. Nothing is chosen
    // here: a choice comes separately, from the test.
    popups_.push_back({menu, window, mouse_});
    Journal(JournalKind::kPopupMenu, popups_.size() - 1,
            "pop-up menu " + std::to_string(menu) + " over window " + std::to_string(window));
}

void HeadlessToolkit::FreeMenu(int n) {
    if (menus_.erase(n) == 0) return;
    // Freeing the menu under construction ends the construction, so later AddMenuItem calls do
    // nothing until the next CreatePopupMenu.
    if (building_menu_ == n) {
        building_menu_ = kNone;
        building_path_.clear();
    }
}

bool HeadlessToolkit::MenuExists(int n) const {
    return menus_.contains(n);
}

// ---- Fonts ----------------------------------------------------------------------------------

bool HeadlessToolkit::LoadFont(int n, std::string_view family, int size, bool bold) {
    headless::FontRecord font;
    font.family_asked = std::string(family);
    // The name must match exactly, including case. A family that is not installed still loads,
    // with the system family in family_used, so comparing it with family_asked shows whether the
    // fallback was taken.
    const bool installed =
        std::find(font_families_.begin(), font_families_.end(), family) != font_families_.end();
    font.family_used = installed ? font.family_asked : std::string(headless::kSystemFontFamily);
    font.size = size;
    font.bold = bold;
    fonts_[n] = std::move(font);
    return true;
}

bool HeadlessToolkit::FontExists(int n) const {
    return fonts_.contains(n);
}

void HeadlessToolkit::FreeFont(int n) {
    fonts_.erase(n);
}

const headless::FontRecord* HeadlessToolkit::FindFont(int n) const {
    auto it = fonts_.find(n);
    return it == fonts_.end() ? nullptr : &it->second;
}

// ---- Services -------------------------------------------------------------------------------

int HeadlessToolkit::ScreenCount() {
    return static_cast<int>(screens_.size());
}

Rect HeadlessToolkit::ScreenRect(int i) {
    // An index outside the list gives a default Rect. The sign is tested first, so the cast only
    // sees values that fit.
    if (i < 0 || static_cast<std::size_t>(i) >= screens_.size()) return Rect{};
    return screens_[static_cast<std::size_t>(i)];
}

Point HeadlessToolkit::MousePosition() {
    return mouse_;
}

bool HeadlessToolkit::OpenUrl(std::string_view url) {
    // The address is recorded whether or not the opening is set to fail, so a test can check what
    // was attempted.
    opened_urls_.emplace_back(url);
    Journal(JournalKind::kOpenUrl, opened_urls_.size() - 1, "open " + std::string(url));
    return !open_url_fails_;
}

void HeadlessToolkit::BringApplicationToFront() {
    ++front_requests_;
    // Hidden and borderless windows are not raised, and the key window stays the same.
    for (auto& [n, window] : windows_) {
        if (window.visible && (window.flags & window_flag::kBorderless) == 0) ++window.raises;
    }
    Journal(JournalKind::kBringToFront, 0, "bring the application to the front");
}

void HeadlessToolkit::BecomeAccessoryApplication() {
    accessory_ = true;
    Journal(JournalKind::kBecomeAccessory, 0, "become an accessory application");
}

SystemVersion HeadlessToolkit::QuerySystemVersion() {
    return system_version_;
}

void HeadlessToolkit::ObserveSleepAndWake(int will_sleep, int did_wake) {
    // A later call replaces the pair of event kinds. Until the first call, SimulateSleep and
    // SimulateWake post nothing.
    sleep_wake_kinds_ = std::pair{will_sleep, did_wake};
}

bool HeadlessToolkit::SimulateSleep() {
    if (!sleep_wake_kinds_) return false;
    PostEvent(sleep_wake_kinds_->first);
    return true;
}

bool HeadlessToolkit::SimulateWake() {
    if (!sleep_wake_kinds_) return false;
    PostEvent(sleep_wake_kinds_->second);
    return true;
}

void HeadlessToolkit::ObserveAppearance(int changed) {
    appearance_kind_ = changed;
    Journal(JournalKind::kObserveAppearance, 0, "observe the appearance");
}

bool HeadlessToolkit::SimulateAppearanceChange(bool dark) {
    // Compared before the new value is stored, since afterwards the two would be equal. The value
    // is stored even when nobody observes, and before the event is posted, so whoever handles the
    // event reads the new appearance.
    const bool changed = dark != dark_mode_;
    dark_mode_ = dark;
    if (!changed || !appearance_kind_) return false;
    PostEvent(*appearance_kind_);
    return true;
}

void HeadlessToolkit::ChangeScreens(std::vector<Rect> screens) {
    // The new set is in place before the event is queued, so its handler sees the new screens.
    screens_ = std::move(screens);
    PostGenerated(MakeEvent(kind::kScreensChanged, kNone));
}

void HeadlessToolkit::ShowStatusItem(int menu) {
    status_item_menu_ = menu;
    Journal(JournalKind::kStatusItem, 0, "status item shown with menu " + std::to_string(menu));
}

void HeadlessToolkit::SetStatusItemTooltip(std::string_view text) {
    status_item_tooltip_ = std::string(text);
}

void HeadlessToolkit::RemoveStatusItem() {
    // Removing an item that is not shown leaves no journal entry and keeps a tooltip set in
    // advance.
    if (!status_item_menu_) return;
    status_item_menu_.reset();
    status_item_tooltip_.clear();
    Journal(JournalKind::kStatusItem, 0, "status item removed");
}

void HeadlessToolkit::StyleCanWindow(int window, int image) {
    if (WindowRecord* w = MutableWindow(window)) w->can_image = image;
}

void HeadlessToolkit::SetPushButtonRounded(int n) {
    ControlRecord* c = MutableControl(n);
    if (c != nullptr && c->kind == ControlKind::kPushButton) c->rounded = true;
}

Result<ProcessHandle> HeadlessToolkit::RunProgram(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& folder, bool read_output) {
    Result<ProcessHandle> handle = StartProcess(program, args, folder, read_output);
    // Recorded after the start because the last field holds its outcome. A failed start is
    // recorded too, unlike a refused GET in StartHttpGet.
    programs_.push_back({program, args, folder, false, read_output, handle.ok()});
    Journal(JournalKind::kProgram, programs_.size() - 1, "run " + program);
    return handle;
}

Status HeadlessToolkit::RunDetached(const std::string& program,
                                    const std::vector<std::string>& args) {
    // A detached program outlives the test, so by default it is only recorded: a test must not
    // leave file managers or browsers behind.
    Status status;
    if (starts_detached_) status = StartDetached(program, args);
    programs_.push_back(
        {program, args, std::string(), true, false, starts_detached_ && status.ok()});
    Journal(JournalKind::kProgram, programs_.size() - 1, "run detached " + program);
    return status;
}

bool HeadlessToolkit::StartHttpGet(const std::string& url, const HttpLimits& limits,
                                   HttpDone done) {
    // A refused GET leaves neither a record nor a journal entry, so http_gets() counts only those
    // under way or finished.
    if (!http_.Start(url, limits, std::move(done))) return false;
    http_gets_.push_back(url);
    Journal(JournalKind::kHttpGet, http_gets_.size() - 1, "GET " + url);
    return true;
}

bool HeadlessToolkit::StartBackgroundWork(BackgroundWork::Work work, std::function<void()> done) {
    // Counted only once accepted; the work and its done have been moved from by then and must not
    // be used here again.
    if (!work_.Start(std::move(work), std::move(done))) return false;
    ++background_works_;
    return true;
}

void HeadlessToolkit::EndProgram() {
    // The maps are cleared directly instead of through CloseWindow, as every window, control and
    // timer goes at once.
    windows_.clear();
    key_window_ = kNone;
    controls_.clear();
    menus_.clear();
    building_menu_ = kNone;
    building_path_.clear();
    images_.Clear();
    fonts_.clear();
    timers_.clear();
    run_loop_timers_.clear();
    StopWatchingFolders();
    // Emptied after the timers and folder watches are gone, so events they had queued do not
    // outlive them.
    queue_.clear();
    status_item_menu_.reset();
    sleep_wake_kinds_.reset();
    appearance_kind_.reset();
    http_.Cancel();
    work_.Stop();
    program_ended_ = true;
    Journal(JournalKind::kEndProgram, 0, "end of program");
}

// ---- Sounds ---------------------------------------------------------------------------------
// Nothing is heard: each sound started is recorded, and a numbered one "plays" for its duration
// on the virtual clock, so a test can tell a sound still playing from one that has ended.

void HeadlessToolkit::PlayEventSound(std::string_view event_id, const std::string& fallback_file) {
    // Event sounds have no entry in loaded_sounds_, so SoundPlaying cannot report them; only the
    // record shows that one was started. The fallback file is noted without checking that it
    // exists.
    headless::SoundRecord sound;
    sound.event_sound = true;
    sound.event_id = std::string(event_id);
    sound.file = fallback_file;
    sound.started_ms = now_ms_;
    sounds_.push_back(std::move(sound));
    Journal(JournalKind::kSound, sounds_.size() - 1, "event sound " + std::string(event_id));
}

bool HeadlessToolkit::LoadSound(int n, const std::string& path) {
    // Loading replaces sound n even when it fails, as a real decoder's player would be gone.
    loaded_sounds_.erase(n);
    if (FileSize(path) <= 0) return false;  // missing, a folder, or nothing to decode
    // A file can have a size and still not be readable, for example for lack of permission, so it
    // is opened as a trial.
    if (!std::ifstream(path, std::ios::binary).is_open()) return false;
    // Paths are compared as plain text: SetUndecodableSound must be given the same spelling the
    // program passes here.
    if (std::find(undecodable_sounds_.begin(), undecodable_sounds_.end(), path) !=
        undecodable_sounds_.end()) {
        return false;
    }
    // No end time yet, so a sound that is loaded but not started does not count as playing.
    loaded_sounds_[n] = LoadedSound{path, std::nullopt};
    return true;
}

void HeadlessToolkit::PlaySoundFromStart(int n) {
    auto it = loaded_sounds_.find(n);
    if (it == loaded_sounds_.end()) return;
    // The duration is fixed at the start: at 1200 ms with 500 ms to play, the end is 1700.
    // Starting again at 1400 moves it to 1900 and adds a second record. A later SetSoundDuration
    // does not affect a sound already started.
    it->second.ends_ms = now_ms_ + sound_duration_ms_;
    headless::SoundRecord sound;
    sound.number = n;
    sound.file = it->second.file;
    sound.started_ms = now_ms_;
    sounds_.push_back(std::move(sound));
    Journal(JournalKind::kSound, sounds_.size() - 1,
            "sound " + std::to_string(n) + " " + it->second.file);
}

bool HeadlessToolkit::SoundPlaying(int n) const {
    auto it = loaded_sounds_.find(n);
    // The end is exclusive: a sound ending at 1700 plays at 1699 and has ended at 1700. With a
    // duration of 0 it is never seen playing.
    return it != loaded_sounds_.end() && it->second.ends_ms && now_ms_ < *it->second.ends_ms;
}

void HeadlessToolkit::FreeSound(int n) {
    // A sound freed while playing stops counting as playing at once; its records in sounds_
    // remain.
    loaded_sounds_.erase(n);
}

bool HeadlessToolkit::SoundExists(int n) const {
    return loaded_sounds_.contains(n);
}

}  // namespace kelvary

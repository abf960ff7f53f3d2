#pragma once
// What the headless Toolkit keeps and remembers: its objects, as a test inspects them, and the
// record of every box, address, program, request and event the application caused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/event.h"
#include "toolkit/menu_text.h"
#include "toolkit/toolkit.h"

namespace kelvary {

class HeadlessToolkit;

namespace headless {

// ---- Objects --------------------------------------------------------------------------------

struct WindowRecord {
    Rect frame;  // x and y of the frame's top-left corner; width and height of the content
    std::string title;
    unsigned flags = 0;
    bool visible = false;
    bool on_top = false;
    bool drop_enabled = false;
    int can_image = kNone;  // the image of a window styled as the desktop can
    std::string tooltip;
    // The control with the keyboard focus while the window is key; kNone: the window itself,
    // as a window opens.
    int focused_control = kNone;
    // Which opening of a window this is, counted over all windows from 1: a window that is
    // closed and opened again under its number has a new one.
    int opening = 0;
    // How often the program raised the window or made it key (shown and activated, made
    // active, or raised with the whole application).
    int raises = 0;
};

enum class ControlKind {
    kTextLabel,
    kCheckBox,
    kPushButton,
    kImageButton,
    kDropDown,
    kShortcutField
};

struct ControlRecord {
    ControlKind kind = ControlKind::kTextLabel;
    int window = kNone;
    Rect frame;
    std::string text;
    int state = 0;  // drop-downs: the selected index, -1 for none
    bool enabled = true;
    bool hidden = false;
    std::string tooltip;
    std::string placeholder;                        // text fields
    int font = kNone;                               // kNone: the system font
    std::optional<std::uint32_t> text_color;        // 0xBBGGRR
    std::optional<std::uint32_t> background_color;  // 0xBBGGRR
    std::vector<std::string> items;                 // drop-downs
    int image = kNone;                              // image buttons
    int label_flags = 0;                            // text labels: kLabelCentered or 0
    bool rounded = false;                           // push buttons
    std::uint64_t tab_order = 0;                    // creation order: Tab goes by it
    std::string text_at_focus;                      // shortcut fields: what Escape gives back
    std::string refusal;                            // shortcut fields: why a press was refused
};

enum class MenuEntryType { kItem, kSeparator, kSubmenu };

struct MenuEntry {
    MenuEntryType type = MenuEntryType::kItem;
    int id = kNone;        // items only
    std::string raw_text;  // the text as the program gave it (a submenu's title as given)
    std::string title;     // without "&" and without the key-equivalent hint
    KeyEquivalent key;     // items only
    bool checked = false;
    bool enabled = true;
    std::vector<MenuEntry> entries;  // submenus only
};

struct MenuRecord {
    std::vector<MenuEntry> entries;
};

struct FontRecord {
    std::string family_asked;
    std::string family_used;  // the asked family when installed, else kSystemFontFamily
    int size = 0;
    bool bold = false;
};

inline constexpr char kSystemFontFamily[] = "system";

// An active timer: a window timer, or a run-loop timer (window kNone, `timer` its number).
struct TimerRecord {
    int window = kNone;
    int timer = kNone;
    std::int64_t period_ms = 0;  // a run-loop timer: 0 when it ticks once only
    std::int64_t next_due_ms = 0;
    bool run_loop = false;
};

// ---- Boxes and their scripted answers --------------------------------------------------------

enum class BoxKind { kMessageBox, kAlert, kOpenFileDialog };

enum class BoxIcon { kNone, kCaution, kNote, kStop };

// A callback run while a box is open, as a user or the system would act meanwhile: post events,
// advance the clock, and so on.
using BoxAction = std::function<void(HeadlessToolkit&)>;

struct BoxRecord {
    BoxKind kind = BoxKind::kMessageBox;
    std::string title;  // alerts: the message text
    std::string text;   // alerts: the informative text; open-file dialogs: the default path
    int flags = 0;      // message boxes
    BoxIcon icon = BoxIcon::kNone;
    std::vector<std::string> buttons;  // in adding order
    int default_button = 0;            // index into buttons
    std::string suppression_label;     // alerts
    std::string start_folder;          // open-file dialogs

    // The answer given when the box closed.
    bool scripted = false;  // false: no fitting answer was scripted and the safe one was given
    // Closed without an answer because the system ended the program (before or while it was
    // open); the result is then box_result::kNoAnswer, unticked, no path.
    bool unanswered = false;
    // Sent away with Escape, its close button or the window manager's close: the result is the
    // box's cancel answer (box_cancel.h), an open-file dialog's path empty.
    bool dismissed = false;
    int result = 0;  // message boxes: 0, 6 or 7; alerts: the button index
    bool suppressed = false;
    std::string path;  // open-file dialogs; empty: cancelled
};

// ---- What the application did ----------------------------------------------------------------

struct ProgramRecord {
    std::string program;
    std::vector<std::string> args;
    std::string folder;
    bool detached = false;
    bool read_output = false;
    bool started = false;  // a process really started
};

struct PopupRecord {
    int menu = kNone;
    int window = kNone;
    Point at;  // the mouse position when it was shown
};

enum class JournalKind {
    kBox,
    kOpenUrl,
    kProgram,
    kHttpGet,
    kBringToFront,
    kBecomeAccessory,
    kHotkeys,  // the handler, registrations and releases
    kObserveAppearance,
    kStatusItem,
    kPopupMenu,
    kEvent,  // handed out by WaitForEvent
    kEndProgram,
    kSound,  // an event sound or a numbered file sound started
};

// A sound that started playing: the desktop's event sound (its id and the file played when the
// sound theme has none), or a numbered sound loaded from a file (its number and that file).
struct SoundRecord {
    bool event_sound = false;
    std::string event_id;  // event sounds
    int number = kNone;    // file sounds
    std::string file;
    std::int64_t started_ms = 0;  // on the virtual clock
};

// One line of the ordered journal; index points into the record list of its kind (boxes(),
// opened_urls(), programs(), http_gets(), popups(), handed_out_events(), sounds()), 0 for the
// others.
struct JournalEntry {
    JournalKind kind = JournalKind::kEvent;
    std::size_t index = 0;
    std::string summary;  // a readable line for failure messages
};

}  // namespace headless
}  // namespace kelvary

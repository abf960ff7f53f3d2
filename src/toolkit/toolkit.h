#pragma once
// The Toolkit: the one interface between the application and the desktop.
//
// User-interface objects live in numbered slots chosen by the program: windows, controls, menus
// (with items numbered across all menus), images, fonts and window timers. Creating an object
// under a number in use replaces the old one. Everything the user or the system does becomes an
// Event in one queue. Coordinates are integers with the origin at the top-left corner of the
// primary screen and y growing downwards; a window's x and y are the top-left corner of its frame.
//
// Two implementations exist: toolkit/qt (the desktop) and toolkit/headless (deterministic, for
// tests and benchmarks). What does not depend on a backend lives beside this header and serves
// both: the event queue, text helpers, the process runner, file helpers and the HTTP GET.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/background_work.h"
#include "toolkit/event.h"
#include "toolkit/event_queue.h"
#include "toolkit/hotkey_system.h"
#include "toolkit/http.h"
#include "toolkit/paths.h"
#include "toolkit/process.h"

namespace kelvary {

// Window flags.
namespace window_flag {
inline constexpr unsigned kInvisible = 0x1;
inline constexpr unsigned kTitledClosable = 0x4;
inline constexpr unsigned kCentered = 0x40;
inline constexpr unsigned kBorderless = 0x80;
}  // namespace window_flag

// Message box flags: icons (16 before 4 before 8 when several are given) and the Yes/No buttons.
namespace box_flag {
inline constexpr int kYesNo = 1;
inline constexpr int kNoteIcon = 4;
inline constexpr int kStopIcon = 8;
inline constexpr int kCautionIcon = 16;
}  // namespace box_flag

// Message box results.
namespace box_result {
inline constexpr int kOk = 0;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;
// The box was closed without a choice because the system is ending the program: it is neither
// Yes nor No nor OK, so no caller takes it for a consent.
inline constexpr int kNoAnswer = -1;
}  // namespace box_result

// Text label flag: centre the text (0 leaves it left-aligned).
inline constexpr int kLabelCentered = 2;

// The number to pass for a control the program never addresses again.
inline constexpr int kAnyNumber = -1;

// Control colour attributes; colours are 0xBBGGRR.
enum class ColorAttribute { kText = 1, kBackground = 2 };

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A modal alert with freely titled buttons. Buttons are given in adding order: the first added
// stands at the right edge, each further one to the left of the previous.
struct AlertRequest {
    std::string message;      // the bold first text
    std::string informative;  // the text below it
    std::vector<std::string> buttons;
    int default_button = 0;         // index into buttons: the Return button
    int cancel_button = 0;          // index into buttons: the answer of Escape and the close
    std::string suppression_label;  // non-empty: the alert shows a suppression check box
};

struct AlertResponse {
    int button = 0;           // index into the request's buttons; box_result::kNoAnswer: none
    bool suppressed = false;  // state of the suppression check box
};

struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // ---- Windows ----------------------------------------------------------------------------
    // Opens window n (replacing one of that number). A window opened invisible is neither shown
    // nor activated. The window's background produces right-click and double-click events.
    virtual bool OpenWindow(int n, int x, int y, int width, int height, std::string_view title,
                            unsigned flags) = 0;
    // Closing removes the window's timers (and their queued ticks) and its controls.
    virtual void CloseWindow(int n) = 0;
    virtual bool WindowExists(int n) const = 0;
    virtual int WindowX(int n) const = 0;
    virtual int WindowY(int n) const = 0;
    virtual int WindowContentWidth(int n) const = 0;
    virtual int WindowContentHeight(int n) const = 0;
    // kNone in an argument keeps that value. Every move posts a window-moved event.
    virtual void MoveWindow(int n, int x, int y, int width, int height) = 0;
    // Showing makes the window key and brings it to the front.
    virtual void SetWindowHidden(int n, bool hidden) = 0;
    // Key and front, only when the window is visible.
    virtual void MakeWindowActive(int n) = 0;
    // Shows the window where it stands without making it key or raising the application: for a
    // change the user did not make in this program, which must not take the keyboard away.
    virtual void ShowWindowWithoutFocus(int n) = 0;
    // On: floating level; off: normal level.
    virtual void KeepWindowOnTop(int n, bool on) = 0;
    // The window accepts drags that carry local files and reports each drop with its file list.
    virtual void EnableFileDrop(int n) = 0;

    // ---- Controls ---------------------------------------------------------------------------
    // Controls share one number space across windows. Each create returns the number of the
    // control made (a fresh one for kAnyNumber), or kNone when the window does not exist.
    virtual int CreateTextLabel(int n, int window, Rect r, std::string_view text, int flags) = 0;
    virtual int CreateCheckBox(int n, int window, Rect r, std::string_view text) = 0;
    virtual int CreatePushButton(int n, int window, Rect r, std::string_view text) = 0;
    virtual int CreateImageButton(int n, int window, Rect r, int image) = 0;
    // State is the selected index (-1: none). Every selection posts a 768 control event.
    virtual int CreateDropDown(int n, int window, Rect r) = 0;
    virtual void AddDropDownItem(int n, std::string_view text) = 0;
    // Consumes key presses while focused and shows the combination as its text; posts nothing.
    virtual int CreateShortcutField(int n, int window, Rect r, std::string_view initial) = 0;

    virtual void SetControlState(int n, int state) = 0;
    virtual int ControlState(int n) const = 0;
    virtual void SetControlText(int n, std::string_view text) = 0;
    virtual std::string ControlText(int n) const = 0;
    virtual void DisableControl(int n, bool disabled) = 0;
    virtual void HideControl(int n, bool hidden) = 0;
    virtual void SetControlTooltip(int n, std::string_view text) = 0;
    // The grey hint an empty text field shows (a shortcut field's "add shortcut").
    virtual void SetControlPlaceholder(int n, std::string_view text) = 0;
    virtual void SetControlFont(int n, int font) = 0;
    // The font of controls created from now on; kNone goes back to the system font.
    virtual void SetDefaultControlFont(int font) = 0;
    virtual void SetControlColor(int n, ColorAttribute attribute, std::uint32_t bgr) = 0;
    virtual void FreeControl(int n) = 0;
    virtual bool ControlExists(int n) const = 0;

    // ---- Menus ------------------------------------------------------------------------------
    // Items never enable themselves; enabling is explicit. Items and separators go to the menu
    // or submenu being built (the last one created or opened). In an item text, what follows a
    // tab is the key-equivalent hint (see menu_text.h) and "&" characters are removed.
    virtual void CreatePopupMenu(int n) = 0;
    virtual void AddMenuItem(int id, std::string_view text) = 0;
    virtual void AddMenuSeparator() = 0;
    virtual void OpenSubmenu(std::string_view title) = 0;
    virtual void CloseSubmenu() = 0;
    virtual void SetMenuItemChecked(int menu, int id, bool on) = 0;
    virtual void SetMenuItemText(int menu, int id, std::string_view text) = 0;
    virtual void DisableMenuItem(int menu, int id, bool disabled) = 0;
    // At the mouse position over the window; choosing an item posts a menu event.
    virtual void ShowPopupMenu(int menu, int window) = 0;
    virtual void FreeMenu(int n) = 0;
    virtual bool MenuExists(int n) const = 0;

    // ---- Images and fonts -------------------------------------------------------------------
    // 32 bits per pixel, straight (not premultiplied) alpha, fully transparent when created.
    virtual bool CreateImage(int n, int width, int height) = 0;
    // Loads a picture file into image n at its pixel dimensions; no image on any failure.
    virtual bool LoadImageFile(int n, const std::string& path) = 0;
    // Loads the desktop icon theme's picture `name` (fallback theme Adwaita) at the largest pixel
    // size the theme has into image n, as LoadImageFile does; when the theme has no such picture,
    // the picture file `fallback_file`. False, and no image, when neither loads.
    virtual bool LoadThemeIcon(int n, std::string_view name, const std::string& fallback_file) = 0;
    virtual bool ImageExists(int n) const = 0;
    virtual int ImageWidth(int n) const = 0;
    virtual int ImageHeight(int n) const = 0;
    virtual void FreeImage(int n) = 0;
    // Draws image src scaled into the rectangle of image dst at full opacity.
    virtual void DrawImageScaled(int dst, int src, Rect into) = 0;
    // Pixels as 0xAARRGGBB with straight alpha; 0 outside the image.
    virtual std::uint32_t ImagePixel(int n, int x, int y) const = 0;
    virtual void SetImagePixel(int n, int x, int y, std::uint32_t argb) = 0;

    // By family name at regular weight (or bold); the system font of that size when the family
    // is not installed.
    virtual bool LoadFont(int n, std::string_view family, int size, bool bold) = 0;
    virtual bool FontExists(int n) const = 0;
    virtual void FreeFont(int n) = 0;

    // ---- Sounds -----------------------------------------------------------------------------
    // The desktop's event sound `event_id` from the user's sound theme, else the sound file
    // `fallback_file`: asynchronous, overlapping with sounds still playing, at most a few at
    // once (one asked for beyond that is not played). Nothing plays while the desktop has its
    // event sounds switched off.
    virtual void PlayEventSound(std::string_view event_id, const std::string& fallback_file) = 0;
    // Numbered sounds decoded from a file (AIFF, WAV, FLAC, Ogg: what the decoder reads).
    // Loading replaces sound n; false, and no sound n, when the file cannot be decoded.
    virtual bool LoadSound(int n, const std::string& path) = 0;
    // Plays sound n once from its start, stopping it first when it plays.
    virtual void PlaySoundFromStart(int n) = 0;
    // Sound n is playing now (its output is still active).
    virtual bool SoundPlaying(int n) const = 0;
    // Stops sound n and forgets it.
    virtual void FreeSound(int n) = 0;
    virtual bool SoundExists(int n) const = 0;

    // ---- Events and timers ------------------------------------------------------------------
    // Hands out the oldest queued event, which becomes the current event. Only when the queue is
    // empty does the backend run its native loop until one native event has been handled (the
    // end of a background GET counts as one); when that queued nothing, returns no event and the
    // caller simply waits again.
    virtual std::optional<Event> WaitForEvent() = 0;
    const Event* CurrentEvent() const { return current_ ? &*current_ : nullptr; }

    // Program events are appended and never merged; posting wakes a waiting loop.
    virtual void PostEvent(int kind, int window = kNone, int object = kNone, int type = kNone,
                           std::int64_t data = 0) = 0;

    // Repeating; first fires one period after it is added; only while no menu is tracked and no
    // modal box runs. Adding replaces a timer of the same number; 0 ms or less leaves no timer.
    // Removing also discards the timer's queued events. Time asleep counts (a wall clock's
    // behaviour): periods missed during a suspend give one tick on waking, not one each.
    virtual void AddWindowTimer(int window, int timer, std::int64_t milliseconds) = 0;
    virtual void RemoveWindowTimer(int window, int timer) = 0;

    // Free timers outside the window timers, numbered on their own: the first tick is due at
    // once, each repeats every interval (0 or less: one tick only) and also ticks while a menu
    // is open (not during a modal box, unless ContinueDuringBoxes names it). The callback runs
    // while the Toolkit waits for events and should only post events. Only time awake counts toward
    // an interval. Starting a number that runs replaces it; timers of different numbers know
    // nothing of each other.
    virtual void StartRunLoopTimer(int timer, std::int64_t interval_ms,
                                   std::function<void()> tick) = 0;
    virtual void StopRunLoopTimer(int timer) = 0;
    virtual bool RunLoopTimerActive(int timer) const = 0;

    // From now on posts the generated event `event` (merged with an identical event last in the
    // queue) whenever an entry is added to, removed from or renamed into or out of one of
    // `folders`, a folder itself goes (deleted, moved, its volume unmounted), or the mount table
    // changes, or `changed_fd` (an eventfd of the caller's, -1 for none) becomes readable. A
    // folder that does not exist yet is watched through its nearest existing ancestor, so its
    // creation is seen; its own entries are watched from the next call on. Calling again
    // replaces the set. Nothing runs, and no timer wakes the process, while nothing changes.
    // What cannot be watched is skipped (see folder_watch.h).
    virtual void WatchFolders(const std::vector<std::string>& folders,
                              const std::string& mount_table, int changed_fd, int event) = 0;
    virtual void StopWatchingFolders() = 0;

    // The program's own work that goes on while a modal box is open, where the box otherwise
    // holds every event back until it closes and the run-loop timers with it: the run-loop
    // timers numbered in `timers` keep ticking, and each event of the `kinds` (generated or
    // posted) that comes meanwhile is handed to `handler` from the box's own loop, in its turn,
    // rather than queued for after the box. Calling again replaces the set.
    virtual void ContinueDuringBoxes(std::vector<int> kinds, std::vector<int> timers,
                                     std::function<void(const Event&)> handler) = 0;

    // ---- Services ---------------------------------------------------------------------------
    // Icons by flag (16 caution before 4 note before 8 stop); flag 1 gives Yes (default) and No
    // returning 6 or 7, otherwise one OK returning 0. Yes/No follow the first preferred
    // language. The window that was key is made key again afterwards.
    //
    // Once the system ends the program (TerminationRequested), an open box closes unanswered and
    // a box opened later closes at once: a message box answers box_result::kNoAnswer, an alert
    // no button (kNoAnswer) with its check box unticked, the open-file dialog an empty path.
    // Every one of these is a dismissal, so nothing is stored or done on its account.
    //
    // Every box opens above every window of the program and takes the focus. Escape, its close
    // button and the window manager's close give its cancel answer (box_cancel.h): No for a
    // Yes/No box, OK for a one-button box, the request's cancel_button for an alert with its
    // check box as ticked; the open-file dialog answers an empty path.
    virtual int MessageBox(std::string_view title, std::string_view text, int flags) = 0;
    virtual AlertResponse RunAlert(const AlertRequest& request) = 0;
    // One existing file; starts in the folder part of default_path; empty when cancelled.
    virtual std::string OpenFileDialog(std::string_view title, std::string_view default_path) = 0;

    // Screens in the application's coordinates; the count is refreshed on each call. An index
    // outside 0..count-1 answers an empty rectangle. Screens added, removed, resized or
    // rearranged post the generated event kind::kScreensChanged.
    virtual int ScreenCount() = 0;
    virtual Rect ScreenRect(int i) = 0;
    virtual Point MousePosition() = 0;

    // Opens an address in the user's default application; false when it cannot be opened.
    virtual bool OpenUrl(std::string_view url) = 0;
    // Raises and activates the application's visible titled windows, in front of other
    // applications. A borderless window (the desktop can) stays where it stands: it is part of
    // the desktop, and a box that follows raises itself.
    virtual void BringApplicationToFront() = 0;
    // The application keeps running with no window open and shows no taskbar entry of its own.
    virtual void BecomeAccessoryApplication() = 0;
    // The platform's version on the scale the start-up check uses: 11 and above is supported.
    virtual SystemVersion QuerySystemVersion() = 0;
    // The system-wide hot keys of this desktop.
    virtual HotkeySystem& Hotkeys() = 0;

    // From now on, posts the program event will_sleep when the system is about to sleep and
    // did_wake when it has woken, and does nothing else.
    virtual void ObserveSleepAndWake(int will_sleep, int did_wake) = 0;

    // From now on, posts the program event `changed` each time the desktop turns from light to
    // dark or back, and does nothing else. IsDarkMode answers from the same source, observed or
    // not.
    virtual void ObserveAppearance(int changed) = 0;
    virtual bool IsDarkMode() = 0;

    // The status item in the desktop's status area (the tray): the trash symbol carrying a menu,
    // which a left click opens as well as a right click. Showing again replaces the menu.
    virtual void ShowStatusItem(int menu) = 0;
    // The tooltip may hold several lines.
    virtual void SetStatusItemTooltip(std::string_view text) = 0;
    virtual void RemoveStatusItem() = 0;
    // Whether the desktop has a status area to show the status item in now. Without one the
    // item shown waits, and appears by itself as soon as a status area does.
    virtual bool StatusAreaPresent() = 0;

    // Makes a borderless window the desktop can: no taskbar entry, its background painted from
    // the image (which has the window's size), transparent where the image is (translucent over
    // a compositing manager, shaped from the picture's alpha without one), movable by dragging
    // its background, with a shadow where the window manager draws one.
    virtual void StyleCanWindow(int window, int image) = 0;
    // The text shown while the pointer rests on the window; the empty text shows none.
    virtual void SetWindowTooltip(int window, std::string_view text) = 0;

    // The rounded-rectangle look of a small push button.
    virtual void SetPushButtonRounded(int n) = 0;

    // Programs: an argument vector, never a shell. Backends record or run them.
    virtual Result<ProcessHandle> RunProgram(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::string& folder, bool read_output) = 0;
    virtual Status RunDetached(const std::string& program,
                               const std::vector<std::string>& args) = 0;

    // Starts a GET (see http.h) on a worker thread, so the loop stays live while a server is
    // slow. `done` runs later on the loop's thread, inside WaitForEvent (between two events,
    // never inside a handler), with the body, or nothing when the GET failed; whatever it posts
    // is handed out like any program event. Refused (false, nothing started) while an earlier
    // GET has not run its `done`. EndProgram cancels a GET under way; its `done` never runs.
    using HttpDone = std::function<void(std::optional<std::string> body)>;
    virtual bool StartHttpGet(const std::string& url, const HttpLimits& limits, HttpDone done) = 0;
    // A GET started whose `done` has not run yet.
    virtual bool HttpGetPending() const = 0;

    // Runs `work` on a worker thread, so the loop stays live through long work on files (the
    // Trash's empty). The work touches nothing of the Toolkit or the application; `done` runs
    // later on the loop's thread, as a GET's does. One at a time: refused while earlier work has
    // not run its `done`. EndProgram raises the work's stop flag and waits until the work
    // returns, so work that looks at the flag between its steps ends the program after the step
    // under way; its `done` never runs.
    virtual bool StartBackgroundWork(BackgroundWork::Work work, std::function<void()> done) = 0;
    // Work started whose `done` has not run yet.
    virtual bool BackgroundWorkPending() const = 0;

    // Frees every Toolkit object; the caller then exits.
    virtual void EndProgram() = 0;

    // The system is ending the program (SIGTERM on the desktop). Unlike the session's quit
    // request this is not a question: the kTerminate event is already first in the queue.
    bool TerminationRequested() const { return termination_requested_; }

    // Home, Documents and program paths of this process.
    const Paths& paths() const { return paths_; }

protected:
    explicit Toolkit(Paths paths) : paths_(std::move(paths)) {}

    // What the desktop or the user did: merged with an identical event last in the queue.
    void PostGenerated(Event event) { (void)queue_.PostGenerated(std::move(event)); }

    // The system ends the program: kTerminate goes first in the queue, once however often the
    // system says so. The backend then closes its open boxes unanswered.
    void BeginTermination() {
        if (termination_requested_) return;
        termination_requested_ = true;
        queue_.PostFirst(MakeEvent(kind::kTerminate, kNone));
    }

    // Backends hand out events through this, so the current event is tracked in one place.
    std::optional<Event> TakeQueuedEvent() {
        current_ = queue_.Take();
        return current_;
    }

    EventQueue queue_;

private:
    Paths paths_;
    std::optional<Event> current_;
    bool termination_requested_ = false;
};

}  // namespace kelvary

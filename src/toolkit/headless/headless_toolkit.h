#pragma once
// The deterministic stand-in for the desktop: everything is in memory and synchronous, time is a
// virtual clock that only the test advances, every modal box takes its answer from a script, and
// everything shown, opened and run is recorded and can be inspected.
//
// The application's behaviour tests and the start-up benchmark run the real routines on it. A
// test sets the environment (screens, mouse, system version, language, fonts), scripts the
// answers of the boxes it expects, acts as the user through the user actions (which refuse what
// no user could do) and then inspects objects and records. For example:
//
//     HeadlessToolkit tk(home.paths());
//     tk.SetFailureHandler([](const std::string& m) { ADD_FAILURE() << m; });
//     tk.AnswerAlert(0, /*suppressed=*/true);            // the welcome alert
//     tk.SetIdleHandler([](HeadlessToolkit& t) {         // the user, once the loop is idle
//         EXPECT_TRUE(t.ChooseMenuItem(MenuQuit));
//     });
//     RunKelvary(tk, PrivateTrashEnvironment(home));  // a Trash of the home alone
//     EXPECT_EQ(tk.boxes().size(), 1u);
//
// Failures of the test's own script (a box nobody expected, an answer the box cannot give, a wait
// that can never end) go to the failure handler, naming the box by its title.

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/background_http.h"
#include "toolkit/folder_watch.h"
#include "toolkit/headless/headless_hotkeys.h"
#include "toolkit/headless/headless_records.h"
#include "toolkit/images.h"
#include "toolkit/shortcut_recording.h"
#include "toolkit/toolkit.h"

namespace kelvary {

class HeadlessToolkit final : public Toolkit {
public:
    // Called with a plain message when a test's assumptions break (an unscripted box, a wait on
    // an empty queue with nothing to act). The default prints it to stderr and aborts.
    using FailureHandler = std::function<void(const std::string& message)>;
    // Runs when the application waits on an empty queue: act as the user, post, advance time.
    using IdleHandler = std::function<void(HeadlessToolkit&)>;

    explicit HeadlessToolkit(Paths paths);
    ~HeadlessToolkit() override;

    // ---- Toolkit ---------------------------------------------------------------------------
    bool OpenWindow(int n, int x, int y, int width, int height, std::string_view title,
                    unsigned flags) override;
    void CloseWindow(int n) override;
    bool WindowExists(int n) const override;
    int WindowX(int n) const override;
    int WindowY(int n) const override;
    int WindowContentWidth(int n) const override;
    int WindowContentHeight(int n) const override;
    void MoveWindow(int n, int x, int y, int width, int height) override;
    void SetWindowHidden(int n, bool hidden) override;
    void MakeWindowActive(int n) override;
    void ShowWindowWithoutFocus(int n) override;
    void KeepWindowOnTop(int n, bool on) override;
    void EnableFileDrop(int n) override;

    int CreateTextLabel(int n, int window, Rect r, std::string_view text, int flags) override;
    int CreateCheckBox(int n, int window, Rect r, std::string_view text) override;
    int CreatePushButton(int n, int window, Rect r, std::string_view text) override;
    int CreateImageButton(int n, int window, Rect r, int image) override;
    int CreateDropDown(int n, int window, Rect r) override;
    void AddDropDownItem(int n, std::string_view text) override;
    int CreateShortcutField(int n, int window, Rect r, std::string_view initial) override;
    void SetControlState(int n, int state) override;
    int ControlState(int n) const override;
    void SetControlText(int n, std::string_view text) override;
    std::string ControlText(int n) const override;
    void DisableControl(int n, bool disabled) override;
    void HideControl(int n, bool hidden) override;
    void SetControlTooltip(int n, std::string_view text) override;
    void SetControlPlaceholder(int n, std::string_view text) override;
    void SetControlFont(int n, int font) override;
    void SetDefaultControlFont(int font) override;
    void SetControlColor(int n, ColorAttribute attribute, std::uint32_t bgr) override;
    void FreeControl(int n) override;
    bool ControlExists(int n) const override;

    void CreatePopupMenu(int n) override;
    void AddMenuItem(int id, std::string_view text) override;
    void AddMenuSeparator() override;
    void OpenSubmenu(std::string_view title) override;
    void CloseSubmenu() override;
    void SetMenuItemChecked(int menu, int id, bool on) override;
    void SetMenuItemText(int menu, int id, std::string_view text) override;
    void DisableMenuItem(int menu, int id, bool disabled) override;
    void ShowPopupMenu(int menu, int window) override;
    void FreeMenu(int n) override;
    bool MenuExists(int n) const override;

    bool CreateImage(int n, int width, int height) override;
    bool LoadImageFile(int n, const std::string& path) override;
    bool LoadThemeIcon(int n, std::string_view name, const std::string& fallback_file) override;
    bool ImageExists(int n) const override;
    int ImageWidth(int n) const override;
    int ImageHeight(int n) const override;
    void FreeImage(int n) override;
    void DrawImageScaled(int dst, int src, Rect into) override;
    std::uint32_t ImagePixel(int n, int x, int y) const override;
    void SetImagePixel(int n, int x, int y, std::uint32_t argb) override;

    bool LoadFont(int n, std::string_view family, int size, bool bold) override;
    bool FontExists(int n) const override;
    void FreeFont(int n) override;

    void PlayEventSound(std::string_view event_id, const std::string& fallback_file) override;
    bool LoadSound(int n, const std::string& path) override;
    void PlaySoundFromStart(int n) override;
    bool SoundPlaying(int n) const override;
    void FreeSound(int n) override;
    bool SoundExists(int n) const override;
    std::optional<Event> WaitForEvent() override;
    void PostEvent(int kind, int window = kNone, int object = kNone, int type = kNone,
                   std::int64_t data = 0) override;
    void AddWindowTimer(int window, int timer, std::int64_t milliseconds) override;
    void RemoveWindowTimer(int window, int timer) override;
    void StartRunLoopTimer(int timer, std::int64_t interval_ms,
                           std::function<void()> tick) override;
    void StopRunLoopTimer(int timer) override;
    bool RunLoopTimerActive(int timer) const override;
    // Real inotify and a real mount table, looked at deterministically: whenever the queue is
    // empty and a wait is about to call the idle handler (or end a background GET), and in
    // AdvanceClock before any tick is delivered, both descriptors are polled without waiting and
    // the event is posted when something changed. A test changes a folder, then waits or
    // advances the clock, and finds the event; nothing is posted without a change.
    void WatchFolders(const std::vector<std::string>& folders, const std::string& mount_table,
                      int changed_fd, int event) override;
    void StopWatchingFolders() override;
    // Looked at in AdvanceClock while a box is open (a test's box action moves the clock): the
    // named run-loop timers tick and the events of the kinds go to the handler, each after the
    // tick or look that brought it.
    void ContinueDuringBoxes(std::vector<int> kinds, std::vector<int> timers,
                             std::function<void(const Event&)> handler) override;

    int MessageBox(std::string_view title, std::string_view text, int flags) override;
    AlertResponse RunAlert(const AlertRequest& request) override;
    std::string OpenFileDialog(std::string_view title, std::string_view default_path) override;

    int ScreenCount() override;
    Rect ScreenRect(int i) override;
    Point MousePosition() override;
    bool OpenUrl(std::string_view url) override;
    void BringApplicationToFront() override;
    void BecomeAccessoryApplication() override;
    SystemVersion QuerySystemVersion() override;
    HotkeySystem& Hotkeys() override { return hotkeys_; }
    void ObserveSleepAndWake(int will_sleep, int did_wake) override;
    void ObserveAppearance(int changed) override;
    bool IsDarkMode() override { return dark_mode_; }
    void ShowStatusItem(int menu) override;
    void SetStatusItemTooltip(std::string_view text) override;
    void RemoveStatusItem() override;
    bool StatusAreaPresent() override { return status_area_present_; }
    void StyleCanWindow(int window, int image) override;
    void SetWindowTooltip(int window, std::string_view text) override;
    void SetPushButtonRounded(int n) override;
    Result<ProcessHandle> RunProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& folder, bool read_output) override;
    Status RunDetached(const std::string& program, const std::vector<std::string>& args) override;
    bool StartHttpGet(const std::string& url, const HttpLimits& limits, HttpDone done) override;
    // A background GET really goes to the network. While it is pending, a wait on an empty
    // queue waits for it to end and runs its `done` instead of calling the idle handler: the end
    // comes at the one moment that does not depend on the speed of the worker, and events
    // queued before it are handed out first.
    bool HttpGetPending() const override { return http_.Pending(); }
    // Background work runs on a real thread as well; its `done` comes, like a GET's, only when
    // a wait finds the queue empty (the wait then waits for the work), or through
    // FinishBackgroundWork.
    bool StartBackgroundWork(BackgroundWork::Work work, std::function<void()> done) override;
    bool BackgroundWorkPending() const override { return work_.Pending(); }
    // For tests: waits for the background work under way and runs its `done`; false when there
    // is none.
    bool FinishBackgroundWork() { return work_.WaitAndDeliver(); }
    // The background work started (a refused one is not counted).
    int background_works() const { return background_works_; }
    void EndProgram() override;

    // ---- Test harness: failures and waiting ------------------------------------------------
    void SetFailureHandler(FailureHandler handler) { failure_handler_ = std::move(handler); }
    // Without an idle handler, waiting on an empty queue is a test error: it is reported and
    // the process aborts, since a loop waiting on nothing would hang.
    void SetIdleHandler(IdleHandler handler) { idle_handler_ = std::move(handler); }
    // Runs at the very moment the program moves a window (MoveWindow, not a user's drag), so a
    // test can act in the middle of a routine where nothing else is visible from outside.
    using MoveHook = std::function<void(int n, int x, int y, int width, int height)>;
    void SetProgramMoveHook(MoveHook hook) { program_move_hook_ = std::move(hook); }
    // How many waits in a row may end without an event before the test is taken to hang.
    void SetIdleWaitLimit(int limit) { idle_wait_limit_ = limit; }

    // ---- Test harness: the virtual clock ---------------------------------------------------
    // Moves time forward and delivers the ticks that fall due, in time order. During a modal
    // box time moves and only what ContinueDuringBoxes names ticks; each other timer that fell
    // due then ticks once as it closes.
    void AdvanceClock(std::int64_t ms);
    std::int64_t Now() const { return now_ms_; }
    // The machine suspends for this long: the clock (boot time, as the window timers count it)
    // moves on while nothing runs. The sleep and wake events, when someone observes them, are
    // posted before and after. On waking each window timer that fell due during the sleep ticks
    // once, however many periods it missed, and keeps its rhythm; the run-loop timers, on the
    // monotonic clock, do not count the time asleep.
    void SleepForMinutes(std::int64_t minutes);
    // Window timers and run-loop timers that are running, soonest first; a run-loop timer's
    // record has window kNone and its own number as `timer`.
    std::vector<headless::TimerRecord> ActiveTimers() const;

    // The folders inotify watches now (see FolderWatch::WatchedFolders); empty when not watching.
    std::vector<std::string> WatchedFolders() const { return folder_watch_.WatchedFolders(); }
    const FolderWatch& folder_watch() const { return folder_watch_; }

    // ---- Test harness: scripted answers (one first-in-first-out script) --------------------
    void AnswerMessageBox(int result, headless::BoxAction action = {});
    void AnswerAlert(int button, bool suppressed = false, headless::BoxAction action = {});
    // An empty path cancels the dialog.
    void AnswerOpenFileDialog(std::string path, headless::BoxAction action = {});
    // The next box, of this kind, is sent away with Escape or its close button and gives its
    // cancel answer; an alert's check box is first ticked when `suppressed`.
    void DismissBox(headless::BoxKind kind, bool suppressed = false,
                    headless::BoxAction action = {});
    std::size_t PendingAnswerCount() const { return answers_.size(); }
    bool ModalBoxOpen() const { return modal_depth_ > 0; }

    // ---- Test harness: the environment -----------------------------------------------------
    // The screens as they are before the program looks; posts nothing. A change while the
    // program runs is ChangeScreens.
    void SetScreens(std::vector<Rect> screens) { screens_ = std::move(screens); }
    void SetMousePosition(Point p) { mouse_ = p; }
    void SetSystemVersion(SystemVersion v) { system_version_ = v; }
    // A language tag such as "fr" or "de_DE.UTF-8"; "en" until set.
    void SetPreferredLanguage(std::string language) { language_ = std::move(language); }
    void SetInstalledFontFamilies(std::vector<std::string> families) {
        font_families_ = std::move(families);
    }
    const std::vector<std::string>& InstalledFontFamilies() const { return font_families_; }
    void SetOpenUrlFails(bool fails) { open_url_fails_ = fails; }
    // A desktop without a tray; there is one until this says otherwise.
    void SetStatusAreaPresent(bool present) { status_area_present_ = present; }
    // The desktop's appearance as it was before the program looked: light until set. Setting it
    // posts nothing; a change while the program runs is SimulateAppearanceChange.
    void SetDarkMode(bool dark) { dark_mode_ = dark; }
    // The picture file the desktop's icon theme has for `name`; a name never set is one the
    // theme lacks, so LoadThemeIcon takes its fallback file.
    void SetThemeIcon(std::string name, std::string file) {
        theme_icons_.insert_or_assign(std::move(name), std::move(file));
    }
    // Sound files the decoder cannot read although they are there and not empty: LoadSound
    // refuses them as it refuses a missing or empty file.
    void SetUndecodableSound(std::string path) { undecodable_sounds_.push_back(std::move(path)); }
    // How long a numbered sound plays on the virtual clock once started; 500 ms until set.
    void SetSoundDuration(std::int64_t ms) { sound_duration_ms_ = ms; }
    // Detached programs are only recorded unless this is on; then they really start.
    void SetStartsDetachedPrograms(bool starts) { starts_detached_ = starts; }

    // ---- Test harness: acting as the user or the system ------------------------------------
    // Each returns false, and posts nothing, for what no user could do.
    bool ChooseMenuItem(int id);
    // A command of the application menu (a negative number, e.g. the application's Quit).
    bool ChooseApplicationMenuCommand(int command);
    // The system is about to sleep, or has woken; false (nothing posted) while nobody observes.
    bool SimulateSleep();
    bool SimulateWake();
    // The desktop turns dark or light. IsDarkMode follows at once; the event is posted only
    // when someone observes and the answer really changed, as a desktop reports it (false,
    // nothing posted, otherwise).
    bool SimulateAppearanceChange(bool dark);
    // Screens plugged, unplugged, resized or rearranged: the new set, and the screens-changed
    // event posted as the desktop reports it.
    void ChangeScreens(std::vector<Rect> screens);
    // The session asks the application to quit (log-out, a quit from another program): a request
    // the application may refuse.
    void RequestTermination();
    // The system ends the program (SIGTERM): the open box, if any, closes unanswered once the
    // action it is running returns, later boxes close at once, and kTerminate is handed out next.
    // Works from the idle handler and from a box's scripted action alike.
    void SimulateTermination() { BeginTermination(); }
    bool PressCloseButton(int window);
    bool DragWindow(int window, int x, int y);
    bool DropFiles(int window, std::vector<std::string> paths);
    bool RightClickWindow(int window);
    bool DoubleClickWindow(int window);
    // Push buttons, image buttons and check boxes (which toggle); a click on any other kind
    // posts nothing and answers false.
    bool ClickControl(int control);
    bool SelectDropDownItem(int control, int index);
    // The keyboard. FocusControl is a click into a control that takes the focus (not a text
    // label); PressKey a press in a shown window, delivered to its focused control or, with
    // none, to the window: Tab and Shift+Tab move the focus through the window's enabled, shown
    // controls in creation order; a shortcut field follows the recording rule
    // (toolkit/shortcut_recording.h); Space clicks a check box or a button; Up and Down move a
    // drop-down's selection; Escape elsewhere in a titled window is its close button.
    bool FocusControl(int control);
    bool PressKey(int window, const KeyPress& press);
    // Clicks into the field and presses the keys of text ("⌘R": R with Super; "" Delete).
    bool TypeShortcut(int control, std::string_view text);
    // The control with the keyboard focus in window; kNone when the window itself has it.
    int FocusedControl(int window) const;

    // ---- Test harness: inspection ----------------------------------------------------------
    const headless::WindowRecord* FindWindow(int n) const;
    int KeyWindow() const { return key_window_; }
    const headless::ControlRecord* FindControl(int n) const;
    std::vector<int> ControlsOf(int window) const;
    int DefaultControlFont() const { return default_font_; }
    const headless::MenuRecord* FindMenu(int n) const;
    // The item with this id, in whichever menu or submenu it is.
    const headless::MenuEntry* FindMenuItem(int id) const;
    const QImage* FindImage(int n) const;
    const headless::FontRecord* FindFont(int n) const;
    const EventQueue& queue() const { return queue_; }

    const std::vector<headless::BoxRecord>& boxes() const { return boxes_; }
    const std::vector<std::string>& opened_urls() const { return opened_urls_; }
    const std::vector<headless::ProgramRecord>& programs() const { return programs_; }
    // The background GETs started (a refused one is not).
    const std::vector<std::string>& http_gets() const { return http_gets_; }
    const std::vector<headless::PopupRecord>& popups() const { return popups_; }
    // Every sound started, event sounds and numbered ones, in order.
    const std::vector<headless::SoundRecord>& sounds() const { return sounds_; }
    const std::vector<Event>& handed_out_events() const { return handed_out_; }
    int front_requests() const { return front_requests_; }
    bool accessory() const { return accessory_; }
    // The hot keys: what is registered, pressing a combination, refusals.
    HeadlessHotkeys& hotkeys() { return hotkeys_; }
    // The status item's menu, or nothing while no status item is shown.
    std::optional<int> status_item_menu() const { return status_item_menu_; }
    const std::string& status_item_tooltip() const { return status_item_tooltip_; }
    bool program_ended() const { return program_ended_; }
    const std::vector<headless::JournalEntry>& journal() const { return journal_; }

private:
    struct WindowTimer {
        std::int64_t period_ms = 0;
        std::int64_t due_ms = 0;
        std::uint64_t order = 0;  // breaks ties between timers due at the same moment
    };
    struct RunLoopTimer {
        std::int64_t interval_ms = 0;
        std::int64_t due_ms = 0;
        std::uint64_t order = 0;
        std::function<void()> tick;
    };
    struct ScriptedAnswer {
        headless::BoxKind kind = headless::BoxKind::kMessageBox;
        int result = 0;
        bool suppressed = false;
        std::string path;
        bool dismiss = false;
        headless::BoxAction action;
    };
    // The timer to tick next, by its key; a run-loop timer has window kNone and its number.
    struct DueTimer {
        std::pair<int, int> key;
        std::int64_t due_ms = 0;
        bool run_loop = false;
    };

    headless::WindowRecord* MutableWindow(int n);
    headless::ControlRecord* MutableControl(int n);
    int AddControl(int n, int window, headless::ControlRecord control);
    std::vector<headless::MenuEntry>* BuildTarget();
    headless::MenuEntry* MutableMenuItem(int menu, int id);
    bool WindowTakesUserInput(int n) const;
    bool ControlTakesUserInput(int n) const;
    bool ControlTakesFocus(int n) const;
    void MoveFocus(int window, bool forward);
    void PressKeyOnControl(int window, int control, const KeyPress& press);

    void Fail(const std::string& message);
    [[noreturn]] void FailAndAbort(const std::string& message);
    void Journal(headless::JournalKind kind, std::size_t index, std::string summary);

    // Posts the watch's event when a watched folder or the mount table changed.
    void PostFolderChanges();
    std::optional<DueTimer> EarliestDue(std::int64_t limit, bool during_box = false) const;
    // During a box: takes an event that goes on regardless, to be handed out after the step
    // that brought it; false when it waits in the queue.
    bool TakeDuringBox(const Event& event);
    void HandOutDuringBox();
    void Tick(const DueTimer& due, bool catching_up);

    std::size_t BeginBox(headless::BoxRecord box);
    std::optional<ScriptedAnswer> TakeAnswer(std::size_t box);
    // Marks the box closed unanswered when the system is ending the program; false otherwise.
    bool CloseIfTerminating(std::size_t box);
    void EndBox(int key_before);

    std::map<int, headless::WindowRecord> windows_;
    int key_window_ = kNone;
    std::map<int, headless::ControlRecord> controls_;
    std::uint64_t next_tab_order_ = 0;
    int next_fresh_control_ = 1 << 20;
    int default_font_ = kNone;
    std::map<int, headless::MenuRecord> menus_;
    int building_menu_ = kNone;
    std::vector<std::size_t> building_path_;  // indices of the submenus opened within it
    ImageStore images_;
    std::map<std::string, std::string, std::less<>> theme_icons_;
    std::map<int, headless::FontRecord> fonts_;
    // A numbered sound: the file it was loaded from, and when it stops playing (none before its
    // first start).
    struct LoadedSound {
        std::string file;
        std::optional<std::int64_t> ends_ms;
    };
    std::map<int, LoadedSound> loaded_sounds_;
    std::vector<std::string> undecodable_sounds_;
    std::int64_t sound_duration_ms_ = 500;

    std::int64_t now_ms_ = 0;
    std::uint64_t timer_order_ = 0;
    std::map<std::pair<int, int>, WindowTimer> timers_;
    std::map<int, RunLoopTimer> run_loop_timers_;
    FolderWatch folder_watch_;
    std::optional<int> folder_event_;
    int modal_depth_ = 0;
    std::set<int> during_box_kinds_;
    std::set<int> during_box_timers_;
    std::function<void(const Event&)> during_box_handler_;
    std::deque<Event> during_box_events_;

    FailureHandler failure_handler_;
    IdleHandler idle_handler_;
    MoveHook program_move_hook_;
    int idle_wait_limit_ = 100000;
    int empty_waits_ = 0;
    std::deque<ScriptedAnswer> answers_;

    std::vector<Rect> screens_{Rect{0, 0, 1920, 1080}};
    Point mouse_;
    SystemVersion system_version_{6, 4, 2};
    std::string language_ = "en";
    std::vector<std::string> font_families_;
    bool open_url_fails_ = false;
    bool status_area_present_ = true;
    bool starts_detached_ = false;

    std::vector<headless::BoxRecord> boxes_;
    std::vector<std::string> opened_urls_;
    std::vector<headless::ProgramRecord> programs_;
    std::vector<std::string> http_gets_;
    // Needs no wake-up: the waiting loop waits on the GET itself.
    BackgroundHttp http_{[] {}};
    BackgroundWork work_{[] {}, std::nullopt};
    int background_works_ = 0;
    std::vector<headless::PopupRecord> popups_;
    std::vector<headless::SoundRecord> sounds_;
    std::vector<Event> handed_out_;
    int front_requests_ = 0;
    int window_openings_ = 0;
    bool accessory_ = false;
    HeadlessHotkeys hotkeys_;
    std::optional<std::pair<int, int>> sleep_wake_kinds_;
    std::optional<int> appearance_kind_;
    bool dark_mode_ = false;
    std::optional<int> status_item_menu_;
    std::string status_item_tooltip_;
    bool program_ended_ = false;
    std::vector<headless::JournalEntry> journal_;
};

}  // namespace kelvary

#pragma once
// The Toolkit on a real desktop, with Qt 6 Widgets.
//
// Numbered windows are top-level widgets, controls their children, menus QMenus, the status
// item a QSystemTrayIcon. Everything the user or the system does is posted into the Toolkit's
// queue by the widgets themselves; WaitForEvent lets Qt run only when that queue is empty.
//
// Coordinates: Qt's virtual desktop has its origin at the top-left of the whole desktop; the
// application's has it at the top-left of the primary screen. Every position crossing this
// interface is converted.
//
// It needs a QApplication, created before it and destroyed after it:
//
//     QApplication qt(argc, argv);
//     QtToolkit toolkit(Paths::FromEnvironment());
//     return RunKelvary(toolkit, SystemTrashEnvironment(toolkit.paths()));
//
// The status item's tray icon is made once the desktop has a status area (see status_area.h);
// until then the item waits with its menu and tooltip.

#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/background_http.h"
#include "toolkit/folder_watch.h"
#include "toolkit/images.h"
#include "toolkit/qt/status_area.h"
#include "toolkit/toolkit.h"

class QAction;
class QDialog;
class QSystemTrayIcon;
class QTimer;

namespace kelvary {

class BootClockTimer;
class EventSoundOutput;
class FileSoundOutput;
class TerminationWatch;
class SleepWatch;
class AppearanceWatch;
class ToolkitWindow;

class QtToolkit final : public Toolkit {
public:
    // status_area: where the status item is shown; the desktop's unless a test gives its own.
    explicit QtToolkit(Paths paths, std::unique_ptr<StatusArea> status_area = nullptr);
    ~QtToolkit() override;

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
    // The event sounds, for tests that count the streams a burst of drops opens.
    const EventSoundOutput& event_sounds() { return EventSounds(); }
    std::optional<Event> WaitForEvent() override;
    void PostEvent(int kind, int window = kNone, int object = kNone, int type = kNone,
                   std::int64_t data = 0) override;
    void AddWindowTimer(int window, int timer, std::int64_t milliseconds) override;
    void RemoveWindowTimer(int window, int timer) override;
    void StartRunLoopTimer(int timer, std::int64_t interval_ms,
                           std::function<void()> tick) override;
    void StopRunLoopTimer(int timer) override;
    bool RunLoopTimerActive(int timer) const override;
    // Socket notifiers on the watch's descriptors: nothing wakes the process while nothing
    // changes.
    void WatchFolders(const std::vector<std::string>& folders, const std::string& mount_table,
                      int changed_fd, int event) override;
    void StopWatchingFolders() override;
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
    HotkeySystem& Hotkeys() override { return *hotkeys_; }
    void ObserveSleepAndWake(int will_sleep, int did_wake) override;
    void ObserveAppearance(int changed) override;
    bool IsDarkMode() override;
    void ShowStatusItem(int menu) override;
    void SetStatusItemTooltip(std::string_view text) override;
    void RemoveStatusItem() override;
    bool StatusAreaPresent() override;
    void StyleCanWindow(int window, int image) override;
    void SetWindowTooltip(int window, std::string_view text) override;
    void SetPushButtonRounded(int n) override;
    Result<ProcessHandle> RunProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& folder, bool read_output) override;
    Status RunDetached(const std::string& program, const std::vector<std::string>& args) override;
    bool StartHttpGet(const std::string& url, const HttpLimits& limits, HttpDone done) override;
    bool HttpGetPending() const override { return http_.Pending(); }
    bool StartBackgroundWork(BackgroundWork::Work work, std::function<void()> done) override;
    bool BackgroundWorkPending() const override { return work_.Pending(); }
    void EndProgram() override;

    // ---- The native objects behind the numbers (null when there is none) -------------------
    QWidget* NativeWindow(int n) const;
    QWidget* NativeControl(int n) const;
    QMenu* NativeMenu(int n) const;
    // The item with this id in the menu or one of its submenus.
    QAction* NativeMenuItem(int menu, int id) const;
    const QImage* NativeImage(int n) const { return images_.Find(n); }
    std::optional<QFont> NativeFont(int n) const;
    // The status item's tray icon; null also while the item waits for a status area.
    QSystemTrayIcon* NativeStatusItem() const { return status_item_.get(); }

    // The events waiting to be handed out, to look at without waiting.
    const EventQueue& queue() const { return queue_; }

private:
    struct ControlSlot {
        QPointer<QWidget> widget;
        int window = kNone;
    };
    using TimerKey = std::pair<int, int>;  // window, timer
    // On the boot-time clock, so time asleep counts; on a QTimer only when the kernel gave no
    // timer descriptor.
    struct WindowTimer {
        std::unique_ptr<BootClockTimer> boot;
        std::unique_ptr<QTimer> fallback;
    };

    ToolkitWindow* FindWindow(int n) const;
    int AddControl(int n, int window, QWidget* widget);
    QWidget* FindControl(int n) const;
    void ShowAndActivate(QWidget* window);

    QMenu* BuildTarget() const;

    // Window timers do not tick while a menu is tracked or a modal box runs; a tick that falls
    // due then is delivered once when the last of them closes. Run-loop timers are held up only
    // by modal boxes.
    bool WindowTimersHeld() const;
    void OnWindowTimer(TimerKey key);
    void OnRunLoopTimer(int timer);
    void ReleaseHeldTicks();
    // Runs a modal dialog, holding the timers up meanwhile, and gives the window that was active
    // the focus back. Answers the dialog's result code, or kClosedUnanswered when the system
    // ended the program before or while it was open (the dialog is then not shown, or closed).
    static constexpr int kClosedUnanswered = 2;
    int RunModal(QDialog& dialog);
    // While a box is open, an event that goes on regardless is handed out from the box's loop;
    // false when it waits in the queue as every other.
    bool HandOutDuringBox(const Event& event);
    // The window a box belongs to: the program's active titled window, else the last of its
    // visible titled windows kept on top; none when neither is shown.
    QWidget* BoxOwner() const;

    void PostQuitRequest();
    // SIGTERM: kTerminate goes first in the queue and every open box closes unanswered, so the
    // handler that opened it returns and the loop takes the termination next.
    void Terminate();

    // Made at the first question or observer, so a program that asks neither never calls the
    // portal.
    AppearanceWatch& Appearance();

    // Makes the tray icon of a status item that was shown, once a status area is there.
    void MakeStatusItemIfDue();

    std::map<int, std::unique_ptr<ToolkitWindow>> windows_;
    std::map<int, ControlSlot> controls_;
    int next_fresh_control_ = 1 << 20;
    std::optional<QFont> default_font_;

    std::map<int, std::unique_ptr<QMenu>> menus_;
    QPointer<QMenu> building_menu_;
    std::vector<QPointer<QMenu>> building_submenus_;

    ImageStore images_;
    std::map<int, QFont> fonts_;

    std::map<TimerKey, WindowTimer> timers_;
    std::set<TimerKey> held_ticks_;
    // Looks, while ticks are held, for the moment nothing holds them any more: any pop-up (a
    // menu, a drop-down's list) may be the one that held them.
    std::unique_ptr<QTimer> release_poll_;
    // A number's QTimer is kept once made, stopped rather than destroyed, so a callback may stop
    // or restart the timer that is calling it.
    struct RunLoopSlot {
        std::unique_ptr<QTimer> timer;
        std::function<void()> tick;
        std::int64_t interval_ms = 0;
        bool held = false;
    };
    std::map<int, RunLoopSlot> run_loop_timers_;
    FolderWatch folder_watch_;
    int folder_event_ = kNone;
    std::unique_ptr<QSocketNotifier> folder_notifier_;
    std::unique_ptr<QSocketNotifier> mount_table_notifier_;
    std::unique_ptr<QSocketNotifier> changed_fd_notifier_;
    int modal_depth_ = 0;
    struct DuringBoxes {
        std::set<int> kinds;
        std::set<int> timers;
        std::function<void(const Event&)> handler;
    };
    DuringBoxes during_boxes_;
    // The dialogs running now, innermost last.
    std::vector<QPointer<QDialog>> open_boxes_;

    std::unique_ptr<StatusArea> status_area_;
    bool status_item_shown_ = false;
    std::unique_ptr<QSystemTrayIcon> status_item_;
    QPointer<QMenu> status_menu_;
    QString status_tooltip_;

    std::unique_ptr<TerminationWatch> termination_;
    std::unique_ptr<SleepWatch> sleep_watch_;
    std::unique_ptr<AppearanceWatch> appearance_;
    std::unique_ptr<HotkeySystem> hotkeys_;
    // Its worker wakes Qt's event dispatcher as a GET ends; WaitForEvent then runs the `done`.
    BackgroundHttp http_;
    BackgroundWork work_;
    // Receiver of every connection the toolkit makes to a lambda: destroyed first, so no signal
    // reaches a half-destroyed toolkit.
    std::unique_ptr<QObject> context_;

    // The sound module's, made at the first event sound: loading the module maps the sound
    // server's client and the codecs, which a session without a drop never needs.
    EventSoundOutput& EventSounds();
    std::unique_ptr<EventSoundOutput> event_sounds_;
    std::map<int, std::unique_ptr<FileSoundOutput>> sounds_;
};

}  // namespace kelvary

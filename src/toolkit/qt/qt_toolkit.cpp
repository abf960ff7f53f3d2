#include "toolkit/qt/qt_toolkit.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "toolkit/http.h"
#include "toolkit/module.h"
#include "toolkit/qt/appearance_watch.h"
#include "toolkit/qt/boot_clock_timer.h"
#include "toolkit/qt/compositor.h"
#include "toolkit/qt/portal_hotkeys.h"
#include "toolkit/qt/sleep_watch.h"
#include "toolkit/qt/sound_module.h"
#include "toolkit/qt/termination_watch.h"
#include "toolkit/qt/theme_icon.h"
#include "toolkit/qt/toolkit_window.h"
#include "toolkit/qt/unavailable_hotkeys.h"
#include "toolkit/qt/x11_hotkeys.h"

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

namespace kelvary {

namespace {

// How soon after the last menu closes the window timers it held get their tick.
constexpr int kReleasePollMs = 20;

// The primary screen first, then the others in Qt's order.
std::vector<QScreen*> OrderedScreens() {
    std::vector<QScreen*> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) screens.push_back(primary);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) screens.push_back(screen);
    }
    return screens;
}

// Where the application's origin lies in Qt's virtual desktop.
QPoint Origin() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry().topLeft() : QPoint(0, 0);
}

// How long the start waits for the portal to say whether it offers global shortcuts.
constexpr std::chrono::milliseconds kPortalProbeTimeout{2000};

// The portal's global shortcuts on a Wayland session that offers them (grabs would only see the
// keys typed into XWayland windows); key grabs on X11; on any other desktop the program runs
// without global hot keys.
std::unique_ptr<HotkeySystem> DesktopHotkeys() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const HotkeyBackend backend = ChooseHotkeyBackend(std::getenv("WAYLAND_DISPLAY"), [&bus] {
        return PortalShortcutsVersion(bus, kPortalProbeTimeout);
    });
    if (backend == HotkeyBackend::kPortal) return std::make_unique<PortalHotkeys>(bus);
    if (std::unique_ptr<X11Hotkeys> x11 = X11Hotkeys::ForApplication()) return x11;
    return std::make_unique<UnavailableHotkeys>();
}

}  // namespace

QtToolkit::QtToolkit(Paths paths, std::unique_ptr<StatusArea> status_area)
    : Toolkit(std::move(paths)),
      release_poll_(std::make_unique<QTimer>()),
      status_area_(status_area ? std::move(status_area) : DesktopStatusArea()),
      hotkeys_(DesktopHotkeys()),
      // The dispatcher of the loop's thread outlives the Toolkit, and waking it is safe from
      // any thread.
      http_([dispatcher = QCoreApplication::eventDispatcher()] {
          if (dispatcher != nullptr) dispatcher->wakeUp();
      }),
      work_(
          [dispatcher = QCoreApplication::eventDispatcher()] {
              if (dispatcher != nullptr) dispatcher->wakeUp();
          },
          std::nullopt),
      context_(std::make_unique<QObject>()) {
    status_area_->OnAppear([this] { MakeStatusItemIfDue(); });
    // Without a desktop environment no icon theme is set and themed icons come out null.
    PrepareIconTheme();

    release_poll_->setInterval(kReleasePollMs);
    QObject::connect(release_poll_.get(), &QTimer::timeout, context_.get(),
                     [this] { ReleaseHeldTicks(); });

    Result<std::unique_ptr<TerminationWatch>> watch =
        TerminationWatch::Install([this] { Terminate(); });
    // Without the watch SIGTERM keeps its default action and ends the program at once, which is
    // what it did before Kelvary asked for anything else.
    if (watch.ok()) termination_ = std::move(watch.value());

    // Screens plugged, unplugged, resized or rearranged: one event for the application, which
    // puts the can back in sight. Qt has already updated its list when these signals come.
    const auto screens_changed = [this] { PostGenerated(MakeEvent(kind::kScreensChanged, kNone)); };
    const auto follow = [this, screens_changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, context_.get(), screens_changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, context_.get(),
                     [follow, screens_changed](QScreen* screen) {
                         follow(screen);
                         screens_changed();
                     });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, context_.get(),
                     [screens_changed](QScreen*) { screens_changed(); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, context_.get(),
                     [screens_changed](QScreen*) { screens_changed(); });

#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, context_.get(),
                     [this](QSessionManager&) { PostQuitRequest(); });
#endif
}

QtToolkit::~QtToolkit() {
    EndProgram();
    termination_.reset();
    context_.reset();
}

void QtToolkit::PostQuitRequest() {
    PostGenerated(MakeEvent(kind::kQuitRequest, kNone));
}

void QtToolkit::Terminate() {
    BeginTermination();
    // Innermost first: each one's nested loop ends as soon as control returns to it.
    for (auto it = open_boxes_.rbegin(); it != open_boxes_.rend(); ++it) {
        // A box already answered (hidden, its loop about to end) keeps its answer.
        if (*it && (*it)->isVisible()) (*it)->done(kClosedUnanswered);
    }
}

// ---- Windows --------------------------------------------------------------------------------

ToolkitWindow* QtToolkit::FindWindow(int n) const {
    auto it = windows_.find(n);
    return it == windows_.end() ? nullptr : it->second.get();
}

QWidget* QtToolkit::NativeWindow(int n) const {
    return FindWindow(n);
}

void QtToolkit::ShowAndActivate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

bool QtToolkit::OpenWindow(int n, int x, int y, int width, int height, std::string_view title,
                           unsigned flags) {
    CloseWindow(n);
    if (width < 0 || height < 0) return false;

    auto window = std::make_unique<ToolkitWindow>(
        n, [this](Event event) { PostGenerated(std::move(event)); });
    Qt::WindowFlags window_flags = Qt::Window;
    if ((flags & window_flag::kTitledClosable) != 0 && (flags & window_flag::kBorderless) == 0) {
        // Titled with a close button and nothing else: no minimise or maximise button.
        window_flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        EnsureApplicationWindowIcon();
        // The window opens with the focus on itself, not on its first control, so a stray key
        // lands nowhere and the first Tab goes to the first control.
        window->setFocusPolicy(Qt::ClickFocus);
        window->setFocus(Qt::OtherFocusReason);
    } else {
        window_flags |= Qt::FramelessWindowHint;
    }
    window->setWindowFlags(window_flags);
    window->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    // No window of the program is resizable by the user.
    window->setFixedSize(width, height);

    QPoint frame = QPoint(x, y) + Origin();
    if ((flags & window_flag::kCentered) != 0) {
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            const QRect screen = primary->geometry();
            frame = QPoint(screen.x() + (screen.width() - width) / 2,
                           screen.y() + (screen.height() - height) / 2);
        }
    }
    window->move(frame);

    ToolkitWindow* raw = window.get();
    windows_[n] = std::move(window);
    if ((flags & window_flag::kInvisible) == 0) ShowAndActivate(raw);
    return true;
}

void QtToolkit::CloseWindow(int n) {
    auto it = windows_.find(n);
    if (it == windows_.end()) return;
    // The controls go with their window.
    std::erase_if(controls_, [n](const auto& entry) { return entry.second.window == n; });
    for (auto timer = timers_.begin(); timer != timers_.end();) {
        if (timer->first.first == n) {
            held_ticks_.erase(timer->first);
            queue_.DiscardTimerEvents(timer->first.first, timer->first.second);
            timer = timers_.erase(timer);
        } else {
            ++timer;
        }
    }
    std::unique_ptr<ToolkitWindow> window = std::move(it->second);
    windows_.erase(it);
    window->hide();
}

bool QtToolkit::WindowExists(int n) const {
    return windows_.contains(n);
}

int QtToolkit::WindowX(int n) const {
    const ToolkitWindow* w = FindWindow(n);
    return w ? w->pos().x() - Origin().x() : 0;
}

int QtToolkit::WindowY(int n) const {
    const ToolkitWindow* w = FindWindow(n);
    return w ? w->pos().y() - Origin().y() : 0;
}

int QtToolkit::WindowContentWidth(int n) const {
    const ToolkitWindow* w = FindWindow(n);
    return w ? w->width() : 0;
}

int QtToolkit::WindowContentHeight(int n) const {
    const ToolkitWindow* w = FindWindow(n);
    return w ? w->height() : 0;
}

void QtToolkit::MoveWindow(int n, int x, int y, int width, int height) {
    ToolkitWindow* w = FindWindow(n);
    if (!w) return;
    const QPoint origin = Origin();
    const QPoint frame(x != kNone ? x + origin.x() : w->pos().x(),
                       y != kNone ? y + origin.y() : w->pos().y());
    const QSize size(width != kNone ? width : w->width(), height != kNone ? height : w->height());
    if (size != w->size()) w->setFixedSize(size);
    w->move(frame);
    // The desktop reports every move, including the program's own; Qt reports only the window
    // system's, so this one is posted here.
    w->PostMoved();
}

void QtToolkit::SetWindowHidden(int n, bool hidden) {
    ToolkitWindow* w = FindWindow(n);
    if (!w) return;
    if (hidden) {
        w->hide();
    } else {
        ShowAndActivate(w);
    }
}

void QtToolkit::MakeWindowActive(int n) {
    ToolkitWindow* w = FindWindow(n);
    if (w && w->isVisible()) {
        // A minimised window comes back where it was.
        if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->raise();
        w->activateWindow();
    }
}

void QtToolkit::ShowWindowWithoutFocus(int n) {
    ToolkitWindow* w = FindWindow(n);
    if (!w) return;
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->show();
    w->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void QtToolkit::KeepWindowOnTop(int n, bool on) {
    ToolkitWindow* w = FindWindow(n);
    if (!w || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    Qt::WindowFlags flags = w->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    QWindow* native = w->windowHandle();
    if (native == nullptr || !w->testAttribute(Qt::WA_WState_Created)) {
        // Nothing on the screen yet: the native window is made with the flag.
        w->setWindowFlags(flags);
        return;
    }
    // Told to the window that stands, which keeps its place and its id: setting the widget's
    // flags would unmap it and map it again, and a window manager raises a window it maps and
    // may give it the keyboard.
    w->overrideWindowFlags(flags);
    native->setFlags(flags);
}

void QtToolkit::EnableFileDrop(int n) {
    if (ToolkitWindow* w = FindWindow(n)) w->SetAcceptsFiles(true);
}

void QtToolkit::StyleCanWindow(int window, int image) {
    ToolkitWindow* w = FindWindow(window);
    if (!w) return;
    const QImage* picture = images_.Find(image);
    const QPoint frame = w->pos();
    w->MakeCan(picture ? *picture : QImage(), HasCompositingManager());
    // Only a window made anew (a new visual) can have lost its place; asking the window system
    // to move one that stands where Qt last saw it could put back a can the user is dragging.
    if (w->pos() != frame) w->move(frame);
}

// ---- Images and fonts -----------------------------------------------------------------------

bool QtToolkit::CreateImage(int n, int width, int height) {
    return images_.Create(n, width, height);
}

bool QtToolkit::LoadImageFile(int n, const std::string& path) {
    return images_.Load(n, path);
}

bool QtToolkit::LoadThemeIcon(int n, std::string_view name, const std::string& fallback_file) {
    return images_.Adopt(n, ThemeIconPicture(name)) || images_.Load(n, fallback_file);
}

bool QtToolkit::ImageExists(int n) const {
    return images_.Exists(n);
}

int QtToolkit::ImageWidth(int n) const {
    return images_.Width(n);
}

int QtToolkit::ImageHeight(int n) const {
    return images_.Height(n);
}

void QtToolkit::FreeImage(int n) {
    images_.Free(n);
}

void QtToolkit::DrawImageScaled(int dst, int src, Rect into) {
    images_.DrawScaled(dst, src, into);
}

std::uint32_t QtToolkit::ImagePixel(int n, int x, int y) const {
    return images_.Pixel(n, x, y);
}

void QtToolkit::SetImagePixel(int n, int x, int y, std::uint32_t argb) {
    images_.SetPixel(n, x, y, argb);
}

bool QtToolkit::LoadFont(int n, std::string_view family, int size, bool bold) {
    const QString name = QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
    QFont font = QFontDatabase::hasFamily(name)
                     ? QFont(name)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Sizes are given in the application's points, which are Qt's device-independent pixels:
    // taken as typographic points they would come out a third larger and overflow the layouts.
    if (size > 0) font.setPixelSize(size);
    font.setBold(bold);
    fonts_[n] = font;
    return true;
}

bool QtToolkit::FontExists(int n) const {
    return fonts_.contains(n);
}

void QtToolkit::FreeFont(int n) {
    fonts_.erase(n);
}

std::optional<QFont> QtToolkit::NativeFont(int n) const {
    auto it = fonts_.find(n);
    if (it == fonts_.end()) return std::nullopt;
    return it->second;
}

// ---- Screens and the mouse ------------------------------------------------------------------

int QtToolkit::ScreenCount() {
    return static_cast<int>(OrderedScreens().size());
}

Rect QtToolkit::ScreenRect(int i) {
    const std::vector<QScreen*> screens = OrderedScreens();
    if (i < 0 || static_cast<std::size_t>(i) >= screens.size()) return Rect{};
    const QRect geometry = screens[static_cast<std::size_t>(i)]->geometry();
    const QPoint origin = Origin();
    return Rect{geometry.x() - origin.x(), geometry.y() - origin.y(), geometry.width(),
                geometry.height()};
}

Point QtToolkit::MousePosition() {
    const QPoint p = QCursor::pos() - Origin();
    return Point{p.x(), p.y()};
}

// ---- Services -------------------------------------------------------------------------------

bool QtToolkit::OpenUrl(std::string_view url) {
    const QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                       QUrl::StrictMode);
    if (!address.isValid() || address.isEmpty()) return false;
    return QDesktopServices::openUrl(address);
}

void QtToolkit::BringApplicationToFront() {
    for (const auto& [n, window] : windows_) {
        // The can stays in its place among the user's windows; a box raises itself.
        if (window->isVisible() && !window->IsCan()) {
            window->raise();
            window->activateWindow();
        }
    }
}

void QtToolkit::BecomeAccessoryApplication() {
    QApplication::setQuitOnLastWindowClosed(false);
}

SystemVersion QtToolkit::QuerySystemVersion() {
    // The Qt the program runs with, which may be newer than the one it was built with.
    SystemVersion version;
    (void)std::sscanf(qVersion(), "%d.%d.%d", &version.major, &version.minor, &version.patch);
    return version;
}

void QtToolkit::ObserveSleepAndWake(int will_sleep, int did_wake) {
    sleep_watch_ = std::make_unique<SleepWatch>([this, will_sleep, did_wake](bool sleeping) {
        PostEvent(sleeping ? will_sleep : did_wake);
    });
}

AppearanceWatch& QtToolkit::Appearance() {
    if (!appearance_) appearance_ = std::make_unique<AppearanceWatch>();
    return *appearance_;
}

void QtToolkit::ObserveAppearance(int changed) {
    Appearance().OnChange([this, changed] { PostEvent(changed); });
}

bool QtToolkit::IsDarkMode() {
    return Appearance().dark();
}

void QtToolkit::ShowStatusItem(int menu) {
    status_item_shown_ = true;
    status_menu_ = NativeMenu(menu);
    if (status_item_) {
        status_item_->setContextMenu(status_menu_);
        status_item_->show();
        return;
    }
    MakeStatusItemIfDue();
}

void QtToolkit::MakeStatusItemIfDue() {
    if (!status_item_shown_ || status_item_ || !status_area_->Present()) return;
    status_item_ = std::make_unique<QSystemTrayIcon>(
        ThemeIconOr(QStringLiteral("user-trash-symbolic"),
                    QStringLiteral(":/kelvary/icons/user-trash-symbolic.svg")));
    // Some trays never send a left click anywhere but to the item: it opens the same menu.
    QObject::connect(status_item_.get(), &QSystemTrayIcon::activated, context_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && status_menu_) {
                             status_menu_->popup(QCursor::pos());
                         }
                     });
    status_item_->setToolTip(status_tooltip_);
    status_item_->setContextMenu(status_menu_);
    status_item_->show();
}

void QtToolkit::SetStatusItemTooltip(std::string_view text) {
    status_tooltip_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (status_item_) status_item_->setToolTip(status_tooltip_);
}

void QtToolkit::RemoveStatusItem() {
    status_item_shown_ = false;
    status_tooltip_.clear();
    status_menu_ = nullptr;
    if (!status_item_) return;
    status_item_->hide();
    status_item_->setContextMenu(nullptr);
    status_item_.reset();
}

bool QtToolkit::StatusAreaPresent() {
    return status_area_->Present();
}

Result<ProcessHandle> QtToolkit::RunProgram(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::string& folder, bool read_output) {
    return StartProcess(program, args, folder, read_output);
}

Status QtToolkit::RunDetached(const std::string& program, const std::vector<std::string>& args) {
    return StartDetached(program, args);
}

bool QtToolkit::StartHttpGet(const std::string& url, const HttpLimits& limits, HttpDone done) {
    return http_.Start(url, limits, std::move(done));
}

bool QtToolkit::StartBackgroundWork(BackgroundWork::Work work, std::function<void()> done) {
    return work_.Start(std::move(work), std::move(done));
}

void QtToolkit::EndProgram() {
    http_.Cancel();
    work_.Stop();
    RemoveStatusItem();
    while (!windows_.empty()) CloseWindow(windows_.begin()->first);
    controls_.clear();
    building_menu_ = nullptr;
    building_submenus_.clear();
    menus_.clear();
    images_.Clear();
    fonts_.clear();
    default_font_.reset();
    timers_.clear();
    held_ticks_.clear();
    for (auto& [number, slot] : run_loop_timers_) {
        slot.timer->stop();
        slot.tick = nullptr;
        slot.held = false;
    }
    appearance_.reset();
    StopWatchingFolders();
    queue_.clear();
}

// ---- Sounds
// --------------------------------------------------------------------------------------

namespace {

// Without the sound module nothing is heard; its loader has said why on standard error.
class NoEventSounds final : public EventSoundOutput {
public:
    void Play(std::string_view, const std::string&) override {}
    int Playing() const override { return 0; }
    int Started() const override { return 0; }
};

const SoundModule* LoadSoundModule() {
    const Result<const SoundModule*> module =
        ModuleTable<SoundModule>(kSoundModuleFile, kSoundModuleEntry);
    return module.ok() ? module.value() : nullptr;
}

}  // namespace

EventSoundOutput& QtToolkit::EventSounds() {
    if (!event_sounds_) {
        const SoundModule* module = LoadSoundModule();
        if (module != nullptr) event_sounds_ = module->event_sounds();
        if (!event_sounds_) event_sounds_ = std::make_unique<NoEventSounds>();
    }
    return *event_sounds_;
}

void QtToolkit::PlayEventSound(std::string_view event_id, const std::string& fallback_file) {
    EventSounds().Play(event_id, fallback_file);
}

bool QtToolkit::LoadSound(int n, const std::string& path) {
    sounds_.erase(n);
    const SoundModule* module = LoadSoundModule();
    std::unique_ptr<FileSoundOutput> sound = module ? module->file_sound(path) : nullptr;
    if (!sound) return false;
    sounds_[n] = std::move(sound);
    return true;
}

void QtToolkit::PlaySoundFromStart(int n) {
    if (auto it = sounds_.find(n); it != sounds_.end()) {
        it->second->PlayFromStart();
    }
}

bool QtToolkit::SoundPlaying(int n) const {
    auto it = sounds_.find(n);
    return it != sounds_.end() && it->second->Playing();
}

void QtToolkit::FreeSound(int n) {
    sounds_.erase(n);
}

bool QtToolkit::SoundExists(int n) const {
    return sounds_.count(n) != 0;
}

}  // namespace kelvary

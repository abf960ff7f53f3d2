#pragma once
// A private X desktop for one system test: Xvfb on a free display, a private D-Bus session bus,
// openbox, trayer and, when asked, xcompmgr, each waited for until it is really up; a private
// HOME and XDG_RUNTIME_DIR; the programs under test started with a controlled environment that
// cannot reach the developer's own session. Everything it started is stopped by process id,
// newest first, when the session goes, also when the test failed.

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "support/temp_home.h"
#include "system/child_process.h"

struct xcb_connection_t;

namespace kelvary::testing {

using WindowId = std::uint32_t;

// Generous: the sanitizer build starts Qt programs several times slower.
inline constexpr milliseconds kUpTimeout{20000};

struct DesktopOptions {
    bool window_manager = true;
    bool tray = true;
    bool compositor = false;
    // A sound server of the session's own (pulseaudio) whose only output is a null sink,
    // kNullSink, which RecordSound records from. Without it no program of the session reaches
    // any sound server.
    bool sound = false;
    // Two screens side by side, kScreenWidth × kScreenHeight each, the second to the right of
    // the first: Xorg with the dummy video driver (Xvfb's heads would all start at the origin),
    // its one framebuffer split into two RandR monitors, which Qt takes for two screens. Without
    // it, Xvfb with one screen of that size.
    bool two_screens = false;
};

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 800;

inline constexpr char kNullSink[] = "kelvary_null";

// The configuration of a session bus (for `dbus-daemon --config-file`) listening on the socket,
// with no service folders: nothing can be activated on it, so no daemon starts behind the test's
// back and outlives it.
std::string PrivateBusConfiguration(const std::string& socket);

struct WindowInfo {
    WindowId id = 0;
    int x = 0;  // absolute, on the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    bool override_redirect = false;
};

class DesktopSession {
public:
    static Result<std::unique_ptr<DesktopSession>> Start(const DesktopOptions& options = {});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // ":N".
    const std::string& display() const { return display_; }
    const TempHome& home() const { return *home_; }
    // Mode 0700, ending with "/".
    const std::string& runtime_dir() const { return runtime_dir_; }
    // Process ids of the desktop's own programs (X server, bus, window manager, tray, compositor).
    std::vector<pid_t> DesktopPids() const;

    // The environment a program of this desktop gets: this display, the private home, runtime
    // folder, XDG folders and bus, the xcb platform of Qt, a UTF-8 locale; from the test's own
    // environment only PATH, the user's name and the sanitizers' options.
    std::vector<std::string> Environment() const;

    // Starts a program with Environment() plus extra ("NAME=value" replaces a variable). The
    // session owns it and stops it at the latest when it goes.
    Result<ChildProcess*> Launch(const std::string& name, const std::string& program,
                                 const std::vector<std::string>& args = {},
                                 const std::vector<std::string>& extra_environment = {});

    // Runs an X tool on this display to its end; a non-zero exit is a failure carrying its errors.
    Result<std::string> Tool(const std::string& program, const std::vector<std::string>& args);

    // Records what the null sink plays into a WAV file (mono, 44 100 Hz) until the recorder is
    // stopped with SIGINT (its end writes the file's header). Needs `sound`.
    Result<ChildProcess*> RecordSound(const std::string& wav_path);

    // With two_screens: the second screen goes (its monitor is removed, as when its cable is
    // pulled), or comes back as it was.
    Status UnplugSecondScreen();
    Status PlugSecondScreen();

    // Starts the XEmbed tray (trayer) and waits until it holds the tray selection: what a desktop
    // started with `tray = false` gets when the user adds a tray later.
    Status StartTray();

    // ---- Input and windows through xdotool ------------------------------------------------
    // `xdotool search` with the arguments given (e.g. {"--onlyvisible", "--name", "^Kelvary$"}).
    std::vector<WindowId> SearchWindows(const std::vector<std::string>& args);
    Status MoveMouse(int x, int y);
    Status MouseDown(int button = 1);
    Status MouseUp(int button = 1);
    Status Click(int button = 1);
    // Moves to (x, y) and clicks there.
    Status ClickAt(int x, int y, int button = 1);
    // `xdotool key`, e.g. "Return", "ctrl+alt+t".
    Status Key(const std::string& keys);
    // Presses in the middle of `from`, moves the pointer in steps, as a hand does, to the middle
    // of `to` and releases there: a real drag and drop between two programs' windows.
    Status DragAndDrop(const WindowInfo& from, const WindowInfo& to);
    // The visible windows with this exact title.
    std::vector<WindowId> WindowsTitled(const std::string& title);
    // The visible top-level window with this exact title, waiting up to kUpTimeout.
    std::optional<WindowInfo> WaitForWindow(const std::string& title);

    // ---- X facts, asked of the server directly --------------------------------------------
    WindowId RootWindow();
    std::optional<WindowId> SelectionOwner(const std::string& selection);
    // Children in stacking order, bottom first.
    std::vector<WindowId> Children(WindowId window);
    // Children, their children and so on.
    std::vector<WindowId> Descendants(WindowId window);
    std::optional<WindowInfo> Info(WindowId window);
    // The mapped, override-redirect top-level windows (menus, tooltips, drag pictures).
    std::vector<WindowInfo> OverrideRedirectWindows();
    // The tray icon of the process with this id, once it sits inside the tray's panel and shows.
    std::optional<WindowInfo> DockedTrayIcon(pid_t pid);
    // The atom of a name, made if nobody made it yet; 0 when the server cannot answer.
    std::uint32_t Atom(const std::string& name);
    // The 32-bit values of a window's property, whatever its type (CARDINAL, ATOM, WINDOW);
    // nothing when the window has no such property.
    std::optional<std::vector<std::uint32_t>> Property32(WindowId window, const std::string& name);
    // Whether a client holds the keyboard grab, as an open menu does: asked by grabbing it, and
    // letting it go at once when that succeeds.
    bool KeyboardGrabbed();

    // ---- Pictures --------------------------------------------------------------------------
    // Paints the root window in one colour (0xRRGGBB) and publishes it as the root pixmap
    // (_XROOTPMAP_ID), which is what a compositing manager paints behind the windows: a plain
    // background colour alone shows only without one (xcompmgr paints grey then).
    Status SetRootColor(std::uint32_t rgb);
    // `import -window root` (or one window), loaded as a 32-bit RGB image.
    Result<QImage> Screenshot(std::optional<WindowId> window = std::nullopt);

private:
    DesktopSession() = default;
    Status StartAll(const DesktopOptions& options);
    Result<ChildProcess*> StartXServer(bool two_screens);
    Status SplitIntoTwoScreens();
    Status StartSoundServer();
    Result<ChildProcess*> StartDesktopProgram(const std::string& name, const std::string& program,
                                              const std::vector<std::string>& args);
    Status WaitForSelection(const std::string& selection, const std::string& what);
    Status Xdotool(const std::vector<std::string>& args);
    xcb_connection_t* Connection();
    void ReportLogs();

    std::string folder_;  // logs, screenshots, bus configuration
    std::string runtime_dir_;
    std::string display_;
    std::string bus_address_;
    std::string sound_socket_;  // empty without a sound server
    std::unique_ptr<TempHome> home_;
    std::vector<std::unique_ptr<ChildProcess>> desktop_;
    std::vector<std::unique_ptr<ChildProcess>> programs_;
    xcb_connection_t* xcb_ = nullptr;
    int shot_count_ = 0;
};

}  // namespace kelvary::testing

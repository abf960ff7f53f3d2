/*
 * Builds a private X desktop in a temporary folder, runs programs on it and tears it down again.
 * Start-up order matters: each step stores what it learned (display, bus address, sound socket),
 * and Environment() hands that to every process started afterwards. Input, searches and
 * screenshots go through command-line tools run to their end, while window properties and geometry
 * are read over one xcb connection opened on first use. Desktop programs and launched programs are
 * kept in two lists, so that the destructor can stop the launched ones while their desktop still
 * stands.
 */
#include "system/desktop_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/private_trash.h"

namespace kelvary::testing {

namespace {

namespace fs = std::filesystem;

// A screen of kScreenWidth × kScreenHeight, one of the two of a two-screen desktop.
const std::string kScreenSize = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
// Plugging and unplugging must use the same name, or the monitor would not be found again.
const std::string kSecondMonitor = "kelvary-second";

// One output of the dummy driver, with a framebuffer two screens wide; xrandr splits it later.
std::string DummyXorgConfiguration() {
    // The framebuffer is twice as wide as the mode: 1280 x 800 screens need 2560 x 800. The
    // modeline's timings are fixed for 1280 x 800, while its name comes from kScreenSize, so a
    // change of the screen constants needs new timings too.
    const std::string width = std::to_string(2 * kScreenWidth);
    const std::string height = std::to_string(kScreenHeight);
    return "Section \"ServerFlags\"\n"
           "    Option \"AutoAddDevices\" \"false\"\n"
           "    Option \"AutoEnableDevices\" \"false\"\n"
           "    Option \"DontVTSwitch\" \"true\"\n"
           "EndSection\n"
           "Section \"Device\"\n"
           "    Identifier \"dummy\"\n"
           "    Driver \"dummy\"\n"
           "    VideoRam 65536\n"
           "EndSection\n"
           "Section \"Monitor\"\n"
           "    Identifier \"monitor\"\n"
           "    HorizSync 5.0-1000.0\n"
           "    VertRefresh 5.0-200.0\n"
           "    Modeline \"" +
           kScreenSize +
           "\" 83.50 1280 1352 1480 1680 800 803 809 831 -hsync +vsync\n"
           "EndSection\n"
           "Section \"Screen\"\n"
           "    Identifier \"screen\"\n"
           "    Device \"dummy\"\n"
           "    Monitor \"monitor\"\n"
           "    DefaultDepth 24\n"
           "    SubSection \"Display\"\n"
           "        Depth 24\n"
           "        Modes \"" +
           kScreenSize +
           "\"\n"
           "        Virtual " +
           width + " " + height +
           "\n"
           "    EndSubSection\n"
           "EndSection\n";
}

// A RandR monitor's geometry as xrandr takes it: width/mm x height/mm + x + y.
std::string MonitorGeometry(int x) {
    // For a screen of 1280 x 800 and x = 1280 this gives 1280/338x800/211+1280+0, about 96 dots
    // per inch.
    return std::to_string(kScreenWidth) + "/338x" + std::to_string(kScreenHeight) + "/211+" +
           std::to_string(x) + "+0";
}

// A variable that is set but empty is returned as empty; the fallback is for an unset one.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : fallback;
}

// Keeps the end, where the last messages stand. A text of exactly n bytes stays whole; a longer
// one becomes three dots and its last n bytes.
std::string Tail(const std::string& text, std::size_t n) {
    return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

// Expects one number per line, as xdotool search prints them. Blank lines are skipped, but
// std::stoul throws on a line that does not begin with a number.
std::vector<WindowId> ParseWindowIds(const std::string& text) {
    std::vector<WindowId> ids;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        ids.push_back(static_cast<WindowId>(std::stoul(line)));
    }
    return ids;
}

}  // namespace

// Every client admitted may own any name, send to anyone and listen in on other traffic. EXTERNAL
// identifies a client by its user id. The socket path goes into the XML as it is, so it must not
// contain characters such as & or <.
std::string PrivateBusConfiguration(const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// On failure the logs are printed here, while the session still exists: a failed start does not by
// itself mark the test as failed, so the destructor might print nothing and delete the folder.
Result<std::unique_ptr<DesktopSession>> DesktopSession::Start(const DesktopOptions& options) {
    std::unique_ptr<DesktopSession> session(new DesktopSession());
    Status started = session->StartAll(options);
    if (!started.ok()) {
        session->ReportLogs();
        return Failure{started.reason()};
    }
    return session;
}

// Returns at the first step that fails. Whatever was started by then is already in desktop_, so
// the destructor stops it.
Status DesktopSession::StartAll(const DesktopOptions& options) {
    // mkdtemp replaces the six X's inside this string, which afterwards holds the real name.
    // folder_ is set only once that has worked, so the destructor has nothing to delete if it did
    // not.
    std::string pattern = (fs::temp_directory_path() / "kelvary-desktop-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return Failure{"cannot create the session folder"};
    folder_ = pattern + "/";
    runtime_dir_ = folder_ + "run/";
    // Mode 0700 because a runtime folder must be open to its owner alone; programs check this.
    if (mkdir(runtime_dir_.c_str(), 0700) != 0) return Failure{"cannot create " + runtime_dir_};
    // Must exist before the first program starts, since Environment() reads its path.
    home_ = std::make_unique<TempHome>();

    auto server = StartXServer(options.two_screens);
    if (!server.ok()) return Failure{server.reason()};
    // The first non-empty line is the display number: 99 becomes :99. Only from then on does
    // Environment() include DISPLAY.
    const auto number =
        server.value()->WaitForLine([](const std::string& l) { return !l.empty(); }, kUpTimeout);
    if (!number) return Failure{"the X server did not report a display"};
    display_ = ":" + *number;
    // Shows that an ordinary client with the session's environment can connect, before anything
    // else relies on the display.
    if (!WaitUntil(kUpTimeout, [&] { return Tool("xdpyinfo", {}).ok(); })) {
        return Failure{"xdpyinfo cannot reach " + display_};
    }
    // The first use of Connection(), which keeps a failed connection as well as a good one. That
    // is why it comes after the server has answered xdpyinfo.
    if (xcb_connection_has_error(Connection())) return Failure{"cannot connect to " + display_};
    // Done before the window manager and the tray start, so that they find both screens from the
    // beginning.
    if (options.two_screens) {
        Status split = SplitIntoTwoScreens();
        if (!split.ok()) return split;
    }

    const std::string socket = runtime_dir_ + "bus";
    const std::string bus_conf = folder_ + "bus.conf";
    // The stream closes at the end of the statement, so the daemon finds a complete file.
    std::ofstream(bus_conf) << PrivateBusConfiguration(socket);
    // With --nofork the daemon stays the process that was started, so stopping the child stops the
    // bus. The address is read from its standard output below.
    auto bus = StartDesktopProgram("dbus-daemon", "dbus-daemon",
                                   {"--config-file=" + bus_conf, "--nofork", "--print-address"});
    if (!bus.ok()) return Failure{bus.reason()};
    const auto address =
        bus.value()->WaitForLine([](const std::string& l) { return !l.empty(); }, kUpTimeout);
    if (!address) return Failure{"dbus-daemon did not report its address"};
    // Stored before the remaining programs start, which thereby get the private bus in their
    // environment.
    bus_address_ = *address;

    if (options.sound) {
        Status up = StartSoundServer();
        if (!up.ok()) return up;
    }
    if (options.window_manager) {
        auto wm = StartDesktopProgram("openbox", "openbox", {"--sm-disable"});
        if (!wm.ok()) return Failure{wm.reason()};
        // xprop can succeed while reporting that the property is missing, so its text is checked
        // as well. The window id appears once openbox has announced itself on the root window.
        const bool up = WaitUntil(kUpTimeout, [&] {
            auto root = Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return root.ok() && root->find("window id") != std::string::npos;
        });
        if (!up) return Failure{"openbox did not take over the root window"};
    }
    if (options.tray) {
        Status up = StartTray();
        if (!up.ok()) return up;
    }
    if (options.compositor) {
        auto cm = StartDesktopProgram("xcompmgr", "xcompmgr", {});
        if (!cm.ok()) return Failure{cm.reason()};
        // A compositing manager for screen 0 announces itself by owning this selection.
        Status up = WaitForSelection("_NET_WM_CM_S0", "xcompmgr");
        if (!up.ok()) return up;
    }
    return {};
}

// -displayfd: the server picks a free display itself and writes its number once it listens.
Result<ChildProcess*> DesktopSession::StartXServer(bool two_screens) {
    // Descriptor 1 is standard output, where StartAll waits for the number. Without -noreset the
    // server would reset when its last client leaves, which could be the first xdpyinfo. The depth
    // of 24 is what SetRootColor needs.
    if (!two_screens) {
        return StartDesktopProgram("Xvfb", "Xvfb",
                                   {"-displayfd", "1", "-screen", "0", kScreenSize + "x24",
                                    "-nolisten", "tcp", "-noreset"});
    }
    // Xorg reads its configuration and writes its log here, not in /etc and /var/log; it takes
    // no virtual terminal and no input device (xdotool's come through XTEST all the same).
    const std::string config = folder_ + "xorg.conf";
    const std::string config_dir = folder_ + "xorg.conf.d";
    std::ofstream(config) << DummyXorgConfiguration();
    // Stays empty: its purpose is to be read in place of the machine's own configuration folder.
    fs::create_directories(config_dir);
    return StartDesktopProgram(
        "Xorg", "Xorg",
        {"-displayfd", "1", "-config", config, "-configdir", config_dir, "-logfile",
         folder_ + "Xorg.log", "-novtswitch", "-sharevts", "-nolisten", "tcp", "-noreset"});
}

// The first monitor keeps the output (so it stays the primary screen), the second covers the
// right half of the framebuffer on no output at all.
Status DesktopSession::SplitIntoTwoScreens() {
    // The framebuffer is widened after the mode is set, because xrandr chooses a framebuffer size
    // itself when it sets a mode without --fb. The monitor comes last, when its output is in
    // place.
    const std::string fb = std::to_string(2 * kScreenWidth) + "x" + std::to_string(kScreenHeight);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--output", "DUMMY0", "--mode", kScreenSize, "--pos", "0x0",
                                   "--primary"},
          std::vector<std::string>{"--fb", fb},
          std::vector<std::string>{"--setmonitor", "kelvary-first", MonitorGeometry(0),
                                   "DUMMY0"}}) {
        auto done = Tool("xrandr", args);
        if (!done.ok()) return Failure{"xrandr: " + done.reason()};
    }
    return PlugSecondScreen();
}

// Removes only the monitor; the framebuffer keeps its double width. PlugSecondScreen can therefore
// bring the screen back with a single call.
Status DesktopSession::UnplugSecondScreen() {
    auto done = Tool("xrandr", {"--delmonitor", kSecondMonitor});
    if (!done.ok()) return Failure{"xrandr: " + done.reason()};
    return {};
}

// An x of kScreenWidth places it directly to the right of the first screen, and none ties it to no
// output.
Status DesktopSession::PlugSecondScreen() {
    auto done =
        Tool("xrandr", {"--setmonitor", kSecondMonitor, MonitorGeometry(kScreenWidth), "none"});
    if (!done.ok()) return Failure{"xrandr: " + done.reason()};
    return {};
}

Status DesktopSession::StartSoundServer() {
    const std::string socket = runtime_dir_ + "pulse.sock";
    // -n skips the default start-up script, so the server has just the two modules named here: a
    // sink that plays nowhere, and the private socket. It stays in the foreground and does not
    // exit when idle.
    auto server = StartDesktopProgram(
        "pulseaudio", "pulseaudio",
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
         "--log-level=error", "-L", std::string("module-null-sink sink_name=") + kNullSink, "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    if (!server.ok()) return Failure{server.reason()};
    if (!WaitUntil(kUpTimeout, [&] { return fs::exists(socket); })) {
        return Failure{"pulseaudio did not open " + socket};
    }
    // Set only when the socket is there. Until then Environment() names a socket that does not
    // exist, and programs started earlier keep that one.
    sound_socket_ = socket;
    return {};
}

// Drags from the centre of one window to the centre of the other with button 1, using positions as
// they were when the two WindowInfos were taken.
Status DesktopSession::DragAndDrop(const WindowInfo& from, const WindowInfo& to) {
    const int x0 = from.x + from.width / 2;
    const int y0 = from.y + from.height / 2;
    const int x1 = to.x + to.width / 2;
    const int y1 = to.y + to.height / 2;
    if (Status moved = MoveMouse(x0, y0); !moved.ok()) return moved;
    // Gives the window under the pointer time to notice it before the button goes down.
    std::this_thread::sleep_for(milliseconds{100});
    if (Status pressed = MouseDown(1); !pressed.ok()) return pressed;
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        std::this_thread::sleep_for(milliseconds{60});
        // Multiplying before dividing keeps the steps even and makes the last one exact: from 100
        // to 340 the first step is 120 and the twelfth 340. All twelve take at least 720 ms.
        Status moved = MoveMouse(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
        if (!moved.ok()) return moved;
    }
    // A drop is agreed between source and target by messages, so the target gets time to answer
    // the last movement before the release.
    std::this_thread::sleep_for(milliseconds{200});
    return MouseUp(1);
}

std::vector<WindowId> DesktopSession::WindowsTitled(const std::string& title) {
    // xdotool takes a regular expression: the title's own characters stand for themselves.
    std::string pattern = "^";
    for (const char c : title) {
        // A title such as a.b (1) becomes ^a\.b \(1\)$, so the dot matches only a dot, and the
        // anchors rule out longer titles.
        if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) {
            pattern.push_back('\\');
        }
        pattern.push_back(c);
    }
    return SearchWindows({"--onlyvisible", "--name", pattern + "$"});
}

// Answers the first visible window with exactly this title, or nothing after kUpTimeout.
std::optional<WindowInfo> DesktopSession::WaitForWindow(const std::string& title) {
    std::optional<WindowInfo> found;
    (void)WaitUntil(kUpTimeout, [&] {
        for (WindowId w : WindowsTitled(title)) {
            // A window can vanish between the search and the query. Info then yields nothing, and
            // the next window or the next poll is tried.
            if ((found = Info(w))) return true;
        }
        return false;
    });
    return found;
}

// Needs a session started with sound. It records what is played into the null sink, as mono at
// 44100 Hz, until the caller stops the process or the session ends.
Result<ChildProcess*> DesktopSession::RecordSound(const std::string& wav_path) {
    if (sound_socket_.empty()) return Failure{"the session has no sound server"};
    // A short latency, or parec holds two seconds back and drops them when it ends.
    return Launch("parec", "parec",
                  {"--latency-msec=20", "-d", std::string(kNullSink) + ".monitor",
                   "--file-format=wav", "--channels=1", "--rate=44100", wav_path});
}

// Waits until the tray owns the selection, since an icon cannot dock before that.
Status DesktopSession::StartTray() {
    auto tray = StartDesktopProgram("trayer", "trayer",
                                    {"--edge", "top", "--align", "right", "--widthtype", "request",
                                     "--height", "32", "--SetDockType", "true"});
    if (!tray.ok()) return Failure{tray.reason()};
    return WaitForSelection("_NET_SYSTEM_TRAY_S0", "trayer");
}

// Owning the selection is the sign that a program is ready; that its process runs is not enough.
Status DesktopSession::WaitForSelection(const std::string& selection, const std::string& what) {
    if (WaitUntil(kUpTimeout, [&] { return SelectionOwner(selection).has_value(); })) return {};
    return Failure{what + " did not take the " + selection + " selection"};
}

// The environment is built anew for each call and holds what the session knows by then. The order
// of desktop_ is the order of starting, which the destructor relies on. The session keeps
// ownership; the pointer returned stays valid as the list grows, because the list holds pointers
// and not the objects themselves.
Result<ChildProcess*> DesktopSession::StartDesktopProgram(const std::string& name,
                                                          const std::string& program,
                                                          const std::vector<std::string>& args) {
    auto child = ChildProcess::Start(name, program, args, Environment(), folder_ + name + ".log");
    if (!child.ok()) return Failure{child.reason()};
    desktop_.push_back(std::move(child.value()));
    return desktop_.back().get();
}

DesktopSession::~DesktopSession() {
    // Read once, so that printing the logs and keeping the folder go by the same answer.
    const bool failed = ::testing::Test::HasFailure();
    if (failed) ReportLogs();
    // The programs under test go first, then the desktop newest first, the X server last.
    for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) (void)(*it)->Stop();
    programs_.clear();
    // Closed while the X server still runs, as the server is the first entry in desktop_ and so
    // the last to be stopped. With Xvfb, dbus-daemon and openbox started in that order, openbox
    // goes first.
    if (xcb_ != nullptr) xcb_disconnect(xcb_);
    for (auto it = desktop_.rbegin(); it != desktop_.rend(); ++it) (void)(*it)->Stop();
    desktop_.clear();
    std::error_code ec;
    if (failed) {
        std::cerr << "desktop session folder kept for inspection: " << folder_ << "\n";
    } else if (!folder_.empty()) {
        // The error code overload is used so that a file that cannot be deleted does not throw out
        // of the destructor. An empty folder_ means that no folder was made.
        fs::remove_all(folder_, ec);
    }
}

// Prints the desktop's programs first, then the launched ones, with at most the last 6000 bytes of
// each stream.
void DesktopSession::ReportLogs() {
    std::cerr << "---- desktop session " << display_ << " (" << folder_ << ")\n";
    for (const auto* list : {&desktop_, &programs_}) {
        for (const auto& p : *list) {
            const std::string log = p->Log();
            std::cerr << "-- " << p->name() << " (pid " << p->pid() << ") standard error:\n"
                      << Tail(log, 6000) << "\n";
            std::string out;
            // Lines() first reads what is still waiting, so output that no test asked for appears
            // too.
            for (const std::string& line : p->Lines()) out += line + "\n";
            if (!out.empty()) std::cerr << "-- " << p->name() << " output:\n" << Tail(out, 6000);
        }
    }
}

// In order of starting, the X server first. Programs started through Launch are not among them.
std::vector<pid_t> DesktopSession::DesktopPids() const {
    std::vector<pid_t> pids;
    for (const auto& p : desktop_) pids.push_back(p->pid());
    return pids;
}

// Starts from an empty list, so a variable of the user's own session gets in only if it is named
// here. That keeps the user's display, bus and settings folders away from the programs under test.
std::vector<std::string> DesktopSession::Environment() const {
    const std::string home = home_->path();
    std::vector<std::string> env = {
        "PATH=" + EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin"),
        "HOME=" + home,
        "USER=" + EnvOr("USER", "user"),
        "LOGNAME=" + EnvOr("LOGNAME", EnvOr("USER", "user")),
        "LANG=C.UTF-8",
        "XDG_RUNTIME_DIR=" + runtime_dir_,
        "XDG_CONFIG_HOME=" + home + ".config",
        "XDG_DATA_HOME=" + home + ".local/share",
        "XDG_CACHE_HOME=" + home + ".cache",
        "XDG_STATE_HOME=" + home + ".local/state",
        "QT_QPA_PLATFORM=xcb",
    };
    // The program's Trash is the private home's alone, and the machine's volumes are forbidden.
    for (std::string& variable : PrivateTrashVariables(*home_)) env.push_back(std::move(variable));
    // Left out until they are known: the X server starts with neither, and the bus daemon without
    // a bus address.
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    if (!bus_address_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    // The server's own folders are private too, and a session without one points every client
    // at a socket that does not exist rather than letting it look for the user's server.
    env.push_back("PULSE_RUNTIME_PATH=" + runtime_dir_ + "pulse");
    env.push_back("PULSE_STATE_PATH=" + folder_ + "pulse-state");
    env.push_back("PULSE_SERVER=unix:" +
                  (sound_socket_.empty() ? runtime_dir_ + "no-sound-server" : sound_socket_));
    // Sanitizer settings are passed on only when they are set, so that a program built with
    // sanitizers behaves as the test run asks.
    for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    }
    if (const char* v = std::getenv("ASAN_OPTIONS")) {
        // Qt's xcb platform loads libxkbcommon-x11, which gives strndup names that are not
        // terminated (legal: strndup stops at the length); strict string checks would stop
        // every Qt program at its first connection. The last value of a flag wins.
        env.push_back(std::string("ASAN_OPTIONS=") + v + ":strict_string_checks=0");
    }
    return env;
}

Result<ChildProcess*> DesktopSession::Launch(const std::string& name, const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& extra_environment) {
    std::vector<std::string> env = Environment();
    for (const std::string& extra : extra_environment) {
        // The key includes the equals sign, so QT_QPA_PLATFORM= replaces that variable but leaves
        // one with a longer name alone. An entry must contain an equals sign: without it the key
        // would be empty and match every variable.
        const std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
        env.push_back(extra);
    }
    // The number keeps the logs of a restarted program apart: kelvary.0.log, then kelvary.1.log if
    // nothing else was launched between them.
    const std::string log = folder_ + name + "." + std::to_string(programs_.size()) + ".log";
    auto child = ChildProcess::Start(name, program, args, env, log);
    if (!child.ok()) return Failure{child.reason()};
    programs_.push_back(std::move(child.value()));
    // The session stays the owner. The pointer remains good after the process has ended, until the
    // session itself goes.
    return programs_.back().get();
}

// Blocks until the program ends. A program that cannot be run and one that exits with another code
// than 0 both come back as a failure, the latter with its standard error in the reason.
Result<std::string> DesktopSession::Tool(const std::string& program,
                                         const std::vector<std::string>& args) {
    auto run = RunTool(program, args, Environment(), folder_);
    if (!run.ok()) return Failure{run.reason()};
    if (run->exit_code != 0) {
        return Failure{program + " exited with " + std::to_string(run->exit_code) + ": " +
                       run->errors};
    }
    return run->output;
}

std::vector<WindowId> DesktopSession::SearchWindows(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"search"};
    all.insert(all.end(), args.begin(), args.end());
    // xdotool exits 1 when nothing matches: that is an empty answer, not a failure.
    auto run = RunTool("xdotool", all, Environment(), folder_);
    // A search that could not be run also gives an empty list, so callers that poll simply ask
    // again.
    if (!run.ok()) return {};
    return ParseWindowIds(run->output);
}

Status DesktopSession::Xdotool(const std::vector<std::string>& args) {
    auto run = Tool("xdotool", args);
    if (!run.ok()) return Failure{run.reason()};
    return {};
}

Status DesktopSession::MoveMouse(int x, int y) {
    return Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}
// The button stays down in the X server after xdotool has ended, until MouseUp. That makes a drag
// out of separate calls possible.
Status DesktopSession::MouseDown(int button) {
    return Xdotool({"mousedown", std::to_string(button)});
}
Status DesktopSession::MouseUp(int button) {
    return Xdotool({"mouseup", std::to_string(button)});
}
// Clicks wherever the pointer is at the moment.
Status DesktopSession::Click(int button) {
    return Xdotool({"click", std::to_string(button)});
}
// Moves and clicks in one xdotool run, so no other call can move the pointer in between.
Status DesktopSession::ClickAt(int x, int y, int button) {
    return Xdotool(
        {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}
// Takes xdotool's key names joined by plus signs, such as shift+super+d.
Status DesktopSession::Key(const std::string& keys) {
    return Xdotool({"key", keys});
}

// Opened on first use and kept, even if it failed. xcb_connect does not return null, so callers
// test the connection with xcb_connection_has_error. display_ must be set before the first call.
xcb_connection_t* DesktopSession::Connection() {
    if (xcb_ == nullptr) {
        xcb_ = xcb_connect(display_.c_str(), nullptr);
    }
    return xcb_;
}

WindowId DesktopSession::RootWindow() {
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c)) return 0;
    // The root of the first screen; the second monitor lies on this same root window.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::uint32_t DesktopSession::Atom(const std::string& name) {
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c)) return XCB_ATOM_NONE;
    // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE here
    // means that the request failed. The reply is allocated by xcb and has to be freed.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// No value means that the property is missing, is not made of 32-bit items or could not be read.
// An empty list means that it exists and holds nothing.
std::optional<std::vector<std::uint32_t>> DesktopSession::Property32(WindowId window,
                                                                     const std::string& name) {
    const std::uint32_t property = Atom(name);
    xcb_connection_t* c = Connection();
    if (property == XCB_ATOM_NONE || xcb_connection_has_error(c)) return std::nullopt;
    // The limit of 1024 counts 32-bit units, so at most 4096 bytes are read and a longer property
    // is cut there.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (reply == nullptr) return std::nullopt;
    std::optional<std::vector<std::uint32_t>> values;
    if (reply->type != XCB_ATOM_NONE && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes, so 12 bytes make 3 values. They are copied before the reply that
        // holds them is freed.
        values.emplace(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

std::optional<WindowId> DesktopSession::SelectionOwner(const std::string& selection) {
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c)) return std::nullopt;
    const std::uint32_t atom = Atom(selection);
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
    if (owner == nullptr) return std::nullopt;
    const WindowId id = owner->owner;
    std::free(owner);
    // The server answers with XCB_NONE when nobody owns the selection. Turning that into no value
    // lets WaitForSelection test has_value() alone.
    if (id == XCB_NONE) return std::nullopt;
    return id;
}

// Direct children only, from the bottom of the stack to the top. A window that no longer exists
// has none.
std::vector<WindowId> DesktopSession::Children(WindowId window) {
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c)) return {};
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (tree == nullptr) return {};
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    std::vector<WindowId> out(kids, kids + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

std::vector<WindowId> DesktopSession::Descendants(WindowId window) {
    std::vector<WindowId> out = Children(window);
    // The list grows while it is walked, so the loop uses an index and reads the size anew each
    // time. With children A and B, and C inside A, it becomes A, B, C and then C is asked as well.
    // The window given is not included.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::vector<WindowId> more = Children(out[i]);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// Needs three answers from the server. The window may be destroyed between them, and if one is
// missing there is no result at all.
std::optional<WindowInfo> DesktopSession::Info(WindowId window) {
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c)) return std::nullopt;
    auto* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    // The geometry's own position is relative to the parent, which may be a window manager's
    // frame. A window at 1,20 inside a frame at 300,200 is therefore translated to 301,220 on the
    // root.
    auto* origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, RootWindow(), 0, 0), nullptr);
    std::optional<WindowInfo> info;
    if (attributes != nullptr && geometry != nullptr && origin != nullptr) {
        info = WindowInfo{window,
                          origin->dst_x,
                          origin->dst_y,
                          geometry->width,
                          geometry->height,
                          attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                          attributes->override_redirect != 0};
    }
    // Freeing a null reply does nothing, so these need no checks.
    std::free(attributes);
    std::free(geometry);
    std::free(origin);
    return info;
}

// A docked icon sits inside the tray's window, which belongs to another process. So the windows of
// this process are looked up by pid and matched against everything below the tray.
std::optional<WindowInfo> DesktopSession::DockedTrayIcon(pid_t pid) {
    const std::vector<WindowId> mine = SearchWindows({"--pid", std::to_string(pid)});
    for (WindowId tray : SearchWindows({"--onlyvisible", "--class", "trayer"})) {
        for (WindowId w : Descendants(tray)) {
            if (std::find(mine.begin(), mine.end(), w) == mine.end()) continue;
            const auto info = Info(w);
            // The size limit passes over tiny helper windows.
            if (info && info->viewable && info->width >= 8 && info->height >= 8) return info;
        }
    }
    return std::nullopt;
}

// Looks only at the root's direct children: a window manager leaves override-redirect windows
// there and does not put them in frames.
std::vector<WindowInfo> DesktopSession::OverrideRedirectWindows() {
    std::vector<WindowInfo> out;
    for (WindowId w : Children(RootWindow())) {
        const auto info = Info(w);
        if (info && info->viewable && info->override_redirect) out.push_back(*info);
    }
    return out;
}

// Finds out by trying to grab the keyboard itself; the server refuses when another client holds
// it.
bool DesktopSession::KeyboardGrabbed() {
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c)) return false;
    auto* reply =
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, RootWindow(), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    if (reply == nullptr) return false;
    const std::uint8_t status = reply->status;
    std::free(reply);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        // A grab that succeeded is given back at once. The flush is needed because the request
        // would otherwise wait in xcb's buffer and the keyboard would stay taken.
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        (void)xcb_flush(c);
    }
    // Any other refusal counts as not grabbed.
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

Status DesktopSession::SetRootColor(std::uint32_t rgb) {
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c)) return Failure{"no connection to " + display_};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // At this depth the colour is used directly as the pixel value, without asking for a colour
    // map entry.
    if (screen->root_depth != 24) return Failure{"the root window is not 24 bits deep"};
    const xcb_window_t root = screen->root;

    // The pixmap lives as long as this connection, that is as long as the session.
    const xcb_pixmap_t tile = xcb_generate_id(c);
    // A small tile is enough, since the server repeats a background pixmap over the whole window.
    xcb_create_pixmap(c, screen->root_depth, tile, root, 8, 8);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t foreground = rgb & 0xFFFFFF;
    xcb_create_gc(c, gc, tile, XCB_GC_FOREGROUND, &foreground);
    const xcb_rectangle_t all{0, 0, 8, 8};
    xcb_poly_fill_rectangle(c, tile, gc, 1, &all);
    xcb_free_gc(c, gc);

    // The new background shows only where the window is painted again. Clearing with a width and
    // height of 0 repaints the whole root.
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &tile);
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    // The property tells other programs, such as a compositing manager, which pixmap is the
    // background.
    const std::uint32_t atom = Atom("_XROOTPMAP_ID");
    if (atom == XCB_ATOM_NONE) return Failure{"cannot intern _XROOTPMAP_ID"};
    const auto cookie = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, atom,
                                                    XCB_ATOM_PIXMAP, 32, 1, &tile);
    // Waits for the server's answer, so the earlier requests have been carried out too when this
    // returns. The error is allocated by xcb, so its code is read before it is freed.
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        const int code = error->error_code;
        std::free(error);
        return Failure{"setting the root pixmap failed with X error " + std::to_string(code)};
    }
    return {};
}

Result<QImage> DesktopSession::Screenshot(std::optional<WindowId> window) {
    // A rising number gives each shot its own file, so none is overwritten and all are there if
    // the folder is kept.
    const std::string file = folder_ + "shot-" + std::to_string(++shot_count_) + ".png";
    const std::string target = window ? std::to_string(*window) : "root";
    // The png: prefix fixes the format, which the load below expects.
    auto run = Tool("import", {"-display", display_, "-window", target, "png:" + file});
    if (!run.ok()) return Failure{run.reason()};
    QImage image;
    if (!image.load(QString::fromStdString(file), "PNG")) return Failure{"cannot load " + file};
    // RGB32 has no transparency, so tests can compare colours without regard to alpha.
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace kelvary::testing

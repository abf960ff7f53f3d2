// The Qt Toolkit driven directly on a real display, for what the application does not show yet:
//
//   qt_probe [--status-item] [--can X Y] [--accept-drops] [--sleep-wake] [--appearance]
//            [--hotkey CODE:MODS]... [--shortcut-field]
//
// --status-item shows the status item with a menu of three items, 21, 22 and 23 ("Probe first",
// "Probe second", "Probe third"). --can shows a desktop can window titled "kelvary-probe-can" at
// (X, Y), styled from a generated picture of kCanSide pixels: an opaque disc of kDiscColor
// (radius kDiscRadius, centred) on fully transparent corners. --accept-drops lets that window take
// file drops. --sleep-wake observes the system's sleep and wake as the program events 66779 and
// 66780. --appearance observes the desktop's light or dark appearance as the program event 66776
// and prints "dark <0|1>" (IsDarkMode) before "ready" and after each of those events. Each
// --hotkey registers a system-wide hot key (virtual key code and modifier sum, e.g.
// 14:768 for shift-command-E) in the order given, the n-th (from 1) with id n, and prints
// "register <n> <status> <ref>"; a press then arrives as the program event 66781 with the id as
// its object and, as its type, 1 when the handler ran on the main thread. SIGUSR1 gives back
// every registration that succeeded, then the first of them once more, printing
// "unregister <ref> <status>" for each. --shortcut-field opens a window titled
// "kelvary-probe-field" holding one shortcut-capture field with the focus, prints
// "field-window <X window id>", then "field <text>" each time the field's text changes and
// "focus <0|1>" each time the field gains (1) or loses (0) the keyboard focus.
//
// It prints "ready" once everything is set up, then one line per event it receives:
//   event <kind> <window> <object> <type> <path count>
// followed, for a drop, by one "path <path>" line per path in order, with "\" written as "\\" and a
// line feed as "\n". It ends with code 0 after handing out the termination SIGTERM brings (kind
// 20), as the application does.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/qt/qt_toolkit.h"

namespace {

using kelvary::QtToolkit;

constexpr int kStatusMenu = 0;
constexpr int kCanWindow = 1;
constexpr int kCanImage = 0;
constexpr int kCanSide = 128;
constexpr int kDiscRadius = 56;
constexpr std::uint32_t kDiscColor = 0xFFD02030;
constexpr int kWillSleep = 66779;
constexpr int kDidWake = 66780;
constexpr int kAppearanceChanged = 66776;
constexpr int kHotkeyPressed = 66781;
constexpr int kFieldWindow = 2;
constexpr int kField = 4;

// SIGUSR1 reaches the event loop through this pipe.
int g_unregister_pipe[2] = {-1, -1};

void OnUnregisterSignal(int /*signal*/) {
    const char byte = 1;
    (void)!write(g_unregister_pipe[1], &byte, 1);
}

struct HotkeyRequest {
    int key_code = 0;
    unsigned modifiers = 0;
};

void RegisterHotkeys(QtToolkit& tk, const std::vector<HotkeyRequest>& requests,
                     std::vector<kelvary::HotkeyRef>* refs) {
    kelvary::HotkeySystem& hotkeys = tk.Hotkeys();
    (void)hotkeys.InstallHandler([&tk](kelvary::HotkeyId id) {
        const bool main_thread = QThread::currentThread() == qApp->thread();
        tk.PostEvent(kHotkeyPressed, kelvary::kNone, static_cast<int>(id.id), main_thread ? 1 : 0,
                     0);
    });
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto n = static_cast<std::uint32_t>(i + 1);
        kelvary::HotkeyRef ref = 0;
        const int status =
            hotkeys.Register(requests[i].key_code, requests[i].modifiers, {n, n}, &ref);
        if (status == kelvary::hotkey_status::kOk) refs->push_back(ref);
        std::printf("register %u %d %llu\n", n, status, static_cast<unsigned long long>(ref));
    }
    std::fflush(stdout);
}

void UnregisterHotkeys(QtToolkit& tk, const std::vector<kelvary::HotkeyRef>& refs) {
    std::vector<kelvary::HotkeyRef> order = refs;
    if (!refs.empty()) order.push_back(refs.front());
    for (kelvary::HotkeyRef ref : order) {
        std::printf("unregister %llu %d\n", static_cast<unsigned long long>(ref),
                    tk.Hotkeys().Unregister(ref));
    }
    std::fflush(stdout);
}

std::string Escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

void Print(const kelvary::Event& e) {
    std::printf("event %d %d %d %d %zu\n", e.kind, e.window, e.object, e.type, e.paths.size());
    for (const std::string& p : e.paths) std::printf("path %s\n", Escaped(p).c_str());
    std::fflush(stdout);
}

void PrintDark(QtToolkit& tk) {
    std::printf("dark %d\n", tk.IsDarkMode() ? 1 : 0);
    std::fflush(stdout);
}

void DrawDisc(QtToolkit& tk) {
    (void)tk.CreateImage(kCanImage, kCanSide, kCanSide);
    const int centre = kCanSide / 2;
    for (int y = 0; y < kCanSide; ++y) {
        for (int x = 0; x < kCanSide; ++x) {
            const int dx = x - centre;
            const int dy = y - centre;
            if (dx * dx + dy * dy <= kDiscRadius * kDiscRadius) {
                tk.SetImagePixel(kCanImage, x, y, kDiscColor);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool status_item = false;
    bool can = false;
    bool accept_drops = false;
    bool sleep_wake = false;
    bool appearance = false;
    bool shortcut_field = false;
    int can_x = 0;
    int can_y = 0;
    std::vector<HotkeyRequest> hotkeys;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--status-item") == 0) {
            status_item = true;
        } else if (std::strcmp(argv[i], "--can") == 0 && i + 2 < argc) {
            can = true;
            can_x = std::atoi(argv[++i]);
            can_y = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--accept-drops") == 0) {
            accept_drops = true;
        } else if (std::strcmp(argv[i], "--sleep-wake") == 0) {
            sleep_wake = true;
        } else if (std::strcmp(argv[i], "--appearance") == 0) {
            appearance = true;
        } else if (std::strcmp(argv[i], "--shortcut-field") == 0) {
            shortcut_field = true;
        } else if (std::strcmp(argv[i], "--hotkey") == 0 && i + 1 < argc) {
            HotkeyRequest request;
            if (std::sscanf(argv[++i], "%d:%u", &request.key_code, &request.modifiers) != 2) {
                std::fprintf(stderr, "qt_probe: not CODE:MODS: %s\n", argv[i]);
                return 2;
            }
            hotkeys.push_back(request);
        } else {
            std::fprintf(stderr, "qt_probe: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    QtToolkit tk(kelvary::Paths::FromEnvironment());
    if (status_item) {
        tk.CreatePopupMenu(kStatusMenu);
        tk.AddMenuItem(21, "Probe first");
        tk.AddMenuItem(22, "Probe second");
        tk.AddMenuItem(23, "Probe third");
        tk.ShowStatusItem(kStatusMenu);
        tk.SetStatusItemTooltip("Kelvary probe\nsecond line");
    }
    if (can) {
        DrawDisc(tk);
        (void)tk.OpenWindow(kCanWindow, 0, 0, kCanSide, kCanSide, "kelvary-probe-can",
                            kelvary::window_flag::kBorderless | kelvary::window_flag::kCentered |
                                kelvary::window_flag::kInvisible);
        tk.StyleCanWindow(kCanWindow, kCanImage);
        tk.MoveWindow(kCanWindow, can_x, can_y, kelvary::kNone, kelvary::kNone);
        if (accept_drops) tk.EnableFileDrop(kCanWindow);
        tk.SetWindowHidden(kCanWindow, false);
    }
    if (sleep_wake) tk.ObserveSleepAndWake(kWillSleep, kDidWake);
    if (appearance) {
        tk.ObserveAppearance(kAppearanceChanged);
        PrintDark(tk);
    }
    std::vector<kelvary::HotkeyRef> refs;
    std::unique_ptr<QSocketNotifier> unregister_notifier;
    if (!hotkeys.empty()) {
        RegisterHotkeys(tk, hotkeys, &refs);
        if (pipe(g_unregister_pipe) != 0) return 1;
        unregister_notifier =
            std::make_unique<QSocketNotifier>(g_unregister_pipe[0], QSocketNotifier::Read);
        QObject::connect(unregister_notifier.get(), &QSocketNotifier::activated, [&] {
            char byte = 0;
            (void)!read(g_unregister_pipe[0], &byte, 1);
            UnregisterHotkeys(tk, refs);
            refs.clear();
        });
        (void)signal(SIGUSR1, OnUnregisterSignal);
    }
    if (shortcut_field) {
        (void)tk.OpenWindow(kFieldWindow, 0, 0, 200, 60, "kelvary-probe-field", 0);
        (void)tk.CreateShortcutField(kField, kFieldWindow, {20, 20, 160, 25}, "");
        auto* field = qobject_cast<QLineEdit*>(tk.NativeControl(kField));
        QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) {
            std::printf("field %s\n", text.toUtf8().constData());
            std::fflush(stdout);
        });
        QObject::connect(qApp, &QApplication::focusChanged,
                         [field](QWidget* old_focus, QWidget* now) {
                             if (old_focus != field && now != field) return;
                             std::printf("focus %d\n", now == field ? 1 : 0);
                             std::fflush(stdout);
                         });
        field->setFocus();
        std::printf("field-window %llu\n",
                    static_cast<unsigned long long>(tk.NativeWindow(kFieldWindow)->winId()));
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        const auto event = tk.WaitForEvent();
        if (!event) continue;
        Print(*event);
        if (appearance && event->kind == kAppearanceChanged) PrintDark(tk);
        if (event->kind == kelvary::kind::kTerminate) break;
    }
    tk.EndProgram();
    return 0;
}

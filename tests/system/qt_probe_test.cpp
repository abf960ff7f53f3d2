// The Qt Toolkit on a real X desktop, driven by the probe program: the status item docked in the
// tray with its menu, SIGTERM's termination event, the can window's transparent corners with
// and without a compositing manager, and a real drag and drop from another program.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/desktop_session.h"

namespace kelvary::testing {
namespace {

// The probe sends its events as text, so these numbers have to equal the ones the probe and its
// toolkit use; no shared header keeps them in step. A change on one side shows up here only as a
// wait that times out or a failed comparison.
constexpr int kMenuEvent = 1;
constexpr int kDropEvent = 10;
constexpr int kTerminateEvent = 20;
// Stands in the window field of an event that belongs to no window, such as a menu choice or the
// termination.
constexpr int kNoNumber = -65535;
constexpr int kCanWindow = 1;
// What the probe draws: a disc of this colour on a square of this side with transparent corners.
constexpr std::uint32_t kDiscRgb = 0xD02030;
constexpr int kCanSide = 128;
// Far from both the disc's colour and black in every channel, so a pixel check can tell the
// desktop, the disc and an unpainted black corner apart.
constexpr std::uint32_t kRootRgb = 0x3366CC;

// The numbers stand in the order the probe prints them after "event "; the paths come from the
// lines that follow.
struct ProbeEvent {
    int kind = 0;
    int window = 0;
    int object = 0;
    int type = 0;
    std::vector<std::string> paths;
};

// Undoes the probe's escaping. A backslash and its follower are consumed together, so an escaped
// backslash before an "n" gives back a backslash and an "n", not a line feed. A lone backslash at
// the very end is kept as it is.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The first event the probe printed that matches, with its paths, waiting up to timeout.
std::optional<ProbeEvent> WaitForProbeEvent(ChildProcess& probe,
                                            const std::function<bool(const ProbeEvent&)>& match,
                                            milliseconds timeout = kUpTimeout) {
    const auto deadline = Clock::now() + timeout;
    // Each call starts again from the first line of output, so an event printed before the call is
    // still found, and two calls with the same match return the same event.
    std::size_t from = 0;
    for (;;) {
        std::size_t at = 0;
        // One deadline covers all the events looked at, so events that do not match do not extend
        // the wait. Once it has passed the difference is negative, and it is raised to zero before
        // use.
        const auto remaining = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        const auto line =
            probe.WaitForLine([](const std::string& l) { return l.starts_with("event "); },
                              std::max(remaining, milliseconds{0}), from, &at);
        if (!line) return std::nullopt;
        // The next search starts behind this event line. Its path lines need no skipping, since
        // none of them begins with "event ".
        from = at + 1;
        ProbeEvent e;
        std::size_t count = 0;
        // Six is the length of "event ", which leaves just the five numbers to read.
        std::istringstream fields(line->substr(6));
        fields >> e.kind >> e.window >> e.object >> e.type >> count;
        // The paths follow their event line.
        const bool complete =
            WaitUntil(milliseconds{2000}, [&] { return probe.Lines().size() >= at + 1 + count; });
        if (!complete) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& p = probe.Lines()[at + 1 + i];
            // A line of another form becomes a text that equals no expected path, so the
            // comparison in the test fails and shows it.
            e.paths.push_back(p.starts_with("path ") ? Unescaped(p.substr(5))
                                                     : "(not a path line)");
        }
        if (match(e)) return e;
    }
}

// The probe pointer is not owned here. It is null whenever the start failed, and the session may
// then be null too, so a test has to check the probe before it uses either.
struct Desktop {
    std::unique_ptr<DesktopSession> session;
    ChildProcess* probe = nullptr;
};

// A desktop with the probe running and set up.
Desktop StartProbe(const DesktopOptions& options, const std::vector<std::string>& args,
                   const std::function<void(DesktopSession&)>& before = nullptr) {
    Desktop d;
    auto session = DesktopSession::Start(options);
    if (!session.ok()) {
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns one. The caller stops on the null probe instead.
        ADD_FAILURE() << session.reason();
        return d;
    }
    d.session = std::move(session.value());
    // Runs before the probe is launched, so what it sets on the desktop, such as the root colour,
    // is in place before the probe's windows show.
    if (before) before(*d.session);
    auto probe = d.session->Launch("qt_probe", KELVARY_QT_PROBE, args);
    if (!probe.ok()) {
        ADD_FAILURE() << probe.reason();
        return d;
    }
    d.probe = probe.value();
    if (!d.probe->WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout)) {
        ADD_FAILURE() << "the probe did not get ready: " << d.probe->Log();
        // The probe was launched but is of no use; clearing the pointer makes the caller's check
        // fail. The log has to be read before this.
        d.probe = nullptr;
    }
    return d;
}

// A menu: a mapped override-redirect window larger than a tooltip's line.
std::optional<WindowInfo> OpenMenu(DesktopSession& desk) {
    // Both sides must exceed 40, because a line of tooltip text is wide but low.
    for (const WindowInfo& w : desk.OverrideRedirectWindows()) {
        if (w.width > 40 && w.height > 40) return w;
    }
    return std::nullopt;
}

TEST(StatusItem, DocksInTheTrayAndALeftClickOpensItsMenu) {
    Desktop d = StartProbe({}, {"--status-item"});
    ASSERT_TRUE(d.probe);
    DesktopSession& desk = *d.session;

    std::optional<WindowInfo> icon;
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
        return (icon = desk.DockedTrayIcon(d.probe->pid())).has_value();
    })) << "no icon window of the probe inside trayer";
    // With no menu open before the click, the one found afterwards must come from it.
    ASSERT_FALSE(OpenMenu(desk));

    ASSERT_TRUE(desk.ClickAt(icon->x + icon->width / 2, icon->y + icon->height / 2, 1).ok());
    std::optional<WindowInfo> menu;
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return (menu = OpenMenu(desk)).has_value(); }))
        << "a left click on the icon opened no menu";

    // Three items of equal height: the middle of the menu is the middle item, whatever the
    // style's margins.
    ASSERT_TRUE(desk.MoveMouse(menu->x + menu->width / 2, menu->y + menu->height / 2).ok());
    // The menu follows the pointer in the probe's own process and prints nothing when it has, so
    // there is no line to wait for before the click.
    std::this_thread::sleep_for(milliseconds{200});
    ASSERT_TRUE(desk.Click(1).ok());
    const auto chosen =
        WaitForProbeEvent(*d.probe, [](const ProbeEvent& e) { return e.kind == kMenuEvent; });
    ASSERT_TRUE(chosen) << "no menu event";
    // The items are 21, 22 and 23 from the top, so the middle one is 22.
    EXPECT_EQ(chosen->object, 22);
    EXPECT_EQ(chosen->window, kNoNumber);
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return !OpenMenu(desk); }))
        << "the menu stayed open after the choice";
}

TEST(Termination, SigtermPostsTheTerminationEvent) {
    Desktop d = StartProbe({}, {});
    ASSERT_TRUE(d.probe);
    // Without a handler the signal's default action would end the probe before it could print any
    // event.
    ASSERT_TRUE(d.probe->Catches(SIGTERM));

    ASSERT_TRUE(d.probe->Signal(SIGTERM).ok());
    const auto quit =
        WaitForProbeEvent(*d.probe, [](const ProbeEvent& e) { return e.kind == kTerminateEvent; });
    ASSERT_TRUE(quit) << "SIGTERM posted no termination";
    EXPECT_EQ(quit->window, kNoNumber);
    // The probe prints the termination event first and only then leaves its loop, so the exit is
    // waited for after the line.
    const auto code = d.probe->WaitForExit(kUpTimeout);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << d.probe->Log();
}

struct Rgb {
    int r, g, b;
};
// Also reads a screenshot's pixel: QRgb is 0xAARRGGBB.
Rgb ToRgb(std::uint32_t rgb) {
    // The top byte, a screenshot's alpha, is dropped: 0xFFD02030 and 0xD02030 both give 208, 32,
    // 48.
    return {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
            static_cast<int>(rgb & 0xFF)};
}
bool Near(Rgb a, Rgb b) {
    // Each channel may differ by up to 6, so a red of 208 accepts 202 to 214.
    return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}
std::string Text(Rgb c) {
    // "#d02030" and its ending zero take 8 bytes, so channels from 0 to 255 fit.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.r, c.g, c.b);
    return buffer;
}

// The parameter says whether the desktop runs a compositing manager.
class CanWindow : public ::testing::TestWithParam<bool> {};

// The corners of the picture are transparent: they must show the desktop behind the window,
// never a black square, with a compositing manager (translucency) and without one (shape).
TEST_P(CanWindow, TransparentCornersShowTheDesktopAndTheDiscItsColour) {
    const bool compositor = GetParam();
    Desktop d = StartProbe({.compositor = compositor}, {"--can", "300", "200"},
                           [](DesktopSession& s) { ASSERT_TRUE(s.SetRootColor(kRootRgb).ok()); });
    ASSERT_TRUE(d.probe);
    DesktopSession& desk = *d.session;
    const auto can = desk.WaitForWindow("kelvary-probe-can");
    ASSERT_TRUE(can) << "the can window did not show";
    EXPECT_EQ(can->width, kCanSide);
    EXPECT_EQ(can->height, kCanSide);
    EXPECT_EQ(can->x, 300);
    EXPECT_EQ(can->y, 200);

    // For a window at (300, 200) with a side of 128 this is (364, 264), the centre of the disc.
    const int cx = can->x + can->width / 2;
    const int cy = can->y + can->height / 2;
    QImage shot;
    // The window is painted some time after it is mapped.
    const bool painted = WaitUntil(
        kUpTimeout,
        [&] {
            auto s = desk.Screenshot();
            // A failed screenshot only means another try; the last good picture stays in shot for
            // the checks and messages below.
            if (!s.ok()) return false;
            shot = s.value();
            return Near(ToRgb(shot.pixel(cx, cy)), ToRgb(kDiscRgb));
        },
        milliseconds{200});
    // The picture is null only when no screenshot succeeded, and then there are no pixels to read.
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(painted) << "centre " << Text(ToRgb(shot.pixel(cx, cy))) << ", disc "
                         << Text(ToRgb(kDiscRgb));

    // The checked points run from (303, 203) to (424, 324). The nearest to the centre is 60 pixels
    // off both ways, and 60² + 60² = 7200 lies well beyond the disc's 56² = 3136.
    const int inset = 3;
    const std::vector<std::pair<int, int>> corners = {
        {can->x + inset, can->y + inset},
        {can->x + can->width - 1 - inset, can->y + inset},
        {can->x + inset, can->y + can->height - 1 - inset},
        {can->x + can->width - 1 - inset, can->y + can->height - 1 - inset}};
    for (const auto& [x, y] : corners) {
        EXPECT_TRUE(Near(ToRgb(shot.pixel(x, y)), ToRgb(kRootRgb)))
            << "corner (" << x << ", " << y << ") shows " << Text(ToRgb(shot.pixel(x, y)))
            << ", the desktop is " << Text(ToRgb(kRootRgb));
    }
    // Outside the window the desktop is as it was set, so a failure above is the window's.
    EXPECT_TRUE(Near(ToRgb(shot.pixel(can->x - 20, cy)), ToRgb(kRootRgb)));
}

INSTANTIATE_TEST_SUITE_P(Compositing, CanWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("WithCompositor")
                                            : std::string("WithoutCompositor");
                         });

// The parameter: whether the probe enabled drops on its can window.
class CanDrop : public ::testing::TestWithParam<bool> {};

TEST_P(CanDrop, RealDragFromAnotherProgram) {
    const bool accept_drops = GetParam();
    std::vector<std::string> args = {"--can", "700", "300"};
    if (accept_drops) args.push_back("--accept-drops");
    Desktop d = StartProbe({.tray = false}, args);
    ASSERT_TRUE(d.probe);
    DesktopSession& desk = *d.session;
    // One name holds a space, to show that a path arrives whole.
    const std::vector<std::string> files = {
        desk.home().Write("Documents/old report.txt", "report"),
        desk.home().Write("Documents/notes.md", "notes"),
    };

    std::vector<std::string> source_args = {"100", "300"};
    source_args.insert(source_args.end(), files.begin(), files.end());
    auto source = desk.Launch("drag_source", KELVARY_DRAG_SOURCE, source_args);
    ASSERT_TRUE(source.ok()) << source.reason();
    ASSERT_TRUE(
        source.value()->WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout));
    const auto from = desk.WaitForWindow("kelvary-drag-source");
    const auto to = desk.WaitForWindow("kelvary-probe-can");
    ASSERT_TRUE(from && to);

    ASSERT_TRUE(desk.DragAndDrop(*from, *to).ok());
    // The end of the drag is awaited before the drop event is looked for, so the short wait for an
    // event that must not come starts only when the drag is over.
    const auto finished = source.value()->WaitForLine(
        [](const std::string& l) { return l.starts_with("drag-finished "); }, kUpTimeout);
    ASSERT_TRUE(finished) << "the drag did not end";

    const auto dropped = WaitForProbeEvent(
        *d.probe, [](const ProbeEvent& e) { return e.kind == kDropEvent; },
        accept_drops ? kUpTimeout : milliseconds{1000});
    if (accept_drops) {
        ASSERT_TRUE(dropped) << "no drop event";
        EXPECT_EQ(dropped->window, kCanWindow);
        // Compares the order as well as the names, so the paths have to arrive as they were handed
        // to the source.
        EXPECT_EQ(dropped->paths, files);
        EXPECT_EQ(*finished, "drag-finished 1") << "the drop was not taken as a copy";
    } else {
        EXPECT_FALSE(dropped) << "a window that takes no drops reported one";
        EXPECT_EQ(*finished, "drag-finished 0") << "the drop was accepted";
    }
}

INSTANTIATE_TEST_SUITE_P(Drops, CanDrop, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("Enabled") : std::string("NotEnabled");
                         });

}  // namespace
}  // namespace kelvary::testing

// The update check on the Qt Toolkit: the desktop's own loop goes on while a server trickles.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/loop.h"
#include "core/app.h"
#include "core/ids.h"
#include "support/local_http_server.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/qt/qt_toolkit.h"
#include "update/update_check.h"

namespace kelvary {
namespace {

constexpr int kHostWindow = 0;
constexpr int kTickTimer = 99;  // no row of the loop: handed out and dropped
constexpr int kTickMs = 10;

// Prints the longest wait between two events the loop handled while the check was under way.
TEST(UpdateCheckOnQt, LoopGoesOnWhileAServerTricklesAndTheCheckEndsWithNothingShown) {
    testing::TempHome home;
    QtToolkit tk(home.paths());
    App app(tk, testing::PrivateTrashEnvironment(home));
    app.state.LatestVersion = std::string(AppVersion);
    testing::LocalHttpServer server;
    // Complete, it would be announced: only its pace keeps it from being shown.
    testing::LocalHttpServer::Response slow{"200 OK", "", "Kelvary for Linux 1.07\nA slow note\n"};
    slow.byte_interval = std::chrono::seconds(1);
    server.Route("/kelvary.txt", slow);
    app.endpoints.VersionFileAddress = server.Url("/kelvary.txt");
    ASSERT_TRUE(tk.OpenWindow(kHostWindow, 0, 0, 0, 0, "", window_flag::kInvisible));
    tk.AddWindowTimer(kHostWindow, kTickTimer, kTickMs);

    CheckForUpdate(app, HttpLimits{.deadline = std::chrono::seconds(3)});
    // Chosen from the menu while the first runs: no second request.
    EXPECT_EQ(DispatchEvent(app, MakeEvent(kind::kMenu, kNone, MenuCheckUpdate)),
              Dispatch::kHandled);

    int ticks = 0;
    int answers = 0;
    qint64 longest_wait_ms = 0;
    QElapsedTimer since_last;
    since_last.start();
    while (tk.HttpGetPending() || !tk.queue().empty()) {
        const std::optional<Event> event = tk.WaitForEvent();
        if (!event) continue;
        longest_wait_ms = std::max(longest_wait_ms, since_last.restart());
        if (event->kind == EventUpdateAvailable || event->kind == EventUpToDate) {
            ++answers;  // not handled: its alert would wait for a click
            continue;
        }
        if (event->kind == kind::kTimer && event->object == kTickTimer) ++ticks;
        (void)DispatchEvent(app, *event);
    }

    EXPECT_EQ(answers, 0);
    EXPECT_EQ(app.state.LatestVersion, "1.06");
    EXPECT_EQ(app.state.ReleaseNotes, "");
    // Three seconds of ten-millisecond ticks; a loop held by the GET would have handled none.
    EXPECT_GT(ticks, 10);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.WaitForAbandonedAnswers(1));
    std::printf(
        "longest wait between handled events during a trickling update check: %lld ms "
        "(%d ticks of %d ms)\n",
        static_cast<long long>(longest_wait_ms), ticks, kTickMs);
    RecordProperty("longest_wait_ms", static_cast<int>(longest_wait_ms));
    tk.EndProgram();
}

}  // namespace
}  // namespace kelvary

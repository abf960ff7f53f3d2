// logind's sleep and wake on a private system bus reach the Qt Toolkit as the program's events.

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>

#include "system/desktop_session.h"

namespace kelvary::testing {
namespace {

constexpr int kWillSleep = 66779;
constexpr int kDidWake = 66780;

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The kinds of the events the probe printed, in order.
std::vector<int> EventKinds(ChildProcess& probe) {
    std::vector<int> kinds;
    for (const std::string& line : probe.Lines()) {
        if (!StartsWith(line, "event ")) continue;
        std::istringstream fields(line.substr(6));
        int k = 0;
        fields >> k;
        kinds.push_back(k);
    }
    return kinds;
}

TEST(SleepWake, LogindAnnouncementsBecomeWillSleepAndDidWake) {
    DesktopOptions options;
    options.window_manager = false;
    options.tray = false;
    auto started = DesktopSession::Start(options);
    ASSERT_TRUE(started.ok()) << started.reason();
    DesktopSession& desk = *started.value();

    // A bus of our own stands in for the system bus.
    const std::string address = "unix:path=" + desk.runtime_dir() + "system_bus_socket";
    auto bus = desk.Launch("system-bus", "dbus-daemon",
                           {"--config-file=/usr/share/dbus-1/session.conf", "--address=" + address,
                            "--nofork", "--print-address"});
    ASSERT_TRUE(bus.ok()) << bus.reason();
    ASSERT_TRUE(bus.value()->WaitForLine(
        [](const std::string& l) { return StartsWith(l, "unix:"); }, kUpTimeout));
    const std::vector<std::string> env = {"DBUS_SYSTEM_BUS_ADDRESS=" + address};

    auto login1 = desk.Launch("fake_login1", KELVARY_FAKE_LOGIN1, {}, env);
    ASSERT_TRUE(login1.ok()) << login1.reason();
    ASSERT_TRUE(
        login1.value()->WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
        << login1.value()->Log();
    auto probe = desk.Launch("qt_probe", KELVARY_QT_PROBE, {"--sleep-wake"}, env);
    ASSERT_TRUE(probe.ok()) << probe.reason();
    ChildProcess& p = *probe.value();
    ASSERT_TRUE(p.WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
        << p.Log();

    // Another client on the bus cannot fake a sleep: only the owner of the logind name counts.
    const auto spoof =
        desk.Tool("dbus-send", {"--bus=" + address, "--type=signal", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager.PrepareForSleep", "boolean:true"});
    ASSERT_TRUE(spoof.ok()) << spoof.reason();

    ASSERT_TRUE(login1.value()->Signal(SIGUSR2).ok());  // woke
    ASSERT_TRUE(
        p.WaitForLine([](const std::string& l) { return StartsWith(l, "event "); }, kUpTimeout))
        << p.Log();
    ASSERT_TRUE(login1.value()->Signal(SIGUSR1).ok());  // about to sleep
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return EventKinds(p).size() >= 2; })) << p.Log();

    EXPECT_EQ(EventKinds(p), (std::vector<int>{kDidWake, kWillSleep}));
}

}  // namespace
}  // namespace kelvary::testing

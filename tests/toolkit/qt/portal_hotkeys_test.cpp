// The portal's global shortcuts against the stand-in portal (fake_shortcuts_portal) on a private
// dbus-daemon of the test's own: what is bound, what an Activated reaches, what is refused, and
// which hot-key system a session gets.

#include "toolkit/qt/portal_hotkeys.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.h"
#include "system/child_process.h"
#include "system/desktop_session.h"
#include "toolkit/qt/hotkey_keys.h"

namespace kelvary {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;
using testing::TempHome;
namespace mod = hotkey_modifier;

// A generous limit for the helper processes to answer. Waits end as soon as the line arrives, so
// it costs time only when something fails.
constexpr milliseconds kWait{10000};
constexpr int kKeyE = 14;
constexpr int kKeyI = 34;
constexpr int kKeyD = 2;

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// ---- The combination as the portal's trigger, and the choice of system ----------------------

TEST(PortalTrigger, ModifiersInTheirOrderThenTheKeysXkbName) {
    struct Case {
        int key_code;
        unsigned modifiers;
        const char* trigger;
    };
    // The modifiers come out as CTRL, ALT, SHIFT, LOGO whatever order the flags are combined in,
    // with kOption as ALT and kCommand as LOGO. The key follows under its XKB name, so a page key
    // reads Prior and a bracket reads bracketright. Shift does not change the name: key code 18
    // with kShift is SHIFT+1, not the character that Shift would type.
    const Case cases[] = {
        {kKeyE, mod::kControl | mod::kOption, "CTRL+ALT+e"},
        {kKeyE, mod::kOption | mod::kControl | mod::kShift | mod::kCommand,
         "CTRL+ALT+SHIFT+LOGO+e"},
        {122, 0, "F1"},
        {30, mod::kShift, "SHIFT+bracketright"},
        {49, mod::kCommand, "LOGO+space"},
        {10, mod::kControl, "CTRL+section"},
        {36, mod::kOption, "ALT+Return"},
        {116, mod::kControl, "CTRL+Prior"},
        {51, 0, "BackSpace"},
        {18, mod::kShift, "SHIFT+1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortalTrigger(c.key_code, c.modifiers), std::string(c.trigger))
            << "key code " << c.key_code;
    }
    // Codes without a key on the ANSI keyboard, and bits that are no modifier.
    EXPECT_EQ(PortalTrigger(52, 0), std::nullopt);
    EXPECT_EQ(PortalTrigger(-1, mod::kControl), std::nullopt);
    // The bit 1U belongs to no modifier and is dropped, so the key stands alone instead of being
    // refused.
    EXPECT_EQ(PortalTrigger(kKeyE, 1U), std::string("e"));
}

TEST(PortalTrigger, EveryKeyTheGrabsKnowHasAnXkbName) {
    for (int code = 0; code < 256; ++code) {
        const std::optional<std::string> trigger = PortalTrigger(code, 0);
        // Both tables must know the same key codes. A key added to one alone would work with one
        // hot-key system and be refused by the other.
        ASSERT_EQ(trigger.has_value(), KeysymOfKeyCode(code).has_value()) << code;
        if (!trigger) continue;
        ASSERT_FALSE(trigger->empty());
        // The names are limited to letters, digits and underscores, so a plus sign in a trigger
        // can only be a separator.
        for (const char c : *trigger) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_')
                << "key code " << code << ": " << *trigger;
        }
    }
}

TEST(ChooseHotkeyBackend, ThePortalOnlyOnAWaylandSessionThatOffersIt) {
    struct Case {
        const char* wayland_display;
        std::optional<unsigned> version;
        HotkeyBackend backend;
        bool asks;
    };
    // An unset or empty display settles on the X11 grabs without asking for the version. With a
    // display set the version is asked for, and a missing one or 0 still means grabs; 1 and 2
    // choose the portal.
    const Case cases[] = {
        {nullptr, 1U, HotkeyBackend::kX11Grabs, false},
        {"", 1U, HotkeyBackend::kX11Grabs, false},
        {"wayland-0", std::nullopt, HotkeyBackend::kX11Grabs, true},
        {"wayland-0", 0U, HotkeyBackend::kX11Grabs, true},
        {"wayland-0", 1U, HotkeyBackend::kPortal, true},
        {"wayland-1", 2U, HotkeyBackend::kPortal, true},
    };
    for (const Case& c : cases) {
        // Records whether the version callback ran, because asking the portal costs a call over
        // the bus that a session without Wayland should not make.
        bool asked = false;
        const HotkeyBackend backend = ChooseHotkeyBackend(c.wayland_display, [&] {
            asked = true;
            return c.version;
        });
        EXPECT_EQ(backend, c.backend) << (c.wayland_display ? c.wayland_display : "(unset)");
        EXPECT_EQ(asked, c.asks);
    }
}

// ---- Against the stand-in portal --------------------------------------------------------------

class PortalHotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string config = home_.path() + "bus.conf";
        std::ofstream(config) << testing::PrivateBusConfiguration(home_.path() + "bus");
        auto bus = ChildProcess::Start("dbus-daemon", "dbus-daemon",
                                       {"--config-file=" + config, "--nofork", "--print-address"},
                                       {"PATH=/usr/bin:/bin"}, home_.path() + "dbus.log");
        ASSERT_TRUE(bus.ok()) << bus.reason();
        bus_ = std::move(bus.value());
        // The daemon was told to print its address, so its first line that is not empty is what
        // the connections and the portal need. Nothing can connect before it is known.
        const auto address =
            bus_->WaitForLine([](const std::string& l) { return !l.empty(); }, kWait);
        ASSERT_TRUE(address) << "dbus-daemon did not report its address";
        address_ = *address;
    }

    void TearDown() override {
        // The hot-key system goes first, while its connection is still open, because it closes its
        // portal session over that connection. The named connections are dropped after it.
        hotkeys_.reset();
        for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    }

    // A connection of this process's own to the private bus.
    QDBusConnection Connect() {
        // Qt shares connections by name, so each call needs a new one. The list only grows during
        // a test, which gives portal-test-0, portal-test-1 and so on, and TearDown disconnects
        // every name in it.
        const QString name = QStringLiteral("portal-test-%1").arg(connections_.size());
        connections_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    }

    // Returns once the process has printed "ready", so that calls made next do not run ahead of
    // it. A test may call this late, to see what happens without a portal, or with another
    // program, to stand in for a portal of another kind.
    void StartPortal(const std::vector<std::string>& args = {},
                     const std::string& program = KELVARY_FAKE_SHORTCUTS_PORTAL) {
        auto portal =
            ChildProcess::Start("portal", program, args, {"DBUS_SESSION_BUS_ADDRESS=" + address_},
                                home_.path() + "portal.log");
        ASSERT_TRUE(portal.ok()) << portal.reason();
        portal_ = std::move(portal.value());
        ASSERT_TRUE(portal_->WaitForLine([](const std::string& l) { return l == "ready"; }, kWait))
            << portal_->Log();
    }

    // The hot-key system on a connection of its own, with a handler that collects the presses.
    PortalHotkeys& Hotkeys() {
        // Created on first use, so a test decides whether a portal is running by then. Later calls
        // give the same object, and with it the same connection and handler.
        if (!hotkeys_) {
            const QDBusConnection bus = Connect();
            // Kept so that a test can address a signal to this connection alone.
            hotkeys_bus_ = bus.baseService();
            hotkeys_ = std::make_unique<PortalHotkeys>(bus, milliseconds{3000});
            EXPECT_TRUE(hotkeys_->InstallHandler([this](HotkeyId id) { pressed_.push_back(id); }));
        }
        return *hotkeys_;
    }

    int Register(int key_code, unsigned modifiers, std::uint32_t id, const char* name = nullptr,
                 HotkeyRef* ref = nullptr) {
        // Takes the reference when the caller passes no ref, since Register needs somewhere to put
        // it. Such a registration cannot be undone by the test afterwards.
        HotkeyRef kept = 0;
        // Describe comes before Register, because registering binds at once and the name and
        // description have to be known by then. Without a name the system chooses its own.
        if (name != nullptr) {
            Hotkeys().Describe(HotkeyId{7, id}, name, std::string("Does ") + name);
        }
        return Hotkeys().Register(key_code, modifiers, HotkeyId{7, id}, ref ? ref : &kept);
    }

    // The "bind" lines of the next BindShortcuts call the portal received.
    std::vector<std::string> NextBind() {
        std::size_t bound = 0;
        const auto line = portal_->WaitForLine(
            [](const std::string& l) { return StartsWith(l, "bound "); }, kWait, seen_, &bound);
        // A call that binds nothing also gives an empty list, but it passes here. Only a call that
        // never arrived is a failure, so callers can tell the two apart.
        EXPECT_TRUE(line) << "no bind reached the portal";
        if (!line) return {};
        std::vector<std::string> binds;
        const std::vector<std::string>& lines = portal_->Lines();
        for (std::size_t i = seen_; i < bound; ++i) {
            if (StartsWith(lines[i], "bind ")) binds.push_back(lines[i].substr(5));
        }
        seen_ = bound + 1;
        return binds;
    }

    // Leaves seen_ alone, so it can be called before NextBind without hiding any bind lines from
    // it.
    std::string Session() {
        const auto line = portal_->WaitForLine(
            [](const std::string& l) { return StartsWith(l, "session "); }, kWait);
        return line ? line->substr(8) : std::string();
    }

    // Asks the portal to activate id in session (its newest when empty); the signals are on
    // the bus before this returns.
    void Activate(const std::string& id, const std::string& session = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/kelvary/test"),
            QStringLiteral("org.kelvary.test.ShortcutsPortal"), QStringLiteral("Activate"));
        call << QString::fromStdString(id) << QString::fromStdString(session);
        const QDBusMessage reply = Control().call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    }

    // Waits until the handler has been called count times in all.
    ::testing::AssertionResult PressedTimes(std::size_t count) {
        // qWaitFor runs the event loop, without which no signal would reach the handler. More
        // presses than count also pass, so tests that must rule out extra ones compare pressed_ as
        // a whole afterwards.
        if (QTest::qWaitFor([&] { return pressed_.size() >= count; }, 5000)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << pressed_.size() << " presses, not " << count;
    }

    // A connection apart from the hot-key system's, so what is sent through it comes from another
    // sender on the bus.
    QDBusConnection& Control() {
        if (!control_) control_ = Connect();
        return *control_;
    }

    // Declared first and so destroyed last: the bus and the portal keep their logs in this folder.
    // For the same reason portal_ follows bus_, and is destroyed before the bus it is connected
    // to.
    TempHome home_;
    std::unique_ptr<ChildProcess> bus_;
    std::string address_;
    std::unique_ptr<ChildProcess> portal_;
    std::vector<QString> connections_;
    std::optional<QDBusConnection> control_;
    std::unique_ptr<PortalHotkeys> hotkeys_;
    QString hotkeys_bus_;  // the unique name of the system's connection
    std::vector<HotkeyId> pressed_;
    std::size_t seen_ = 0;
};

TEST_F(PortalHotkeysTest, TheVersionIsReadOnlyFromAPortalThatHasTheInterface) {
    EXPECT_EQ(PortalShortcutsVersion(Connect(), milliseconds{3000}), std::nullopt);
    EXPECT_EQ(
        ChooseHotkeyBackend("wayland-0", [&] { return PortalShortcutsVersion(Connect(), kWait); }),
        HotkeyBackend::kX11Grabs);
    // A portal with the settings but no global shortcuts.
    StartPortal({}, KELVARY_FAKE_PORTAL);
    EXPECT_EQ(PortalShortcutsVersion(Connect(), milliseconds{3000}), std::nullopt);
    portal_.reset();

    StartPortal();
    EXPECT_EQ(PortalShortcutsVersion(Connect(), milliseconds{3000}), 1U);
    EXPECT_EQ(
        ChooseHotkeyBackend("wayland-0", [&] { return PortalShortcutsVersion(Connect(), kWait); }),
        HotkeyBackend::kPortal);
}

TEST_F(PortalHotkeysTest, EachRegistrationBindsTheWholeSetAndActivatedPressesIt) {
    StartPortal();
    ASSERT_EQ(Register(kKeyE, mod::kControl | mod::kOption, 1, "empty-trash"), hotkey_status::kOk);
    const std::string session = Session();
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(NextBind(), std::vector<std::string>{"empty-trash CTRL+ALT+e Does empty-trash"});

    // Without Describe the id and the trigger stand in.
    ASSERT_EQ(Register(kKeyI, mod::kCommand | mod::kShift, 2), hotkey_status::kOk);
    // The second registration sends the first shortcut again, since a bind carries the whole set.
    // The undescribed one takes its name from its id, 2, and its trigger serves as the description
    // too.
    EXPECT_EQ(NextBind(), (std::vector<std::string>{"empty-trash CTRL+ALT+e Does empty-trash",
                                                    "hotkey-2 SHIFT+LOGO+i SHIFT+LOGO+i"}));
    // A second registration under a name in use gets a name of its own.
    ASSERT_EQ(Register(kKeyD, mod::kControl, 3, "empty-trash"), hotkey_status::kOk);
    EXPECT_EQ(NextBind().back(), "empty-trash-2 CTRL+d Does empty-trash");

    Activate("hotkey-2");
    // Waiting here fixes the place of the first press before the other two are sent.
    ASSERT_TRUE(PressedTimes(1));
    Activate("empty-trash");
    Activate("empty-trash-2");
    ASSERT_TRUE(PressedTimes(3));
    // The ids show that the two shortcuts described with the same name stay apart: the plain name
    // reaches 1 and the numbered one reaches 3.
    EXPECT_EQ(pressed_, (std::vector<HotkeyId>{{7, 2}, {7, 1}, {7, 3}}));
    // One session for all of them.
    EXPECT_EQ(std::count_if(portal_->Lines().begin(), portal_->Lines().end(),
                            [](const std::string& l) { return StartsWith(l, "session "); }),
              1);
}

TEST_F(PortalHotkeysTest, ActivatedOfAnotherSessionOrSenderIsIgnored) {
    StartPortal();
    ASSERT_EQ(Register(kKeyE, mod::kControl, 1, "empty-trash"), hotkey_status::kOk);
    const std::string session = Session();
    // The right shortcut under a session that is not ours; the next call is the reverse, our
    // session with an unknown shortcut. Neither may count as a press.
    Activate("empty-trash", "/org/freedesktop/portal/desktop/session/1_99/other");
    Activate("no-such-shortcut");

    // Another connection sends the portal's signal for our session, to all and to the system's
    // connection alone (which no match rule filters).
    for (const QString& destination : {QString(), hotkeys_bus_}) {
        QDBusMessage forged = QDBusMessage::createTargetedSignal(
            destination, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        // Session, shortcut, timestamp and options are as the portal would send them, so only the
        // sender can give the signal away.
        forged << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session)))
               << QStringLiteral("empty-trash") << qulonglong{0} << QVariantMap();
        ASSERT_TRUE(Control().send(forged));
    }

    // The bus keeps each sender's order, and the control call goes after the forged signal.
    Activate("empty-trash");
    ASSERT_TRUE(PressedTimes(1));
    // Time for a stray press to arrive before the exact comparison.
    QTest::qWait(100);
    EXPECT_EQ(pressed_, (std::vector<HotkeyId>{{7, 1}}));
}

TEST_F(PortalHotkeysTest, UnregisterBindsTheRestAndForgetsTheShortcut) {
    StartPortal();
    HotkeyRef empty = 0;
    ASSERT_EQ(Register(kKeyE, mod::kControl, 1, "empty-trash", &empty), hotkey_status::kOk);
    ASSERT_EQ(Register(kKeyI, mod::kControl, 2, "inspect-trash"), hotkey_status::kOk);
    (void)NextBind();
    (void)NextBind();

    ASSERT_EQ(Hotkeys().Unregister(empty), hotkey_status::kOk);
    EXPECT_EQ(NextBind(), std::vector<std::string>{"inspect-trash CTRL+i Does inspect-trash"});
    // The reference died with the first Unregister, and using it again is an error that changes
    // nothing.
    EXPECT_EQ(Hotkeys().Unregister(empty), hotkey_status::kUnknownRegistration);
    // The combination is free to register again.
    ASSERT_EQ(Register(kKeyE, mod::kControl, 3, "empty-trash"), hotkey_status::kOk);
    EXPECT_EQ(NextBind().size(), 2U);

    // The name is free again as well, so it comes without a number and must reach id 3, not the
    // forgotten 1.
    Activate("empty-trash");
    ASSERT_TRUE(PressedTimes(1));
    EXPECT_EQ(pressed_.front(), (HotkeyId{7, 3}));
}

TEST_F(PortalHotkeysTest, AShortcutThePortalAnswersWithoutIsRefused) {
    StartPortal({"--refuse", "empty-trash"});
    EXPECT_EQ(Register(kKeyE, mod::kControl, 1, "empty-trash"), hotkey_status::kTaken);
    // The shortcut did go to the portal; the refusal is in the answer, which leaves it out, and is
    // reported as kTaken.
    EXPECT_EQ(NextBind().size(), 1U);
    ASSERT_EQ(Register(kKeyI, mod::kControl, 2, "inspect-trash"), hotkey_status::kOk);
    // The refused one was never registered, so it is not bound again.
    EXPECT_EQ(NextBind(), std::vector<std::string>{"inspect-trash CTRL+i Does inspect-trash"});
    // The refused shortcut is activated first. If it were still known, its press would come before
    // that of inspect-trash and spoil the comparison.
    Activate("empty-trash");
    Activate("inspect-trash");
    ASSERT_TRUE(PressedTimes(1));
    QTest::qWait(100);
    EXPECT_EQ(pressed_, (std::vector<HotkeyId>{{7, 2}}));
}

TEST_F(PortalHotkeysTest, AnAnswerOfAnotherShapeIsNoAnswer) {
    StartPortal({"--misshapen"});
    EXPECT_EQ(Register(kKeyE, mod::kControl, 1, "empty-trash"), hotkey_status::kUnavailable);
    // The bind arrived, so kUnavailable comes from an answer that could not be read, not from a
    // call that was never made.
    EXPECT_EQ(NextBind().size(), 1U);
    Activate("empty-trash");
    QTest::qWait(100);
    EXPECT_TRUE(pressed_.empty());
}

TEST_F(PortalHotkeysTest, WhatIsRefusedBeforeThePortalIsAsked) {
    // Has no handler installed, and that alone refuses the registration, before the key or the
    // portal matters. An empty handler does not count as one.
    PortalHotkeys unready(Connect(), milliseconds{3000});
    HotkeyRef ref = 0;
    EXPECT_EQ(unready.Register(kKeyE, 0, HotkeyId{7, 1}, &ref), hotkey_status::kNotInstalled);
    EXPECT_FALSE(unready.InstallHandler({}));

    // No portal on the bus: no session, so no hot key.
    EXPECT_EQ(Register(kKeyE, mod::kControl, 1, "empty-trash"), hotkey_status::kUnavailable);
    StartPortal();
    // Starting the portal after the failed attempt is enough: the same object can register now. A
    // key code without a key is refused on its own account.
    EXPECT_EQ(Register(52, mod::kControl, 2, "no-key"), hotkey_status::kNoSuchKey);
    ASSERT_EQ(Register(kKeyE, mod::kControl, 3, "empty-trash"), hotkey_status::kOk);
    // The combination is already held by id 3, so the system refuses it itself, under whatever
    // name it comes.
    EXPECT_EQ(Register(kKeyE, mod::kControl, 4, "again"), hotkey_status::kTaken);
    // Only the one registration reached the portal.
    EXPECT_EQ(NextBind().size(), 1U);
    EXPECT_EQ(std::count_if(portal_->Lines().begin(), portal_->Lines().end(),
                            [](const std::string& l) { return StartsWith(l, "bound "); }),
              1);
}

TEST_F(PortalHotkeysTest, SuspendedThePortalHoldsNothingUntilTheLastResume) {
    StartPortal();
    ASSERT_EQ(Register(kKeyE, mod::kControl, 1, "empty-trash"), hotkey_status::kOk);
    (void)NextBind();

    Hotkeys().Suspend();
    Hotkeys().Suspend();
    // NextBind insists on a call, so suspending must bind an empty set rather than just ignore
    // presses. That gives the combinations back to the desktop.
    EXPECT_TRUE(NextBind().empty());
    // Registered meanwhile: bound on Resume.
    ASSERT_EQ(Register(kKeyI, mod::kControl, 2, "inspect-trash"), hotkey_status::kOk);
    Activate("empty-trash");
    // Suspend was called twice, so this first Resume must not bind yet. The second one binds the
    // whole set, including what was registered in between.
    Hotkeys().Resume();
    Hotkeys().Resume();
    EXPECT_EQ(NextBind(), (std::vector<std::string>{"empty-trash CTRL+e Does empty-trash",
                                                    "inspect-trash CTRL+i Does inspect-trash"}));
    Activate("inspect-trash");
    ASSERT_TRUE(PressedTimes(1));
    // The press sent for empty-trash while suspended is missing, and it is not delivered late
    // after Resume.
    EXPECT_EQ(pressed_, (std::vector<HotkeyId>{{7, 2}}));
}

TEST_F(PortalHotkeysTest, TheSessionClosesWithTheSystem) {
    StartPortal();
    ASSERT_EQ(Register(kKeyE, mod::kControl, 1, "empty-trash"), hotkey_status::kOk);
    // Read while the system exists, because the closing line is matched against this very session.
    const std::string session = Session();
    hotkeys_.reset();
    EXPECT_TRUE(portal_->WaitForLine([&](const std::string& l) { return l == "closed " + session; },
                                     kWait));
}

}  // namespace
}  // namespace kelvary

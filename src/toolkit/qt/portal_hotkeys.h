#pragma once
// Hot keys through the desktop portal's GlobalShortcuts interface, for Wayland sessions, where a
// key grab only sees the keys typed into the program's own windows.
//
// One portal session, created when the first combination is registered, holds every
// registration as a shortcut: its id is the name Describe gave (else "hotkey-<id>"), with the
// description and the combination as the preferred trigger ("CTRL+ALT+e"). Each change binds the
// whole set again and waits, a bounded time, for the portal's answer in a nested event loop that
// leaves user input queued for later. The portal's Activated signal for one of the session's
// shortcuts, sent by the portal's own connection, calls the handler as a key press does.
//
// Answers: a combination the portal's answer leaves out (the user or the desktop declined it)
// is kTaken; no answer in time, or no session, is kUnavailable. Unregister forgets the
// registration at once (a late Activated for it is ignored) and binds the rest. While suspended
// the portal holds the empty set, so that the keys reach a field recording a shortcut; the last
// Resume binds the whole set again.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/hotkey_system.h"

class QDBusMessage;
class QEventLoop;

namespace kelvary {

// How long a call to the portal and its answer may take.
inline constexpr std::chrono::milliseconds kPortalAnswerTimeout{5000};

class PortalHotkeys final : public QObject, public HotkeySystem {
    Q_OBJECT

public:
    explicit PortalHotkeys(QDBusConnection bus,
                           std::chrono::milliseconds timeout = kPortalAnswerTimeout);
    // Closes the session, which takes the shortcuts back.
    ~PortalHotkeys() override;

    bool InstallHandler(PressedHandler pressed) override;
    void Describe(HotkeyId id, std::string_view name, std::string_view description) override;
    int Register(int key_code, unsigned modifiers, HotkeyId id, HotkeyRef* ref) override;
    int Unregister(HotkeyRef ref) override;
    void Suspend() override;
    void Resume() override;

private slots:
    void OnResponse(const QDBusMessage& message);
    void OnActivated(const QDBusMessage& message);

private:
    struct Registration {
        HotkeyRef ref = 0;
        int key_code = 0;
        unsigned modifiers = 0;
        HotkeyId id;
        QString name;
        QString description;
        QString trigger;
    };
    struct Answer {
        unsigned response = 2;
        QVariantMap results;
    };

    // Calls a portal method whose last argument is its options, adding the handle token, and
    // waits for the Response of the request it starts; nothing without an answer in time.
    std::optional<Answer> Ask(const QString& method, QVariantList arguments, QVariantMap options);
    bool EnsureSession();
    // Binds exactly these registrations; the ids the portal's answer holds, nothing without one.
    std::optional<std::vector<QString>> Bind(const std::vector<const Registration*>& set);
    std::vector<const Registration*> All() const;
    QString UniqueName(const QString& wanted) const;

    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
    PressedHandler pressed_;
    std::vector<Registration> registrations_;
    HotkeyRef next_ref_ = 1;
    int suspended_ = 0;
    // The last Describe, kept for the Register of its id.
    HotkeyId described_id_;
    QString described_name_;
    QString described_description_;
    // Empty until the portal created the session.
    QString session_;
    // The unique name of the portal's connection, the only sender of signals taken.
    QString portal_owner_;
    int next_token_ = 1;
    // Responses that arrived, by request path, until the waiting call takes them.
    std::map<QString, Answer> answers_;
    // The nested loop a call waits in, ended by each response.
    QEventLoop* waiting_ = nullptr;
};

// Which hot-key system a Wayland or X11 desktop gets.
enum class HotkeyBackend { kX11Grabs, kPortal };

// The portal's shortcuts when the session is a Wayland one (wayland_display set and not empty)
// and the portal offers them (portal_version, asked only then, gives 1 or more); otherwise the
// X11 grabs, with what X11 there is.
HotkeyBackend ChooseHotkeyBackend(const char* wayland_display,
                                  const std::function<std::optional<unsigned>()>& portal_version);

// The version of the GlobalShortcuts interface the portal on this bus offers, waiting at most
// timeout; nothing when the bus has no portal or the portal lacks the interface.
std::optional<unsigned> PortalShortcutsVersion(const QDBusConnection& bus,
                                               std::chrono::milliseconds timeout);

}  // namespace kelvary

/*
 * Turns the portal's asynchronous request and response protocol into blocking calls, and keeps the
 * program's own list of registrations as the truth that the portal is told about. Register,
 * Unregister, Suspend and Resume end in Bind, which sends a complete set through Ask; Ask waits in
 * a nested loop until OnResponse files the answer under its request path. Key presses come back
 * separately through OnActivated, which maps a shortcut's name to a registration. A handler must
 * be installed before the first Register, and the session is created on demand.
 */
#include "toolkit/qt/portal_hotkeys.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "toolkit/qt/hotkey_keys.h"

namespace kelvary {

// One shortcut as the portal takes and answers them: (id, properties).
struct PortalShortcut {
    // Carries the registration's name, not its HotkeyId or HotkeyRef; OnActivated gets the same
    // text back.
    QString id;
    QVariantMap properties;
};

// Marshals the structure (sa{sv}). Together with the reader below it must exist before
// RegisterTypes, since the D-Bus type registration uses both.
static QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order they are written above; swapping them in one operator only would
// break the signature.
static const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace kelvary

// Has to stand outside the namespace, and lets a QVariant carry the type.
Q_DECLARE_METATYPE(kelvary::PortalShortcut)

namespace kelvary {

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kRequestPrefix[] = "/org/freedesktop/portal/desktop/request/";

void RegisterTypes() {
    // The static initializer runs once per process, however many PortalHotkeys are made.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

// The request path the portal makes of a token: the caller's unique name without its colon and
// with "_" for each ".", then the token.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    // With the unique name ":1.42" and the token "kelvary2" the path ends in
    // "request/1_42/kelvary2".
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QString::fromLatin1(kRequestPrefix) + sender + QLatin1Char('/') + token;
}

int Milliseconds(std::chrono::milliseconds timeout) {
    return static_cast<int>(timeout.count());
}

}  // namespace

PortalHotkeys::PortalHotkeys(QDBusConnection bus, std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), timeout_(timeout) {
    RegisterTypes();
}

PortalHotkeys::~PortalHotkeys() {
    // Without a session the Activated signal was never connected, so there is nothing to undo.
    if (session_.isEmpty()) return;
    bus_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                    QString::fromLatin1(kInterface), QStringLiteral("Activated"), this,
                    SLOT(OnActivated(QDBusMessage)));
    // Sent without waiting for a reply, so destruction does not block on the portal.
    bus_.send(QDBusMessage::createMethodCall(QString::fromLatin1(kService), session_,
                                             QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Close")));
}

// An empty handler is refused and leaves the one already installed in place.
bool PortalHotkeys::InstallHandler(PressedHandler pressed) {
    if (!pressed) return false;
    pressed_ = std::move(pressed);
    return true;
}

// Copies both texts, so the views need not outlive the call. Each call replaces the last, so it
// must come right before the Register it belongs to, with no Describe of another id between.
void PortalHotkeys::Describe(HotkeyId id, std::string_view name, std::string_view description) {
    described_id_ = id;
    described_name_ = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    described_description_ =
        QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size()));
}

// The new registration joins the list only after the portal has accepted it, or at once while
// suspended. On every failure the list is unchanged and *ref is not written.
int PortalHotkeys::Register(int key_code, unsigned modifiers, HotkeyId id, HotkeyRef* ref) {
    if (!pressed_) return hotkey_status::kNotInstalled;
    const std::optional<std::string> trigger = PortalTrigger(key_code, modifiers);
    if (!trigger) return hotkey_status::kNoSuchKey;
    // Catches a combination this object already holds, without asking the portal.
    const bool held_here = std::any_of(
        registrations_.begin(), registrations_.end(),
        [&](const Registration& r) { return r.key_code == key_code && r.modifiers == modifiers; });
    if (held_here) return hotkey_status::kTaken;

    Registration registration;
    registration.key_code = key_code;
    registration.modifiers = modifiers;
    registration.id = id;
    registration.trigger = QString::fromStdString(*trigger);
    // A description left over from another id is not used; the name then falls back to, for
    // example, "hotkey-7" for id 7.
    const bool described = described_id_ == id && !described_name_.isEmpty();
    registration.name =
        UniqueName(described ? described_name_ : QStringLiteral("hotkey-%1").arg(id.id));
    registration.description = described && !described_description_.isEmpty()
                                   ? described_description_
                                   : registration.trigger;

    // While suspended nothing is bound; the portal sees the registration on Resume.
    if (suspended_ == 0) {
        if (!EnsureSession()) return hotkey_status::kUnavailable;
        // A bind replaces the whole set, so the registrations already held must go along with the
        // new one.
        std::vector<const Registration*> set = All();
        set.push_back(&registration);
        const std::optional<std::vector<QString>> bound = Bind(set);
        if (!bound) return hotkey_status::kUnavailable;
        // Only the new name is looked for. If "a" is held and "b" is new, an answer listing just
        // "a" means "b" was declined.
        if (std::find(bound->begin(), bound->end(), registration.name) == bound->end()) {
            return hotkey_status::kTaken;
        }
    }
    // Numbers start at 1 and are not reused after Unregister; a failed attempt uses none up.
    registration.ref = next_ref_++;
    registrations_.push_back(std::move(registration));
    *ref = registrations_.back().ref;
    return hotkey_status::kOk;
}

int PortalHotkeys::Unregister(HotkeyRef ref) {
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const Registration& r) { return r.ref == ref; });
    if (it == registrations_.end()) return hotkey_status::kUnknownRegistration;
    registrations_.erase(it);
    // Gone for the program whatever the portal answers: an Activated for it finds nothing.
    if (suspended_ == 0 && !session_.isEmpty()) (void)Bind(All());
    return hotkey_status::kOk;
}

void PortalHotkeys::Suspend() {
    // The count goes up even without a session, so a matching Resume is still needed. Only the
    // step from 0 to 1 sends the empty set.
    if (suspended_++ > 0 || session_.isEmpty()) return;
    (void)Bind({});
}

void PortalHotkeys::Resume() {
    // A Resume without a Suspend is ignored, which keeps the count from going negative.
    if (suspended_ == 0) return;
    if (suspended_ > 1) {
        --suspended_;
        return;
    }
    // Still suspended while the bind runs: an Activated that arrives before its answer was sent
    // while the portal held nothing. The registrations stay whatever the portal takes, as grabs
    // stay on the keys still free.
    if (!registrations_.empty() || !session_.isEmpty()) {
        // The session may not exist yet, when the first Register came while suspended.
        if (EnsureSession()) (void)Bind(All());
    }
    // Cleared even if the session or the bind failed; otherwise presses would stay ignored and
    // later registrations would never reach the portal.
    suspended_ = 0;
}

std::vector<const PortalHotkeys::Registration*> PortalHotkeys::All() const {
    std::vector<const Registration*> all;
    // The pointers hold only until registrations_ changes, so the result is for immediate use.
    for (const Registration& r : registrations_) all.push_back(&r);
    return all;
}

QString PortalHotkeys::UniqueName(const QString& wanted) const {
    QString name = wanted;
    // The suffix goes on the wanted name, not on the last try: with "Play" and "Play-2" held, the
    // result is "Play-3". Names must differ because the portal identifies shortcuts by them alone.
    for (int n = 2;; ++n) {
        const bool used = std::any_of(registrations_.begin(), registrations_.end(),
                                      [&](const Registration& r) { return r.name == name; });
        if (!used) return name;
        name = wanted + QLatin1Char('-') + QString::number(n);
    }
}

// session_ is set only once both the handle and the portal's owner are known. After a failure it
// stays empty, and the next call that needs a session tries again.
bool PortalHotkeys::EnsureSession() {
    if (!session_.isEmpty()) return true;
    if (!bus_.isConnected()) return false;
    QVariantMap options;
    // Session and request tokens share one counter: the first session takes "kelvary1" and Ask
    // then uses "kelvary2" for the request.
    options.insert(QStringLiteral("session_handle_token"),
                   QStringLiteral("kelvary%1").arg(next_token_++));
    const std::optional<Answer> answer = Ask(QStringLiteral("CreateSession"), {}, options);
    if (!answer || answer->response != 0) return false;
    const QVariant handle = answer->results.value(QStringLiteral("session_handle"));
    // A string in the interface's first version, an object path in some portals.
    const QString session = handle.canConvert<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
    if (session.isEmpty()) return false;
    // Signals carry the sender's unique name, not the well-known service name, so OnActivated
    // needs the owner resolved here.
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(QString::fromLatin1(kService));
    if (!owner.isValid()) return false;
    portal_owner_ = owner.value();
    session_ = session;
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                 QString::fromLatin1(kInterface), QStringLiteral("Activated"), this,
                 SLOT(OnActivated(QDBusMessage)));
    return true;
}

// Nothing means no usable answer, which Register reports as kUnavailable; an empty vector means
// the portal bound none, which it reports as kTaken.
std::optional<std::vector<QString>> PortalHotkeys::Bind(
    const std::vector<const Registration*>& set) {
    QList<PortalShortcut> shortcuts;
    // The set's pointers are read only in this loop. Ask may run a handler that changes
    // registrations_, and by then everything needed has been copied.
    for (const Registration* r : set) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), r->description);
        properties.insert(QStringLiteral("preferred_trigger"), r->trigger);
        shortcuts.append(PortalShortcut{r->name, properties});
    }
    const QVariantList arguments = {QVariant::fromValue(QDBusObjectPath(session_)),
                                    QVariant::fromValue(shortcuts), QString()};
    const std::optional<Answer> answer = Ask(QStringLiteral("BindShortcuts"), arguments, {});
    if (!answer || answer->response != 0) return std::nullopt;
    std::vector<QString> bound;
    const QVariant list = answer->results.value(QStringLiteral("shortcuts"));
    // A successful answer without a list counts as none bound.
    if (!list.isValid()) return bound;
    // An answer of another shape is no answer.
    if (!list.canConvert<QDBusArgument>() ||
        list.value<QDBusArgument>().currentSignature() != QLatin1String("a(sa{sv})")) {
        return std::nullopt;
    }
    for (const PortalShortcut& s : qdbus_cast<QList<PortalShortcut>>(list)) bound.push_back(s.id);
    return bound;
}

// Every path out runs the cleanup at the end. Calls can nest, since the event loop may deliver a
// signal whose handler registers another key; each therefore looks for its own path in answers_.
std::optional<PortalHotkeys::Answer> PortalHotkeys::Ask(const QString& method,
                                                        QVariantList arguments,
                                                        QVariantMap options) {
    const QString token = QStringLiteral("kelvary%1").arg(next_token_++);
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);

    // Listening before the call: the answer may come before the call returns.
    std::vector<QString> watched = {RequestPath(bus_, token)};
    // Connecting and disconnecting share one set of arguments, because a disconnect must match its
    // connect to take effect.
    const auto watch = [this](const QString& path, bool on) {
        const QString service = QString::fromLatin1(kService);
        const QString interface = QString::fromLatin1(kRequestInterface);
        const QString name = QStringLiteral("Response");
        if (on) {
            bus_.connect(service, path, interface, name, this, SLOT(OnResponse(QDBusMessage)));
        } else {
            bus_.disconnect(service, path, interface, name, this, SLOT(OnResponse(QDBusMessage)));
        }
    };
    watch(watched.front(), true);

    // Started before the call, so call and wait share one allowance: if the call takes 1200 of
    // 5000 ms, 3800 are left for the response.
    const QDeadlineTimer deadline(timeout_);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, Milliseconds(timeout_));
    std::optional<Answer> answer;
    // An error reply, which a timeout also yields, skips the wait and leaves the answer empty.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QString handle = qdbus_cast<QDBusObjectPath>(reply.arguments().front()).path();
        // A portal older than the handle token picks its own path.
        if (handle != watched.front()) {
            watched.push_back(handle);
            watch(handle, true);
        }
        QEventLoop loop;
        QTimer expiry;
        expiry.setSingleShot(true);
        QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Checked before waiting and after each wake-up, because the loop also ends for another
        // request's response. Without the repeat, that would look like a missing answer.
        while (!answers_.contains(handle) && !deadline.hasExpired()) {
            // Restarted with what remains, so unrelated responses cannot stretch the wait.
            expiry.start(static_cast<int>(deadline.remainingTime()));
            // Other events are handled meanwhile, the user's input waits for later. A response
            // ends the loop; it may be another request's.
            waiting_ = &loop;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            // The loop is a local, so OnResponse must not find a pointer to it after the wait.
            waiting_ = nullptr;
        }
        const auto it = answers_.find(handle);
        if (it != answers_.end()) answer = it->second;
    }
    // Done on success and failure alike, so that answers_ keeps no entry of a finished call and no
    // path stays connected.
    for (const QString& path : watched) {
        watch(path, false);
        answers_.erase(path);
    }
    return answer;
}

void PortalHotkeys::OnResponse(const QDBusMessage& message) {
    // The prefix check guarantees the two arguments read below.
    if (!message.signature().startsWith(QLatin1String("ua{sv}"))) return;
    const QVariantList arguments = message.arguments();
    Answer answer;
    answer.response = arguments.at(0).toUInt();
    answer.results = qdbus_cast<QVariantMap>(arguments.at(1));
    // Stored under the request path even if no loop is running yet, so that Ask can pick it up
    // when it gets there.
    answers_[message.path()] = std::move(answer);
    if (waiting_ != nullptr) waiting_->quit();
}

void PortalHotkeys::OnActivated(const QDBusMessage& message) {
    // Drops presses while suspended and signals from any sender but the portal connection recorded
    // with the session.
    if (suspended_ > 0 || session_.isEmpty() || message.service() != portal_owner_) return;
    // A path and a string must lead; further arguments are allowed and ignored.
    if (!message.signature().startsWith(QLatin1String("os"))) return;
    const QVariantList arguments = message.arguments();
    // The portal may signal for other sessions too, whose shortcut names could equal ours.
    if (qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != session_) return;
    const QString shortcut = arguments.at(1).toString();
    for (const Registration& r : registrations_) {
        if (r.name != shortcut) continue;
        // The handler may change the registrations: nothing of r is used after it.
        const PressedHandler pressed = pressed_;
        // Called through a copy, since a handler that calls InstallHandler would replace the
        // function it is running in.
        if (pressed) pressed(r.id);
        // Leaving at once is required, not just quicker: the handler may have invalidated the
        // loop's iterators.
        return;
    }
}

HotkeyBackend ChooseHotkeyBackend(const char* wayland_display,
                                  const std::function<std::optional<unsigned>()>& portal_version) {
    if (wayland_display == nullptr || *wayland_display == '\0') return HotkeyBackend::kX11Grabs;
    const std::optional<unsigned> version = portal_version();
    // No version and version 0 both fall back to the grabs.
    return version && *version >= 1 ? HotkeyBackend::kPortal : HotkeyBackend::kX11Grabs;
}

std::optional<unsigned> PortalShortcutsVersion(const QDBusConnection& bus,
                                               std::chrono::milliseconds timeout) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kInterface) << QStringLiteral("version");
    // The call goes through a copy because call is not const; the copy refers to the same
    // connection.
    const QDBusMessage reply = QDBusConnection(bus).call(get, QDBus::Block, Milliseconds(timeout));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Get wraps the property in a variant of its own, so it is unwrapped before the number is
    // read.
    const QVariant value = qdbus_cast<QDBusVariant>(reply.arguments().front()).variant();
    bool ok = false;
    const unsigned version = value.toUInt(&ok);
    // A value that is not a number counts as no version, not as 0.
    if (!ok) return std::nullopt;
    return version;
}

}  // namespace kelvary

// Stands in for the desktop portal's GlobalShortcuts interface (version 1) on a private session
// bus, the way a Wayland desktop's portal answers.
//
//   DBUS_SESSION_BUS_ADDRESS=unix:path=... fake_shortcuts_portal [--refuse ID]... [--misshapen]
//
// It owns org.freedesktop.portal.Desktop. CreateSession, BindShortcuts and ListShortcuts answer
// with the path of a Request object and then its Response signal; a bind keeps every shortcut
// but those named by --refuse, and its answer lists the kept ones. Sessions are per caller and
// have a Close method. With --misshapen a bind answers its shortcuts as a list of ids (as), not
// in the interface's a(sa{sv}).
//
// Control, for the test: org.kelvary.test.ShortcutsPortal.Activate(s id, s session) at
// /org/kelvary/test emits Activated (and then Deactivated) for id in that session, or in the
// newest session when session is empty.
//
// Standard output, one line each:
//   ready                                the name is owned
//   session <handle>                     a session was created
//   bind <id> <trigger> <description>    for each shortcut of a BindShortcuts call ("-" when it
//                                        has no preferred trigger)
//   bound <n>                            after the lines of one call: n shortcuts were given
//   activated <id>                       Activated went out
//   closed <handle>                      a session was closed

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kControlPath[] = "/org/kelvary/test";

void PrintLine(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

struct Shortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(Shortcut)

static QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

// The Request and Session objects: only Close, which a Session reports.
class Closable : public QObject {
    Q_OBJECT

public:
    explicit Closable(std::function<void()> closed) : closed_(std::move(closed)) {}

public slots:
    void Close() {
        if (closed_) closed_();
    }

private:
    std::function<void()> closed_;
};

class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    Portal(QDBusConnection bus, QStringList refused, bool misshapen)
        : bus_(std::move(bus)), refused_(std::move(refused)), misshapen_(misshapen) {}

    uint version() const { return 1; }

    void Activate(const QString& id, const QString& session) {
        const QString handle = session.isEmpty() ? newest_ : session;
        const auto emit_signal = [&](const char* name) {
            QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath),
                                                             QString::fromLatin1(kInterface),
                                                             QString::fromLatin1(name));
            signal << QVariant::fromValue(QDBusObjectPath(handle)) << id
                   << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
            bus_.send(signal);
        };
        emit_signal("Activated");
        emit_signal("Deactivated");
        PrintLine(QStringLiteral("activated ") + id);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        const QString sender = Escaped(message().service());
        const QString handle = QString::fromLatin1(kPath) + QStringLiteral("/session/") + sender +
                               QLatin1Char('/') +
                               Token(options, QStringLiteral("session_handle_token"));
        if (!sessions_.contains(handle)) {
            auto session = std::make_unique<Closable>([this, handle] {
                bus_.unregisterObject(handle);
                PrintLine(QStringLiteral("closed ") + handle);
                sessions_.erase(handle);
            });
            bus_.registerObject(handle, QStringLiteral("org.freedesktop.portal.Session"),
                                session.get(), QDBusConnection::ExportAllSlots);
            sessions_[handle] = Session{message().service(), std::move(session), {}};
        }
        newest_ = handle;
        PrintLine(QStringLiteral("session ") + handle);
        QVariantMap results;
        results.insert(QStringLiteral("session_handle"), handle);
        return Respond(options, results);
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const QList<Shortcut>& shortcuts,
                                  const QString& /*parent_window*/, const QVariantMap& options) {
        Session* s = Owned(session);
        if (s == nullptr) return {};
        QList<Shortcut> kept;
        for (const Shortcut& shortcut : shortcuts) {
            QString trigger =
                shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            if (trigger.isEmpty()) trigger = QStringLiteral("-");
            const QString description =
                shortcut.properties.value(QStringLiteral("description")).toString();
            PrintLine(QStringLiteral("bind %1 %2 %3").arg(shortcut.id, trigger, description));
            if (refused_.contains(shortcut.id)) continue;
            QVariantMap answered;
            answered.insert(QStringLiteral("description"), description);
            answered.insert(QStringLiteral("trigger_description"), trigger);
            kept.append(Shortcut{shortcut.id, answered});
        }
        PrintLine(QStringLiteral("bound %1").arg(shortcuts.size()));
        s->shortcuts = kept;
        QVariantMap results;
        QStringList ids;
        for (const Shortcut& shortcut : kept) ids.append(shortcut.id);
        results.insert(QStringLiteral("shortcuts"),
                       misshapen_ ? QVariant(ids) : QVariant::fromValue(kept));
        return Respond(options, results);
    }

    QDBusObjectPath ListShortcuts(const QDBusObjectPath& session, const QVariantMap& options) {
        Session* s = Owned(session);
        if (s == nullptr) return {};
        QVariantMap results;
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(s->shortcuts));
        return Respond(options, results);
    }

private:
    struct Session {
        QString owner;
        std::unique_ptr<Closable> object;
        QList<Shortcut> shortcuts;
    };

    static QString Escaped(QString sender) {
        if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
        return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    QString Token(const QVariantMap& options, const QString& key) {
        const QString token = options.value(key).toString();
        return token.isEmpty() ? QStringLiteral("fake%1").arg(next_token_++) : token;
    }

    // The caller's session, or an error reply.
    Session* Owned(const QDBusObjectPath& session) {
        const auto it = sessions_.find(session.path());
        if (it == sessions_.end() || it->second.owner != message().service()) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not the caller's session"));
            return nullptr;
        }
        return &it->second;
    }

    // Answers the call with a request path, then sends the request's Response.
    QDBusObjectPath Respond(const QVariantMap& options, const QVariantMap& results) {
        const QString request = QString::fromLatin1(kPath) + QStringLiteral("/request/") +
                                Escaped(message().service()) + QLatin1Char('/') +
                                Token(options, QStringLiteral("handle_token"));
        Closable request_object({});
        bus_.registerObject(request, QStringLiteral("org.freedesktop.portal.Request"),
                            &request_object, QDBusConnection::ExportAllSlots);
        setDelayedReply(true);
        bus_.send(message().createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << 0U << results;
        bus_.send(response);
        bus_.unregisterObject(request);
        return QDBusObjectPath(request);
    }

    QDBusConnection bus_;
    QStringList refused_;
    bool misshapen_;
    std::map<QString, Session> sessions_;
    QString newest_;
    int next_token_ = 1;
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvary.test.ShortcutsPortal")

public:
    explicit Control(Portal& portal) : portal_(portal) {}

public slots:
    void Activate(const QString& id, const QString& session) { portal_.Activate(id, session); }

private:
    Portal& portal_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList refused;
    const QStringList arguments = QCoreApplication::arguments();
    bool misshapen = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--refuse") && i + 1 < arguments.size()) {
            refused.append(arguments.at(++i));
        } else if (arguments.at(i) == QLatin1String("--misshapen")) {
            misshapen = true;
        }
    }
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_shortcuts_portal: no session bus\n");
        return 1;
    }
    Portal portal(bus, refused, misshapen);
    Control control(portal);
    if (!bus.registerObject(
            QString::fromLatin1(kPath), &portal,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerObject(QString::fromLatin1(kControlPath), &control,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QString::fromLatin1(kService))) {
        std::fprintf(stderr, "fake_shortcuts_portal: cannot own %s\n", kService);
        return 1;
    }
    PrintLine(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

#include "fake_shortcuts_portal.moc"

// Stands in for a desktop's status-notifier host on a private session bus: owns
// org.kde.StatusNotifierWatcher, reports a registered host so that Qt publishes its tray icons
// over D-Bus, and reads the tooltip of every item that registers, the way a panel would.
//
//   DBUS_SESSION_BUS_ADDRESS=unix:path=... fake_sni_watcher
//
// Standard output, one line each:
//   ready                      the name is owned and the watcher object answers
//   item <service> <path>      an item registered
//   tooltip <title>            the title of an item's ToolTip, read at registration and after
//                              each NewToolTip; a backslash is written "\\", a line feed "\n",
//                              a carriage return "\r"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <cstdio>

namespace {

constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";

void PrintLine(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString Escaped(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            out += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else {
            out += c;
        }
    }
    return out;
}

// The title field of a ToolTip value: (icon name, icon pixmaps a(iiay), title, description).
QString ToolTipTitle(const QDBusArgument& value) {
    QString icon_name;
    QString title;
    QString description;
    value.beginStructure();
    value >> icon_name;
    value.beginArray();
    while (!value.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        value.beginStructure();
        value >> width >> height >> pixels;
        value.endStructure();
    }
    value.endArray();
    value >> title >> description;
    value.endStructure();
    return title;
}

class Watcher : public QObject {
    Q_OBJECT

public:
    explicit Watcher(QDBusConnection bus) : bus_(std::move(bus)) {}

    QStringList items() const { return items_; }

    void Register(const QString& argument, const QString& sender) {
        // An item names either its own service, or only its object path on the caller's
        // connection.
        const bool is_path = argument.startsWith(QLatin1Char('/'));
        const QString service = is_path ? sender : argument;
        const QString path = is_path ? argument : QString::fromLatin1(kItemPath);
        const QString entry = service + path;
        if (items_.contains(entry)) return;
        items_.append(entry);
        PrintLine(QStringLiteral("item %1 %2").arg(service, path));
        if (!bus_.connect(service, path, QString::fromLatin1(kItemInterface),
                          QStringLiteral("NewToolTip"), this, SLOT(OnNewToolTip()))) {
            std::fprintf(stderr, "fake_sni_watcher: cannot follow the tooltip of %s\n",
                         qPrintable(service));
        }
        ReadToolTip(service, path);
        emit ItemRegistered(entry);
    }

signals:
    void ItemRegistered(const QString& entry);

private slots:
    void OnNewToolTip() {
        for (const QString& entry : items_) {
            const auto slash = entry.indexOf(QLatin1Char('/'));
            ReadToolTip(entry.left(slash), entry.mid(slash));
        }
    }

private:
    void ReadToolTip(const QString& service, const QString& path) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QString::fromLatin1(kItemInterface) << QStringLiteral("ToolTip");
        auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError()) {
                std::fprintf(stderr, "fake_sni_watcher: reading ToolTip failed: %s\n",
                             qPrintable(reply.error().message()));
                return;
            }
            const QVariant value = reply.value().variant();
            if (!value.canConvert<QDBusArgument>()) {
                std::fprintf(stderr, "fake_sni_watcher: ToolTip is not a structure\n");
                return;
            }
            PrintLine(QStringLiteral("tooltip ") +
                      Escaped(ToolTipTitle(value.value<QDBusArgument>())));
        });
    }

    QDBusConnection bus_;
    QStringList items_;  // service + path
};

// The watcher interface that status-notifier items and hosts talk to; its properties
// are part of the introspection data, which Qt reads before it asks for them.
class WatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    explicit WatcherAdaptor(Watcher* watcher) : QDBusAbstractAdaptor(watcher), watcher_(watcher) {
        setAutoRelaySignals(false);
        connect(watcher, &Watcher::ItemRegistered, this,
                &WatcherAdaptor::StatusNotifierItemRegistered);
    }

    QStringList RegisteredStatusNotifierItems() const { return watcher_->items(); }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        watcher_->Register(service, message.service());
    }
    void RegisterStatusNotifierHost(const QString& service) { (void)service; }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    Watcher* watcher_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_sni_watcher: no session bus\n");
        return 1;
    }
    Watcher watcher(bus);
    auto* adaptor = new WatcherAdaptor(&watcher);
    if (!bus.registerObject(QString::fromLatin1(kWatcherPath), &watcher,
                            QDBusConnection::ExportAdaptors)) {
        std::fprintf(stderr, "fake_sni_watcher: cannot export %s\n", kWatcherPath);
        return 1;
    }
    if (!bus.registerService(QString::fromLatin1(kWatcherService))) {
        std::fprintf(stderr, "fake_sni_watcher: cannot own %s\n", kWatcherService);
        return 1;
    }
    // A host is this program itself: announce it once the name is there to be watched.
    emit adaptor->StatusNotifierHostRegistered();
    PrintLine(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

#include "fake_sni_watcher.moc"

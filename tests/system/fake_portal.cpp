// Stands in for the desktop portal's Settings interface on a private session bus, as old portals
// have it: Read only, answering a variant inside a variant.
//
//   DBUS_SESSION_BUS_ADDRESS=unix:path=... fake_portal
//
// It owns org.freedesktop.portal.Desktop and answers Read("org.freedesktop.appearance",
// "color-scheme") with the current scheme, 0 at first; any other setting is NotFound. SIGUSR1
// emits SettingChanged for the colour scheme turning 1 (dark), then 0 for the colour scheme of
// another namespace and for another key of the appearance namespace. SIGUSR2 emits the colour
// scheme 1 once more and then 2 (light).
//
// Standard output, one line each: "ready" once the name is owned, "read <namespace> <key>" for
// each Read, "sent" after the signals of one SIGUSR went out.

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <cstdio>
#include <utility>

#include "system/user_signals.h"

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";

class Settings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit Settings(QDBusConnection bus) : bus_(std::move(bus)) {}

    void Emit(const QString& name_space, const QString& key, uint value) {
        if (name_space == QLatin1String(kAppearance) && key == QLatin1String(kColorScheme)) {
            scheme_ = value;
        }
        QDBusMessage message =
            QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                       QStringLiteral("SettingChanged"));
        message << name_space << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(message);
    }

public slots:
    QDBusVariant Read(const QString& name_space, const QString& key) {
        std::printf("read %s %s\n", qPrintable(name_space), qPrintable(key));
        std::fflush(stdout);
        if (name_space != QLatin1String(kAppearance) || key != QLatin1String(kColorScheme)) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
    }

private:
    QDBusConnection bus_;
    uint scheme_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_portal: no session bus\n");
        return 1;
    }
    Settings settings(bus);
    if (!bus.registerObject(QString::fromLatin1(kPath), &settings,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QString::fromLatin1(kService))) {
        std::fprintf(stderr, "fake_portal: cannot own %s\n", kService);
        return 1;
    }
    const auto notifier = kelvary::testing::HandleUserSignals([&settings](int signal_number) {
        const QString appearance = QString::fromLatin1(kAppearance);
        const QString scheme = QString::fromLatin1(kColorScheme);
        if (signal_number == SIGUSR1) {
            settings.Emit(appearance, scheme, 1);
            settings.Emit(QStringLiteral("org.gnome.desktop.interface"), scheme, 0);
            settings.Emit(appearance, QStringLiteral("contrast"), 0);
        } else {
            settings.Emit(appearance, scheme, 1);
            settings.Emit(appearance, scheme, 2);
        }
        std::printf("sent\n");
        std::fflush(stdout);
    });
    if (!notifier) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "fake_portal.moc"

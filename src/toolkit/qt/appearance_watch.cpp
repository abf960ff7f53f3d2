#include "toolkit/qt/appearance_watch.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QVariant>
#include <optional>
#include <utility>

namespace kelvary {

namespace {

const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kSettingsInterface[] = "org.freedesktop.portal.Settings";
const char kAppearanceNamespace[] = "org.freedesktop.appearance";
const char kColorSchemeKey[] = "color-scheme";
// The portal's "prefer dark"; 0 (no preference) and 2 (prefer light) are light.
constexpr uint kPreferDark = 1;
// Long enough for a portal being started by the bus, short enough that a hung one is not felt.
constexpr int kPortalReadMs = 2000;

// Read answers a variant inside a variant (older portals have nothing but Read); the signal
// carries one level. Both are unwrapped to the number.
std::optional<bool> SchemeIsDark(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
    return value.toUInt() == kPreferDark;
}

bool PaletteIsDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

std::optional<bool> ReadPortalScheme(QDBusConnection& bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalReadMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return SchemeIsDark(reply.arguments().constFirst());
}

}  // namespace

AppearanceWatch::AppearanceWatch() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Naming the service makes Qt take the signal only from the portal itself. The slot
        // takes the whole message: Qt 6.4 refuses (connect answers false) a slot with a
        // QDBusVariant parameter while that type's name is not yet registered.
        (void)bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                          QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"),
                          this, SLOT(SettingChanged(QDBusMessage)));
        if (const std::optional<bool> dark = ReadPortalScheme(bus)) {
            from_portal_ = true;
            dark_ = *dark;
        }
    }
    if (!from_portal_) dark_ = PaletteIsDark();
    // The application object is told of every palette change, the platform theme's included.
    // A filter there sees every event of the program, so it looks at the kind first.
    QCoreApplication::instance()->installEventFilter(this);
}

AppearanceWatch::~AppearanceWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool AppearanceWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && !from_portal_ &&
        watched == QCoreApplication::instance()) {
        Set(PaletteIsDark());
    }
    return false;
}

void AppearanceWatch::SettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args[0].toString() != QLatin1String(kAppearanceNamespace) ||
        args[1].toString() != QLatin1String(kColorSchemeKey)) {
        return;
    }
    const std::optional<bool> dark = SchemeIsDark(args[2]);
    if (!dark) return;
    from_portal_ = true;
    Set(*dark);
}

void AppearanceWatch::Set(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    if (changed_) changed_();
}

}  // namespace kelvary

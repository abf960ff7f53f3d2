#include "toolkit/qt/status_area.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <utility>

#include "toolkit/qt/x11_selection.h"

namespace kelvary {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

// A watcher that does not answer within this is taken as no status area.
constexpr int kAskTimeoutMs = 5000;

// The property Qt asks before it publishes an item over D-Bus: a watcher alone, with no panel
// showing its items, is no status area.
QDBusMessage AskHostRegistered() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Never start a watcher only to ask it.
    get.setAutoStartService(false);
    return get;
}

bool HostRegisteredIn(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

class DesktopArea final : public QObject, public StatusArea, private QAbstractNativeEventFilter {
    Q_OBJECT

public:
    DesktopArea() : bus_(QDBusConnection::sessionBus()) {
        WatchBus();
        WatchXTray();
    }

    ~DesktopArea() override {
        if (x_ != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool Present() override {
        return host_registered_ || (x_ != nullptr && SelectionOwned(x_, tray_selection_));
    }

    void OnAppear(std::function<void()> appeared) override { appeared_ = std::move(appeared); }

private slots:
    void HostRegistered() { AskWatcher(); }

private:
    void WatchBus() {
        if (!bus_.isConnected()) return;
        // Asked once, and waited for, as Qt does when it makes its first tray icon.
        const QDBusConnectionInterface* names = bus_.interface();
        if (names != nullptr && names->isServiceRegistered(kWatcherService)) {
            host_registered_ =
                HostRegisteredIn(bus_.call(AskHostRegistered(), QDBus::Block, kAskTimeoutMs));
        }
        auto* owners = new QDBusServiceWatcher(kWatcherService, bus_,
                                               QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& new_owner) {
                    host_registered_ = false;
                    if (!new_owner.isEmpty()) AskWatcher();
                });
        // From any sender: it only makes the watcher be asked again.
        (void)bus_.connect(QString(), kWatcherPath, kWatcherInterface,
                           QStringLiteral("StatusNotifierHostRegistered"), this,
                           SLOT(HostRegistered()));
    }

    // Without waiting: a watcher that has just appeared may be slow to answer, and the program
    // stays live meanwhile.
    void AskWatcher() {
        auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(AskHostRegistered()), this);
        connect(call, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    const bool registered = HostRegisteredIn(finished->reply());
                    const bool appeared = registered && !host_registered_;
                    host_registered_ = registered;
                    if (appeared) Appeared();
                });
    }

    void WatchXTray() {
        x_ = QtX11Connection();
        if (x_ == nullptr) return;
        // The tray of the first screen, the one Qt's tray icon docks in.
        tray_selection_ = InternAtom(x_, "_NET_SYSTEM_TRAY_S0", false);
        manager_ = InternAtom(x_, "MANAGER", false);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
        if (screen == nullptr || tray_selection_ == XCB_ATOM_NONE || manager_ == XCB_ATOM_NONE) {
            x_ = nullptr;
            return;
        }
        // A new tray announces itself to the root window's structure listeners (the MANAGER
        // client message); Qt listens there already, and the mask is kept as Qt set it besides.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            x_, xcb_get_window_attributes(x_, screen->root), nullptr);
        if (attributes != nullptr) {
            const std::uint32_t mask =
                attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            std::free(attributes);
            xcb_change_window_attributes(x_, screen->root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(x_);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) override {
        if (event_type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type == manager_ && client->format == 32 &&
            client->data.data32[1] == tray_selection_) {
            // Qt goes on handling the message; the tray icon is made after that.
            QTimer::singleShot(0, this, [this] { Appeared(); });
        }
        return false;
    }

    void Appeared() {
        if (appeared_) appeared_();
    }

    QDBusConnection bus_;
    bool host_registered_ = false;
    xcb_connection_t* x_ = nullptr;
    std::uint32_t tray_selection_ = 0;
    std::uint32_t manager_ = 0;
    std::function<void()> appeared_;
};

}  // namespace

std::unique_ptr<StatusArea> DesktopStatusArea() {
    return std::make_unique<DesktopArea>();
}

}  // namespace kelvary

#include "status_area.moc"

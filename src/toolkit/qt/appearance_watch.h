#pragma once
// Whether the desktop is dark. The desktop portal's colour scheme on the session bus decides when
// there is a portal; without one (no such service, or it answers with an error) the lightness of
// Qt's palette does, which the platform theme keeps in step with the desktop where it can.

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>

namespace kelvary {

class AppearanceWatch final : public QObject {
    Q_OBJECT
public:
    // Asks the portal once, waiting a short while at most: a portal that is slow to start must
    // not hold up the program's start. A portal that answers only later still takes over with
    // its first change of the scheme.
    AppearanceWatch();
    ~AppearanceWatch() override;

    bool dark() const { return dark_; }
    // Whether the portal is the source rather than the palette.
    bool from_portal() const { return from_portal_; }
    // changed() runs each time dark() turns, and at no other time.
    void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // (namespace, key, value) of one setting; the whole message, since the value's type varies.
    void SettingChanged(const QDBusMessage& message);

private:
    void Set(bool dark);

    std::function<void()> changed_;
    bool from_portal_ = false;
    bool dark_ = false;
};

}  // namespace kelvary

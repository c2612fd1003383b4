#pragma once

#include "DesktopShortcut.h"
#include "Shortcut.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <utility>

class QDBusArgument;
class QDBusMessage;
class QDBusServiceWatcher;

// The freedesktop GlobalShortcuts portal speaks in requests: each call answers a request path
// at once, and the result comes later as that request's Response signal.
namespace parlo::PortalShortcutsWire {

inline constexpr QStringView service = u"org.freedesktop.portal.Desktop";
inline constexpr QStringView path = u"/org/freedesktop/portal/desktop";
inline constexpr QStringView interface = u"org.freedesktop.portal.GlobalShortcuts";

// One shortcut as the portal passes it, a (sa{sv}): its id, and description,
// preferred_trigger or trigger_description.
struct Entry {
    QString id;
    QVariantMap properties;
};

// The shortcut in the freedesktop shortcut syntax the portal takes as preferred trigger:
// "CTRL+ALT+space", "LOGO+period"; empty for a key it cannot name.
QString preferredTrigger(const Shortcut &shortcut);

// Where a request of this connection (its unique name, ":1.42") with this handle token answers:
// /org/freedesktop/portal/desktop/request/1_42/TOKEN.
QString requestPath(QStringView uniqueName, QStringView token);

// The session handle of CreateSession's results, which frontends send as a string or an object
// path; empty when there is none.
QString sessionHandle(const QVariantMap &results);

// The shortcuts of results or signal arguments (a(sa{sv}) inside a variant, or bare).
QList<Entry> entries(const QVariant &value);

} // namespace parlo::PortalShortcutsWire

Q_DECLARE_METATYPE(parlo::PortalShortcutsWire::Entry)

QDBusArgument &operator<<(QDBusArgument &argument, const parlo::PortalShortcutsWire::Entry &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, parlo::PortalShortcutsWire::Entry &entry);

namespace parlo {

// How long a portal request may go unanswered: the portal's own answers, and a bind that may
// wait for the user in a dialog.
struct PortalTimeouts {
    std::chrono::milliseconds answer{10000};
    std::chrono::milliseconds dialog{180000};
};

// The program's one shortcut through the desktop's GlobalShortcuts portal, for Wayland sessions
// where no program may take a key itself. The order is the one every known desktop accepts:
// register the application id where the frontend knows the host Registry, create the session
// with a fixed token (desktops name what they keep after it, so the same shortcut is found
// again at the next start), hand the shortcut along already in CreateSession's options (the
// only place KDE Plasma 5.27 reads it from), list the session's shortcuts and bind only when
// ours is missing (binding may open a dialog). Each request's Response is subscribed to before
// the call, the session stays open for the program's life (closing it lets the key go), and
// when the portal's process changes the whole order runs again. Activated arrives for every
// session of every program through some frontends, so only ours counts.
class PortalShortcuts : public DesktopShortcut {
    Q_OBJECT
public:
    using Timeouts = PortalTimeouts;

    static const QString shortcutId;   // open-ring
    static const QString sessionToken; // kestrin_parlo
    static const QString applicationId; // kestrin-parlo, the basename of the desktop entry

    // description is the shortcut's name as the desktop lists it, in the interface language;
    // currentDesktop is XDG_CURRENT_DESKTOP, for where "Change shortcut" leads.
    PortalShortcuts(QDBusConnection bus, const Shortcut &preferred, QString description, QString currentDesktop,
                    Timeouts timeouts = {}, QObject *parent = nullptr);
    ~PortalShortcuts() override;

    // Asks the portal; again by itself whenever the portal's process changes.
    void start();

    State state() const override { return m_state; }
    QString trigger() const override { return m_trigger; }
    // ConfigureShortcuts where the portal has it (version 2); System Settings' shortcuts page on
    // KDE Plasma; elsewhere BindShortcuts again, which opens the desktop's dialog.
    bool configure() override;

    // The portal's interface version, 0 before it is known.
    uint version() const { return m_version; }

private Q_SLOTS:
    void receiveActivated(const QDBusMessage &message);
    void receiveShortcutsChanged(const QDBusMessage &message);

private:
    struct Answer {
        uint response = 2;
        QVariantMap results;
    };

    QCoro::Task<> setUp(quint64 generation);
    QCoro::Task<> bind(quint64 generation);
    // Calls a request method and waits for its Response; nothing when the call failed, the
    // portal did not answer in time, or the portal changed meanwhile.
    QCoro::Task<std::optional<Answer>> request(const QString &method, QVariantList arguments, QVariantMap options,
                                               std::chrono::milliseconds timeout, quint64 generation);
    QString nextToken();
    QList<PortalShortcutsWire::Entry> ours() const;
    // Takes our shortcut's key from a list the portal sent; nothing bound when ours is missing.
    void take(const QList<PortalShortcutsWire::Entry> &listed);
    void setState(State state);

    QDBusConnection m_bus;
    Shortcut m_preferred;
    QString m_description;
    QString m_desktop;
    Timeouts m_timeouts;
    QDBusServiceWatcher *m_watcher = nullptr;
    State m_state = State::asking;
    QString m_trigger;
    QString m_session; // our session's handle, once made
    uint m_version = 0;
    quint64 m_generation = 0; // counts the portal processes asked; older work stops
    quint64 m_requests = 0;
    bool m_binding = false;
};

} // namespace parlo

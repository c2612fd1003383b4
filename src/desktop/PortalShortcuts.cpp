/*
 * Lets the desktop hold the shortcut through the portal's global shortcuts on D-Bus. start()
 * subscribes to the portal's signals and runs setUp, which registers the program, reads the
 * interface version, creates a session, lists its shortcuts and binds ours when the list lacks it.
 * Those session calls go through request(), which pairs a call with the Response signal that
 * answers it later. What the portal lists ends in take(), which sets the trigger text and the
 * state. Every coroutine carries the generation it was started with; start() and a change of the
 * portal's owner raise m_generation, and a coroutine that wakes with an older number stops.
 */
#include "PortalShortcuts.h"

#include "GnomeKeybinding.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QProcess>

#include <algorithm>

using namespace Qt::StringLiterals;

// Writes the D-Bus structure (sa{sv}), the element type that entries() checks for. The order of
// the fields has to match the reading operator below.
QDBusArgument &operator<<(QDBusArgument &argument, const parlo::PortalShortcutsWire::Entry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, parlo::PortalShortcutsWire::Entry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

namespace parlo::PortalShortcutsWire {

QString preferredTrigger(const Shortcut &shortcut)
{
    return GnomeKeybinding::spelled(shortcut, {{Shortcut::control, u"CTRL+"},
                                               {Shortcut::option, u"ALT+"},
                                               {Shortcut::shift, u"SHIFT+"},
                                               {Shortcut::command, u"LOGO+"}});
}

// Gives the path at which the portal will answer, so that it can be listened to before the call is
// made. A D-Bus object path allows neither colon nor dot: the name :1.42 with the token parlo3
// ends in /request/1_42/parlo3.
QString requestPath(QStringView uniqueName, QStringView token)
{
    QString sender = uniqueName.toString();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return path + u"/request/"_s + sender + u'/' + token;
}

// The handle is accepted as an object path or as a string. Anything else, or no handle, gives an
// empty string, which setUp treats as a session that was not created.
QString sessionHandle(const QVariantMap &results)
{
    const QVariant handle = results.value(u"session_handle"_s);
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    if (handle.metaType() == QMetaType::fromType<QString>())
        return handle.toString();
    return {};
}

// The value is either a list already or still a raw D-Bus argument. The raw form is read only when
// its signature is exactly that of a list of entries; other values give an empty list, which
// take() reads as unbound.
QList<Entry> entries(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QList<Entry>>())
        return value.value<QList<Entry>>();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return {};
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType || argument.currentSignature() != u"a(sa{sv})"_s)
        return {};
    return qdbus_cast<QList<Entry>>(argument);
}

} // namespace parlo::PortalShortcutsWire

namespace parlo {

namespace Wire = PortalShortcutsWire;

// Names our shortcut to the portal, and is what setUp, take and receiveActivated compare with.
// Under a changed id an existing binding would no longer be recognised, and setUp would bind
// again.
const QString PortalShortcuts::shortcutId = u"open-ring"_s;
const QString PortalShortcuts::sessionToken = u"kestrin_parlo"_s;
const QString PortalShortcuts::applicationId = u"kestrin-parlo"_s;

namespace {

const QString requestInterface = u"org.freedesktop.portal.Request"_s;

// Holds a request's Response, which may come before the call's own reply is read.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Empty until the Response has come; request() looks here before it waits.
    std::optional<std::pair<uint, QVariantMap>> answer;

public Q_SLOTS:
    void receive(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        // The first answer counts, and a message that does not have exactly the response code and
        // the results is ignored.
        if (answer || arguments.size() != 2)
            return;
        answer.emplace(arguments[0].toUInt(), qdbus_cast<QVariantMap>(arguments[1]));
        Q_EMIT answered();
    }

Q_SIGNALS:
    // Emitted after answer is filled, so whoever wakes on it finds the value there.
    void answered();
};

QString text(QStringView view)
{
    return view.toString();
}

} // namespace

PortalShortcuts::PortalShortcuts(QDBusConnection bus, const Shortcut &preferred, QString description,
                                 QString currentDesktop, Timeouts timeouts, QObject *parent)
    : DesktopShortcut(parent)
    , m_bus(std::move(bus))
    , m_preferred(preferred)
    , m_description(std::move(description))
    , m_desktop(std::move(currentDesktop))
    , m_timeouts(timeouts)
{
    // Without these registrations QtDBus could not marshal the list from ours() that goes into the
    // call arguments. The constructor makes no call on the bus; that begins with start().
    qDBusRegisterMetaType<Wire::Entry>();
    qDBusRegisterMetaType<QList<Wire::Entry>>();
}

PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::start()
{
    // The watcher also marks that the signals are connected: a second start() skips this block, so
    // that Activated is not delivered twice for one press.
    if (!m_watcher) {
        m_watcher = new QDBusServiceWatcher(text(Wire::service), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &previous, const QString &owner) {
                    // The bus starting the portal for our first call: that call goes on.
                    if (previous.isEmpty() && !owner.isEmpty() && m_state == State::asking && m_session.isEmpty())
                        return;
                    // A new process knows nothing of our session: the whole order again.
                    ++m_generation;
                    m_session.clear();
                    // A bind still waiting returns on the new generation before it reaches its own
                    // reset of this flag. Left set, it would make the bind of the new session
                    // return at once.
                    m_binding = false;
                    if (owner.isEmpty()) {
                        // Nothing is retried from here; the next owner of the service name brings
                        // this handler back and starts the order again.
                        setState(State::unavailable);
                        return;
                    }
                    setState(State::asking);
                    setUp(m_generation);
                });
        // Activated comes for every program's sessions through some frontends: filtered by ours.
        m_bus.connect(text(Wire::service), text(Wire::path), text(Wire::interface), u"Activated"_s, this,
                      SLOT(receiveActivated(QDBusMessage)));
        m_bus.connect(text(Wire::service), text(Wire::path), text(Wire::interface), u"ShortcutsChanged"_s, this,
                      SLOT(receiveShortcutsChanged(QDBusMessage)));
    }
    ++m_generation;
    setState(State::asking);
    setUp(m_generation);
}

QString PortalShortcuts::nextToken()
{
    // The count goes up with each request, so two requests in flight listen on different paths.
    return u"parlo%1"_s.arg(++m_requests);
}

QList<Wire::Entry> PortalShortcuts::ours() const
{
    QVariantMap properties{{u"description"_s, m_description}};
    // The trigger is a wish to the desktop. A shortcut that has no spelling is sent without one
    // and keeps its description.
    if (const QString trigger = Wire::preferredTrigger(m_preferred); !trigger.isEmpty())
        properties.insert(u"preferred_trigger"_s, trigger);
    return {{shortcutId, properties}};
}

void PortalShortcuts::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

// Takes over what the desktop says about our shortcut. The first entry with our id decides; a list
// without it means unbound.
void PortalShortcuts::take(const QList<Wire::Entry> &listed)
{
    for (const Wire::Entry &entry : listed) {
        if (entry.id != shortcutId)
            continue;
        // An entry can be listed without a key: an empty or blank description counts as unbound.
        const QString trigger = entry.properties.value(u"trigger_description"_s).toString().trimmed();
        const bool changed = trigger != m_trigger;
        m_trigger = trigger;
        const State next = trigger.isEmpty() ? State::unbound : State::bound;
        // A new key while the state stays bound would go unnoticed, since setState is silent when
        // nothing changes. When the state changes too, setState alone emits, so listeners get one
        // signal. The trigger is stored before either.
        if (changed && next == m_state)
            Q_EMIT stateChanged();
        setState(next);
        return;
    }
    m_trigger.clear();
    setState(State::unbound);
}

// Makes one portal call and waits for its Response. Nothing comes back on a D-Bus error, a
// timeout, a newer generation or the destruction of this object. A refusal does come back, as an
// Answer with a response other than 0, and is left to the caller.
QCoro::Task<std::optional<PortalShortcuts::Answer>> PortalShortcuts::request(const QString &method,
                                                                             QVariantList arguments,
                                                                             QVariantMap options,
                                                                             std::chrono::milliseconds timeout,
                                                                             quint64 generation)
{
    // This object may be destroyed while the coroutine is suspended. After each wait self is
    // tested first, and the short circuit keeps m_generation from being read on a dead object.
    const QPointer<PortalShortcuts> self(this);
    const QString token = nextToken();
    options.insert(u"handle_token"_s, token);
    arguments.append(options);
    // Subscribed before the call: the answer may come before the call's reply is read.
    auto *waiter = new ResponseWaiter(this);
    QString path = Wire::requestPath(m_bus.baseService(), token);
    m_bus.connect(text(Wire::service), path, requestInterface, u"Response"_s, waiter, SLOT(receive(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(text(Wire::service), text(Wire::path), text(Wire::interface), method);
    call.setArguments(arguments);
    // The waiter is the parent, so deleting it takes the call watcher along.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(m_timeouts.answer.count())), waiter);
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    if (!self || generation != m_generation || watcher->isError()) {
        // When this object is gone its child waiter went with it, and may not be touched.
        if (self)
            waiter->deleteLater();
        co_return std::nullopt;
    }
    // Frontends before the predictable paths answer with a path of their own.
    if (const QString given = watcher->reply().arguments().value(0).value<QDBusObjectPath>().path();
        !given.isEmpty() && given != path) {
        m_bus.disconnect(text(Wire::service), path, requestInterface, u"Response"_s, waiter, SLOT(receive(QDBusMessage)));
        // The path follows the subscription, so that the disconnect further down names the one in
        // force.
        path = given;
        m_bus.connect(text(Wire::service), path, requestInterface, u"Response"_s, waiter, SLOT(receive(QDBusMessage)));
    }
    // An answer that is already here must skip the wait: its signal has passed, and the coroutine
    // would sit until the timeout.
    if (!waiter->answer)
        co_await qCoro(waiter, &ResponseWaiter::answered, timeout);
    if (!self || generation != m_generation)
        co_return std::nullopt;
    m_bus.disconnect(text(Wire::service), path, requestInterface, u"Response"_s, waiter, SLOT(receive(QDBusMessage)));
    // The deletion waits for the event loop, so the answer can still be read below.
    waiter->deleteLater();
    if (!waiter->answer)
        co_return std::nullopt;
    co_return Answer{waiter->answer->first, waiter->answer->second};
}

// Each way through ends in a state set here, by take() or by bind(), unless a newer generation has
// taken over.
QCoro::Task<> PortalShortcuts::setUp(quint64 generation)
{
    const QPointer<PortalShortcuts> self(this);
    // The host Registry (frontends from 1.19.4) wants to be the connection's first portal call;
    // older frontends answer that they have no such method, which changes nothing.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        text(Wire::service), text(Wire::path), u"org.freedesktop.host.portal.Registry"_s, u"Register"_s);
    registration.setArguments({applicationId, QVariantMap()});
    auto *registered = new QDBusPendingCallWatcher(m_bus.asyncCall(registration, int(m_timeouts.answer.count())), this);
    // The reply is awaited but not examined; the wait keeps the calls below behind the
    // registration.
    co_await qCoro(registered, &QDBusPendingCallWatcher::finished);
    if (!self || generation != m_generation)
        co_return;
    registered->deleteLater();

    // Reading the version also tests whether the interface exists at all.
    QDBusMessage get = QDBusMessage::createMethodCall(text(Wire::service), text(Wire::path),
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get.setArguments({text(Wire::interface), u"version"_s});
    auto *versioned = new QDBusPendingCallWatcher(m_bus.asyncCall(get, int(m_timeouts.answer.count())), this);
    co_await qCoro(versioned, &QDBusPendingCallWatcher::finished);
    if (!self || generation != m_generation)
        co_return;
    versioned->deleteLater();
    // No such interface: the desktop's portal has no global shortcuts.
    if (versioned->isError()) {
        setState(State::unavailable);
        co_return;
    }
    // Properties.Get wraps its value in a D-Bus variant, which is unwrapped here. configure()
    // chooses its way by this number; a value that is no number counts as 0.
    m_version = versioned->reply().arguments().value(0).value<QDBusVariant>().variant().toUInt();

    // Built before the awaits: GCC 12 cannot keep braced temporaries across a co_await.
    QVariantMap createOptions;
    createOptions.insert(u"session_handle_token"_s, sessionToken);
    createOptions.insert(u"shortcuts"_s, QVariant::fromValue(ours()));
    const std::optional<Answer> created =
        co_await request(u"CreateSession"_s, QVariantList(), createOptions, m_timeouts.answer, generation);
    if (!self || generation != m_generation)
        co_return;
    // No answer, a refusal and an answer without a handle all lead to the empty string.
    const QString session = created && created->response == 0 ? Wire::sessionHandle(created->results) : QString();
    if (session.isEmpty()) {
        setState(State::unavailable);
        co_return;
    }
    // From here on the signal handlers accept messages; with an empty m_session they ignore them.
    m_session = session;

    QVariantList listArguments;
    listArguments.append(QVariant::fromValue(QDBusObjectPath(session)));
    const std::optional<Answer> listed =
        co_await request(u"ListShortcuts"_s, listArguments, QVariantMap(), m_timeouts.answer, generation);
    if (!self || generation != m_generation)
        co_return;
    if (!listed || listed->response != 0) {
        setState(State::unavailable);
        co_return;
    }
    const QList<Wire::Entry> known = Wire::entries(listed->results.value(u"shortcuts"_s));
    // The id alone counts, with or without a key. A shortcut that is listed without one becomes
    // unbound instead of being bound again, which could open a dialog at each start.
    const bool held = std::any_of(known.cbegin(), known.cend(), [](const Wire::Entry &entry) {
        return entry.id == shortcutId;
    });
    if (held) {
        take(known);
        co_return;
    }
    co_await bind(generation);
}

QCoro::Task<> PortalShortcuts::bind(quint64 generation)
{
    // One bind at a time, and only within a session. The flag is raised before the first wait, so
    // a second call finds it set.
    if (m_binding || m_session.isEmpty())
        co_return;
    const QPointer<PortalShortcuts> self(this);
    m_binding = true;
    QVariantList arguments;
    arguments.append(QVariant::fromValue(QDBusObjectPath(m_session)));
    arguments.append(QVariant::fromValue(ours()));
    arguments.append(QString()); // no parent window: the settings window may be closed
    // The longer-lived dialog timeout applies because the user may have to answer first.
    const std::optional<Answer> bound =
        co_await request(u"BindShortcuts"_s, arguments, QVariantMap(), m_timeouts.dialog, generation);
    if (!self || generation != m_generation)
        co_return;
    m_binding = false;
    // Cancelled in the dialog or refused: the shortcut the desktop may already hold stays
    // as it was; without one nothing opens the ring.
    if (!bound || bound->response != 0) {
        if (m_state != State::bound)
            setState(State::unavailable);
        co_return;
    }
    // The key is read from the reply, as the user may have chosen another than the preferred one.
    take(Wire::entries(bound->results.value(u"shortcuts"_s)));
}

// Opens the place where the user can change the key, by one of three ways. True means that a way
// was started, not that the key has changed.
bool PortalShortcuts::configure()
{
    if (m_session.isEmpty())
        return false;
    if (m_version >= 2) {
        QDBusMessage call = QDBusMessage::createMethodCall(text(Wire::service), text(Wire::path),
                                                           text(Wire::interface), u"ConfigureShortcuts"_s);
        call.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QString(), QVariantMap()});
        // Sent without waiting for a reply, so an error from the portal does not show in the
        // result.
        return m_bus.send(call);
    }
    // Plasma keeps the shortcuts of programs on the shortcuts page of System Settings, where
    // its portal's own BindShortcuts leads too.
    const bool kde = m_desktop.split(u':').contains(u"KDE"_s, Qt::CaseInsensitive);
    if (kde) {
        // The names are tried in order, and the first program that starts ends the search;
        // startDetached answers false for one that is not installed.
        for (const QString &program : {u"systemsettings"_s, u"systemsettings5"_s}) {
            if (QProcess::startDetached(program, {u"kcm_keys"_s}))
                return true;
        }
        return false;
    }
    // Elsewhere binding again opens the desktop's dialog with the current key.
    if (m_binding)
        return true;
    // The task is not awaited: it runs on by itself, and its outcome shows through stateChanged.
    bind(m_generation);
    return true;
}

void PortalShortcuts::receiveActivated(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (m_session.isEmpty() || arguments.size() < 2)
        return;
    const QString session = arguments[0].metaType() == QMetaType::fromType<QDBusObjectPath>()
                                ? arguments[0].value<QDBusObjectPath>().path()
                                : arguments[0].toString();
    // Both have to match, the session and the id, before a press counts as ours.
    if (session != m_session || arguments[1].toString() != shortcutId)
        return;
    QString token;
    // The options are the fourth argument. Without them, or without a token in them, the press is
    // still passed on, with an empty token.
    if (arguments.size() > 3) {
        token = qdbus_cast<QVariantMap>(arguments[3]).value(u"activation_token"_s).toString();
    }
    Q_EMIT activated(token);
}

// Sent when the desktop's shortcuts for a session change. The list replaces what was known, so one
// without our id makes the shortcut unbound.
void PortalShortcuts::receiveShortcutsChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (m_session.isEmpty() || arguments.size() != 2)
        return;
    if (arguments[0].value<QDBusObjectPath>().path() != m_session)
        return;
    take(Wire::entries(arguments[1]));
}

} // namespace parlo

#include "PortalShortcuts.moc"

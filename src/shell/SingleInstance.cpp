#include "SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

const QString SingleInstance::serviceName = u"org.kestrin.Parlo"_s;
const QString SingleInstance::objectPath = u"/org/kestrin/Parlo"_s;

namespace {

QString methodName(Request request)
{
    switch (request) {
    case Request::toggleRing:
        return u"Toggle"_s;
    case Request::showSaved:
        return u"ShowSaved"_s;
    case Request::showSettings:
    case Request::stayInTray:
        break;
    }
    return u"Activate"_s;
}

// The name had an owner when the claim failed, but none by the time the call arrived.
bool ownerGone(const QString &error)
{
    return error == u"org.freedesktop.DBus.Error.ServiceUnknown"_s
        || error == u"org.freedesktop.DBus.Error.NameHasNoOwner"_s;
}

// The token of platform data: Wayland's activation token, else X11's startup id. Anything but a
// short printable string is no token.
QString activationToken(const QVariantMap &platformData)
{
    constexpr qsizetype longest = 256;
    for (const QString &key : {u"activation-token"_s, u"desktop-startup-id"_s}) {
        const QString token = platformData.value(key).toString();
        const bool printable = std::all_of(token.cbegin(), token.cend(), [](QChar c) {
            return c.unicode() > 0x20 && c.unicode() < 0x7f;
        });
        if (!token.isEmpty() && token.size() <= longest && printable)
            return token;
    }
    return QString();
}

} // namespace

SingleInstance::SingleInstance(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

SingleInstance::~SingleInstance()
{
    if (m_owner)
        m_connection.unregisterService(serviceName);
    if (m_registered)
        m_connection.unregisterObject(objectPath);
}

SingleInstance::Role SingleInstance::start(Request request, const QString &activationToken)
{
    if (!m_connection.isConnected() || !m_connection.interface())
        return Role::primary;
    // The object is in place before the name is taken, so a call that comes right after finds it.
    if (!m_registered)
        m_registered = m_connection.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    if (!m_registered)
        return Role::primary;
    // Two starts at once both try; the bus gives the name to one. A loser whose winner ended
    // before it could answer tries once more; a winner that is there but silent is not
    // replaced, since two programs would fight over the shortcut.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim =
            m_connection.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
        if (!claim.isValid())
            return Role::primary;
        if (claim.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_owner = true;
            return Role::primary;
        }
        // A start at login over a program that already runs has nothing to ask of it.
        if (request == Request::stayInTray)
            return Role::forwarded;
        const QString error = send(m_connection, request, m_answerTimeout, activationToken);
        if (error.isEmpty())
            return Role::forwarded;
        if (!ownerGone(error))
            return Role::failed;
    }
    return Role::failed;
}

void SingleInstance::setHandler(std::function<void(Request)> handler)
{
    m_handler = std::move(handler);
    const QList<Received> waiting = std::exchange(m_waiting, {});
    for (const Received &received : waiting)
        handle(received.request, received.token);
}

bool SingleInstance::forward(QDBusConnection connection, Request request, std::chrono::milliseconds timeout)
{
    return send(std::move(connection), request, timeout).isEmpty();
}

QString SingleInstance::send(QDBusConnection connection, Request request, std::chrono::milliseconds timeout,
                             const QString &activationToken)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, methodName(request));
    if (!activationToken.isEmpty())
        call << QVariantMap{{u"activation-token"_s, activationToken}};
    // Nothing on this bus starts the program on demand; a missing owner answers at once.
    call.setAutoStartService(false);
    const QDBusMessage answer = connection.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (answer.type() == QDBusMessage::ReplyMessage)
        return QString();
    return answer.errorName().isEmpty() ? u"org.freedesktop.DBus.Error.Failed"_s : answer.errorName();
}

void SingleInstance::Activate()
{
    receive(Request::showSettings);
}

void SingleInstance::Toggle()
{
    receive(Request::toggleRing);
}

void SingleInstance::ShowSaved()
{
    receive(Request::showSaved);
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    receive(Request::showSettings, activationToken(platformData));
}

void SingleInstance::Toggle(const QVariantMap &platformData)
{
    receive(Request::toggleRing, activationToken(platformData));
}

void SingleInstance::ShowSaved(const QVariantMap &platformData)
{
    receive(Request::showSaved, activationToken(platformData));
}

void SingleInstance::receive(Request request, const QString &token)
{
    // A later start waits for the answer: it goes out first, and the request is handled once
    // that start has had it. Opening the ring reads other applications through the
    // accessibility bus, where a start still blocked in its call would answer nothing.
    if (calledFromDBus()) {
        setDelayedReply(true);
        connection().send(message().createReply());
        QMetaObject::invokeMethod(
            this, [this, request, token] { handle(request, token); }, Qt::QueuedConnection);
        return;
    }
    handle(request, token);
}

void SingleInstance::handle(Request request, const QString &token)
{
    if (!m_handler) {
        m_waiting.append({request, token});
        return;
    }
    if (!token.isEmpty() && tokenHandler)
        tokenHandler(token);
    m_handler(request);
}

} // namespace parlo

#include "SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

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

SingleInstance::Role SingleInstance::start(Request request)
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
        const QString error = send(m_connection, request, m_answerTimeout);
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
    const QList<Request> waiting = std::exchange(m_waiting, {});
    for (const Request request : waiting)
        receive(request);
}

bool SingleInstance::forward(QDBusConnection connection, Request request, std::chrono::milliseconds timeout)
{
    return send(std::move(connection), request, timeout).isEmpty();
}

QString SingleInstance::send(QDBusConnection connection, Request request, std::chrono::milliseconds timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, methodName(request));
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

void SingleInstance::receive(Request request)
{
    if (m_handler)
        m_handler(request);
    else
        m_waiting.append(request);
}

} // namespace parlo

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

// Long enough for a running program busy with a request of its own; a hung one is given up
// on instead of leaving the new start waiting with it.
constexpr int answerTimeout = 10000; // milliseconds

QString methodName(Request request)
{
    switch (request) {
    case Request::toggleRing:
        return u"Toggle"_s;
    case Request::showSaved:
        return u"ShowSaved"_s;
    case Request::showSettings:
        break;
    }
    return u"Activate"_s;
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
    // Two starts at once both try; the bus gives the name to one. A loser whose winner has
    // ended meanwhile tries once more.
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
        if (forward(m_connection, request))
            return Role::forwarded;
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

bool SingleInstance::forward(QDBusConnection connection, Request request)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, methodName(request));
    const QDBusMessage answer = connection.call(call, QDBus::Block, answerTimeout);
    return answer.type() == QDBusMessage::ReplyMessage;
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

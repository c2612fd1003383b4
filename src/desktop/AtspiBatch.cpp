#include "AtspiBatch.h"

namespace parlo::atspi {
namespace {

DBusConnection *connectionOf(AtspiAccessible *object)
{
    AtspiApplication *application = object ? object->parent.app : nullptr;
    if (!application)
        return nullptr;
    // A peer-to-peer connection to the application, when libatspi has one, else the bus.
    return application->bus ? application->bus : atspi_get_a11y_bus();
}

} // namespace

Message PendingCall::request(AtspiAccessible *object, const char *interface, const char *method)
{
    AtspiApplication *application = object ? object->parent.app : nullptr;
    if (!application || !application->bus_name || !object->parent.path)
        return nullptr;
    return Message(dbus_message_new_method_call(application->bus_name, object->parent.path, interface, method));
}

PendingCall::PendingCall(AtspiAccessible *object, Message message, int timeoutMs)
{
    DBusConnection *connection = connectionOf(object);
    if (!connection || !message || timeoutMs <= 0)
        return;
    if (!dbus_connection_send_with_reply(connection, message.get(), &m_pending, timeoutMs))
        m_pending = nullptr;
}

PendingCall::~PendingCall()
{
    if (!m_pending)
        return;
    // An answer that nobody waits for any more must not keep the call alive.
    dbus_pending_call_cancel(m_pending);
    dbus_pending_call_unref(m_pending);
}

Message PendingCall::reply()
{
    if (!m_pending)
        return nullptr;
    dbus_pending_call_block(m_pending);
    Message answer(dbus_pending_call_steal_reply(m_pending));
    dbus_pending_call_unref(std::exchange(m_pending, nullptr));
    if (!answer || dbus_message_get_type(answer.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return nullptr;
    return answer;
}

} // namespace parlo::atspi

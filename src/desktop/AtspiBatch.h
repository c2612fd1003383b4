#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <memory>
#include <utility>

namespace parlo::atspi {

struct MessageUnref {
    void operator()(DBusMessage *message) const
    {
        if (message)
            dbus_message_unref(message);
    }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// One call to an accessible object whose answer is collected later, so that several calls
// to the same application wait for it once instead of once each. libatspi has no such
// form; these calls go over the same connection libatspi uses for the object.
class PendingCall {
public:
    // args: pairs of a D-Bus type and a pointer to the value, as dbus_message_append_args takes.
    template <typename... Args>
    static PendingCall send(AtspiAccessible *object, const char *interface, const char *method, int timeoutMs,
                            Args... args)
    {
        Message message = request(object, interface, method);
        if (message && sizeof...(args) > 0
            && !dbus_message_append_args(message.get(), args..., DBUS_TYPE_INVALID))
            message.reset();
        return PendingCall(object, std::move(message), timeoutMs);
    }

    PendingCall(PendingCall &&other) noexcept : m_pending(std::exchange(other.m_pending, nullptr)) {}
    PendingCall &operator=(PendingCall &&) = delete;
    PendingCall(const PendingCall &) = delete;
    PendingCall &operator=(const PendingCall &) = delete;
    ~PendingCall();

    // Waits for the answer (at most the timeout given to send); nothing for an error, a
    // timeout or a call that could not be sent.
    Message reply();

private:
    PendingCall(AtspiAccessible *object, Message message, int timeoutMs);
    static Message request(AtspiAccessible *object, const char *interface, const char *method);

    DBusPendingCall *m_pending = nullptr;
};

} // namespace parlo::atspi

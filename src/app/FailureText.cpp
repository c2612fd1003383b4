/*
 * Turns a failed request into the text the user reads, choosing a localized message by transport
 * failure and by whether the service is local, and falling back to the failure's own description.
 */
#include "FailureText.h"

#include "L10n.h"

using namespace Qt::StringLiterals;

namespace parlo {

QString failureText(const RequestFailure &failure, QStringView locale, bool localService)
{
    // Cancelled requests keep their own description even when the kind is transport, so a
    // cancellation is not shown as a network fault.
    if (failure.kind != RequestFailure::Kind::transport || failure.cancelled)
        return failure.description();
    using Transport = RequestFailure::Transport;
    const auto say = [locale](QStringView key) { return L10n::text(key, locale); };
    // There is no default label, so compilers that check enum switches can warn when a new
    // transport value has no case.
    switch (failure.transport) {
    case Transport::refused:
        return say(localService ? u"serviceNotRunning" : u"networkRefused");
    case Transport::timedOut:
        return say(localService ? u"serviceTimedOut" : u"networkTimedOut");
    case Transport::interrupted:
        return say(u"networkInterrupted");
    // For a local service an unknown host reads the same as a refused connection: the advice is to
    // start the service.
    case Transport::hostNotFound:
        return say(localService ? u"serviceNotRunning" : u"networkHostNotFound");
    // This text has no network variant, so localService plays no part here.
    case Transport::otherUser:
        return say(u"serviceOtherUser");
    case Transport::other:
        break;
    }
    // Reached for Transport::other, which has no text of its own.
    return failure.description();
}

} // namespace parlo

#pragma once

#include "APIError.h"
#include "Decoding.h"

#include <QString>

namespace parlo {

// Why a request produced no record: the service said no (an APIError), the transport
// failed (with the platform's description), or the answer could not be decoded.
struct RequestFailure {
    enum class Kind { api, transport, decoding };
    // What went wrong on the way, for transport failures, so that the interface can say it
    // in the user's language and say what to do.
    enum class Transport {
        other,
        refused,       // nothing listens at the address
        timedOut,
        interrupted,   // the connection closed or was reset before the answer was whole
        hostNotFound,
        otherUser,     // a loopback address served by another user of the computer: nothing was sent
    };

    Kind kind = Kind::transport;
    QString code;        // the APIError code; empty for the other kinds
    QString text;        // the platform's description, or the service's message
    bool cancelled = false; // the transport failed because the caller cancelled
    Transport transport = Transport::other;

    static RequestFailure fromAPIError(const APIError &error) { return {Kind::api, error.code, error.message, false, Transport::other}; }
    static RequestFailure fromDecodingError(const DecodingError &error)
    {
        return {Kind::decoding, QString(), error.description(), false, Transport::other};
    }
    static RequestFailure transportFailure(const QString &description, bool cancelled,
                                           Transport reason = Transport::other)
    {
        return {Kind::transport, QString(), description, cancelled, reason};
    }

    QString description() const { return text; }
    bool isAPIError(QStringView errorCode) const { return kind == Kind::api && code == errorCode; }
    bool operator==(const RequestFailure &) const = default;
};

} // namespace parlo

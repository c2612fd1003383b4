#pragma once

#include "APIError.h"
#include "Decoding.h"

#include <QString>

namespace parlo {

// Why a request produced no record: the service said no (an APIError), the transport
// failed (with the platform's description), or the answer could not be decoded.
struct RequestFailure {
    enum class Kind { api, transport, decoding };

    Kind kind = Kind::transport;
    QString code;        // the APIError code; empty for the other kinds
    QString text;        // what the user sees
    bool cancelled = false; // the transport failed because the caller cancelled

    static RequestFailure fromAPIError(const APIError &error) { return {Kind::api, error.code, error.message, false}; }
    static RequestFailure fromDecodingError(const DecodingError &error)
    {
        return {Kind::decoding, QString(), error.description(), false};
    }
    static RequestFailure transportFailure(const QString &description, bool cancelled)
    {
        return {Kind::transport, QString(), description, cancelled};
    }

    QString description() const { return text; }
    bool isAPIError(QStringView errorCode) const { return kind == Kind::api && code == errorCode; }
    bool operator==(const RequestFailure &) const = default;
};

} // namespace parlo

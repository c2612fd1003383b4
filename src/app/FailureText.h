#pragma once

#include "RequestFailure.h"

#include <QString>
#include <QStringView>

namespace parlo {

// What the user reads for a failed request, in the interface language. The transport
// failures a user meets (nothing listening, no answer in time, a broken connection, an
// unknown host, another user's program at a local address) get texts of our own that say
// what to do, for the local service in its own words; the service's messages, decoding
// errors and everything else keep their own text.
QString failureText(const RequestFailure &failure, QStringView locale, bool localService);

} // namespace parlo

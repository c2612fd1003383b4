#pragma once

#include <QByteArray>

namespace parlo::FaultBodies {

// Bytes `offset` to `offset + length` of an endless run of random-looking bytes that is
// never JSON. A pure function of the position, so a body of any size can be written in
// pieces without ever being held whole.
QByteArray garbage(qint64 offset, qsizetype length);

// A JSON document with an invalid UTF-8 sequence at the start of its first string value
// (objects in key order, depth first). A document without a string value stays as it is.
QByteArray withBadUtf8(const QByteArray &json);

// A JSON document whose first integral number (in the same order) is replaced by 2^64,
// which no 64-bit integer holds. A document without one stays as it is.
QByteArray withHugeNumber(const QByteArray &json);

} // namespace parlo::FaultBodies

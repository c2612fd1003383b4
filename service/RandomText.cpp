/*
 * Draws text from the system generator, one bounded value per byte or decimal digit.
 */
#include "RandomText.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace parlo::RandomText {

QString hex(int bytes)
{
    // Left uninitialized because the loop fills each byte; 16 bytes become 32 hexadecimal digits.
    QByteArray raw(bytes, Qt::Uninitialized);
    auto *generator = QRandomGenerator::system();
    for (char &byte : raw)
        byte = static_cast<char>(generator->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QString digits(int count)
{
    QString text;
    text.reserve(count);
    auto *generator = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        text.append(QChar(u'0' + static_cast<char16_t>(generator->bounded(10))));
    return text;
}

} // namespace parlo::RandomText

#include "LoopbackHost.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace parlo::LoopbackHost {

std::optional<QString> authority(const std::optional<QString> &host, int port)
{
    if (!host)
        return std::nullopt;
    const QStringList parts = host->trimmed().split(u':');
    if (parts.size() > 2)
        return std::nullopt;
    const QString name = parts[0].toLower();
    if (name != u"127.0.0.1" && name != u"localhost")
        return std::nullopt;
    if (parts.size() == 1)
        return port == 80 ? std::optional<QString>(name) : std::nullopt;
    // The port exactly as a number is written: no sign, no leading zero, no empty port.
    if (parts[1] != QString::number(port))
        return std::nullopt;
    return name + u':' + parts[1];
}

} // namespace parlo::LoopbackHost

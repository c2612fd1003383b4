/*
 * Picks the applications to ask for the active frame: those matching the window's pid if there are
 * any, otherwise every eligible one, with the slow ones last.
 */
#include "FrontApplication.h"

namespace parlo {

QList<qsizetype> FrontApplication::candidates(const QList<qint32> &applicationPids, std::optional<qint32> windowPid,
                                              qint32 ownPid, const QSet<qint32> &slow)
{
    QList<qsizetype> result;
    // This process owns the active window, so falling through to the full search would only ask
    // the wrong applications.
    if (windowPid && *windowPid == ownPid)
        return result;
    const auto eligible = [&](qint32 pid) { return pid > 0 && pid != ownPid; };
    if (windowPid) {
        for (qsizetype i = 0; i < applicationPids.size(); ++i) {
            if (eligible(applicationPids[i]) && applicationPids[i] == *windowPid)
                result.append(i);
        }
        if (!result.isEmpty())
            return result;
    }
    QList<qsizetype> later;
    for (qsizetype i = 0; i < applicationPids.size(); ++i) {
        if (eligible(applicationPids[i]))
            (slow.contains(applicationPids[i]) ? later : result).append(i);
    }
    // Both parts keep the desktop's order.
    return result + later;
}

} // namespace parlo

#pragma once

#include <QList>
#include <QSet>

#include <optional>

namespace parlo {

// Which applications on the accessibility bus may own the active window, and in which
// order to ask them for their active frame. The pid the window manager gives for the
// window names its application, except for sandboxed ones (Flatpak, Snap): their window
// gives a pid inside the sandbox and the bus the pid of a proxy, so then any application
// may be the one and only its active frame tells.
class FrontApplication {
public:
    // applicationPids: the bus's pid of each application in the desktop's order, 0 where
    // the bus could not tell. windowPid: the pid the active window gives, if any. slow:
    // applications that used up an earlier capture's time, asked after all others.
    // Returns indices into applicationPids. This process, and an application whose pid
    // is unknown (it may be this one), is never a candidate.
    static QList<qsizetype> candidates(const QList<qint32> &applicationPids, std::optional<qint32> windowPid,
                                       qint32 ownPid, const QSet<qint32> &slow);
};

} // namespace parlo

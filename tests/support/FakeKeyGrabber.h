#pragma once

#include "KeyGrabber.h"

#include <QString>
#include <QStringList>

#include <set>
#include <utility>

namespace parlo {

// A key grabber that behaves as the X server does for this client: it notes each grab
// and release, refuses the combinations in `taken`, and a press of a combination it
// holds goes to the grab instead of to the focused window.
class FakeKeyGrabber : public KeyGrabber {
public:
    using Combination = std::pair<quint32, quint32>; // stored key code, modifier bits

    bool grab(quint32 keyCode, quint32 modifiers) override
    {
        calls.push_back(QStringLiteral("grab %1/%2").arg(keyCode).arg(modifiers));
        if (taken.count({keyCode, modifiers}))
            return false;
        held.insert({keyCode, modifiers});
        return true;
    }
    void release(quint32 keyCode, quint32 modifiers) override
    {
        calls.push_back(QStringLiteral("release %1/%2").arg(keyCode).arg(modifiers));
        held.erase({keyCode, modifiers});
    }

    // True when a grab took the press (and told `pressed`); false when it goes on to
    // the focused window.
    bool intercept(quint32 keyCode, quint32 modifiers)
    {
        if (!held.count({keyCode, modifiers}))
            return false;
        if (pressed)
            pressed(0);
        return true;
    }

    QStringList calls;
    std::set<Combination> taken;
    std::set<Combination> held;
};

} // namespace parlo

#pragma once

#include "AtspiHandles.h"
#include "SelectionService.h"
#include "X11ActiveWindow.h"

#include <QSet>

#include <chrono>
#include <deque>

typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace parlo {

class Budget;

// Finds the field the user is typing in and reads its selection, as the ring opens. The
// field is known from what the accessibility bus said before the shortcut: the objects that
// last took or lost the focus, or whose selection changed. Without such news, the frontmost
// application's active window is searched for its focused object with text.
//
// Whatever is noted is only a hint: a capture checks that the object is still the focused
// one of the frontmost application before reading it. The shortcut's own key grab takes
// the focus from the whole window for as long as its key is down (GTK, Qt and LibreOffice
// drop the focused state of their focus widget then, and some name another object as
// focused), so while the window has lost the focus only to a grab, the field noted last
// still stands for it.
class AtspiCapture {
public:
    // All that a capture asks of other applications, on the main thread as the ring opens:
    // enough for an editor on a busy machine, too little for a hung one to freeze the ring.
    static constexpr std::chrono::milliseconds captureTime{150};

    // activeWindow: the window manager's view of the frontmost window, if there is one; it
    // outlives this.
    AtspiCapture(const X11ActiveWindow *activeWindow, qint32 ownPid);
    ~AtspiCapture();
    AtspiCapture(const AtspiCapture &) = delete;
    AtspiCapture &operator=(const AtspiCapture &) = delete;

    // Starts listening to the bus's news of the focus and of selections; once joined to it.
    void listen();
    // Looks up, once, the field that had the focus before any news of it came.
    void prepare(const Budget &budget);
    // The selection of the field the user is typing in, or nothing.
    Capture read(const Budget &budget);

private:
    struct Noted {
        atspi::Object<AtspiAccessible> object;
        qint32 pid = 0;
        bool tookFocus = false; // its last news: it took the focus
    };

    static void onEvent(AtspiEvent *event, void *self);
    void note(AtspiAccessible *accessible, qint32 pid, bool tookFocus);
    void forget(AtspiAccessible *accessible);
    // From the noted objects of the application; nothing when none of them tells.
    std::optional<Capture> readNoted(qint32 pid, quint32 window, const Budget &budget);

    const X11ActiveWindow *m_activeWindow;
    qint32 m_ownPid;
    AtspiEventListener *m_listener = nullptr;
    // Objects of other applications, most recent news first.
    std::deque<Noted> m_noted;
    // Applications that used up a capture's time; asked last until they answer in time.
    QSet<qint32> m_slow;
};

} // namespace parlo

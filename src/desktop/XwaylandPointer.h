#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <functional>
#include <optional>

struct xcb_connection_t;
class QSocketNotifier;

namespace parlo {

// Where the pointer is in a GNOME Wayland session, learnt through GNOME's XWayland. mutter
// animates the map of every normal window, and the enter event of a surface shown under a
// resting pointer carries the pointer's place as seen through that animation, not the real
// one. An override-redirect X window is never animated: mapped over the whole desktop for a
// moment, it hears of the pointer from XWayland in exact root coordinates.
//
// One X connection, made once by connect() while the program is idle; find() maps the window,
// answers once with the place in Qt's global coordinates, and unmaps it again.
class XwaylandPointer : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(std::optional<QPointF>)>;

    // display is the X display name (DISPLAY); an empty one makes a finder that answers nothing.
    explicit XwaylandPointer(QByteArray display, QObject *parent = nullptr);
    ~XwaylandPointer() override;

    // Connects and makes the window, unmapped; false when there is no X server that can tell
    // (none, no visual with alpha, no RandR monitors). Later calls return the first result.
    bool connect();
    // Maps the window; answer comes once the pointer's place is known, or with nothing when it
    // cannot be known (not connected, the layouts differ). A find() before the answer ends the
    // earlier one unanswered.
    void find(Answer answer);
    // Ends the finding unanswered and unmaps the window.
    void cancel();

    // A screen as Qt sees it: its geometry in Qt's global coordinates and its scale.
    struct Screen {
        QRect geometry;
        qreal scale = 1;
    };
    // Whether XWayland's monitors and Qt's screens, each in its own coordinates, are the same
    // rectangles.
    static bool sameOutputs(const QList<QRect> &xMonitors, const QList<Screen> &screens);
    // The root point `x` in Qt's global coordinates: the same point where the outputs are the
    // same and the one holding the point has scale 1; otherwise nothing. On a scaled output
    // XWayland counts logical pixels under mutter's logical layout and physical ones under its
    // physical layout (the default), and Qt reports the same screen geometry in both, so the
    // place cannot be known exactly: a place scaled by a guess would be a wrong place.
    static std::optional<QPointF> qtPlace(QPoint x, const QList<QRect> &xMonitors, const QList<Screen> &screens);

private:
    enum class Stage {
        idle,      // the window is unmapped
        measuring, // asked for XWayland's monitors, which size the window
        mapped,    // waiting for the pointer's enter or motion
    };
    void readEvents();
    void mapOver(const QList<QRect> &monitors);
    void finish(std::optional<QPoint> root);
    void unmap();

    QByteArray m_display;
    std::optional<bool> m_connected;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint32 m_window = 0;
    QSocketNotifier *m_notifier = nullptr;
    Stage m_stage = Stage::idle;
    Answer m_answer;
    unsigned int m_monitorsRequest = 0;
    QList<QRect> m_monitors;
    // The sequence number of the first request after the map: events before it come from
    // XWayland's last known place of the pointer, which may be long stale.
    quint32 m_fresh = 0;
};

} // namespace parlo

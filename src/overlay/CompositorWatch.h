#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

namespace parlo {

// Whether a compositing manager owns a screen's _NET_WM_CM_Sn selection, followed through
// XFixes selection events on the application's X connection, so that showing a panel asks
// the X server nothing. Without XFixes every question is a round trip.
class CompositorWatch final : public QAbstractNativeEventFilter {
public:
    // The watch of the selection on the connection, made on first use and kept.
    static CompositorWatch &of(xcb_connection_t *connection, xcb_atom_t selection);

    CompositorWatch(xcb_connection_t *connection, xcb_atom_t selection);
    ~CompositorWatch() override;
    CompositorWatch(const CompositorWatch &) = delete;
    CompositorWatch &operator=(const CompositorWatch &) = delete;

    bool runs();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool ask() const;

    xcb_connection_t *m_connection;
    xcb_atom_t m_selection;
    xcb_window_t m_window = XCB_WINDOW_NONE; // receives the selection events
    quint8 m_notifyEvent = 0;                // 0: no XFixes
    bool m_runs = false;
};

} // namespace parlo

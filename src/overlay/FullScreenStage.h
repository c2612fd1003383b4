#pragma once

#include "OverlayStage.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;
class QWindow;

namespace parlo {

// The overlay's stage in a Wayland session: a transparent, frameless full-screen surface on
// every output, holding the panels. The output whose surface the pointer enters keeps them and
// gives the pointer's place; the others close. A compositor that sends no enter event when
// the surface maps (some do not) leaves the ring at the centre of the focused output until
// the pointer first moves. A click on the surface outside every panel closes the overlay,
// as a click into another application does on X11. Where the enter event gives a wrong place
// (GNOME animates the surface's map, and the enter carries the place as seen through the
// animation), a probe of the desktop's own is asked first and the surface shows only after it.
class FullScreenStage : public OverlayStage {
    Q_OBJECT
public:
    // How long an opening waits for the pointer's enter event before it falls back. sway
    // (headless, drawn without a GPU) sends it 130 to 330 ms after the surface is shown: a
    // shorter wait would show the ring at the fallback place and move it a moment later.
    static constexpr std::chrono::milliseconds enterLimit{350};

    // How long an opening waits for the probe's answer before it shows the surface and waits
    // for the enter event as without a probe. GNOME's XWayland answers within 10 to 150 ms.
    static constexpr std::chrono::milliseconds probeLimit{300};

    // Asks where the pointer is by a way other than the surface: find answers once, with the
    // place in Qt's global coordinates or nothing, unless cancel comes first.
    struct PointerProbe {
        std::function<void(std::function<void(std::optional<QPointF>)>)> find;
        std::function<void()> cancel;
    };

    // How the surface covers an output.
    enum class Cover {
        fullScreen,        // a full-screen window, drawn over the desktop
        outputSizedWindow, // a window of the output's size, where a full-screen one hides the desktop
    };
    // The cover for the desktop that XDG_CURRENT_DESKTOP names.
    static Cover coverFor(const QString &currentDesktop);

    explicit FullScreenStage(Cover cover, QObject *parent = nullptr);
    ~FullScreenStage() override;

    // From the next opening on, the pointer's place comes from the probe when it answers.
    void setPointerProbe(PointerProbe probe) { m_probe = std::move(probe); }

    void host(ParloPanel &panel) override;
    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }

    // The surface that holds the panels now; null before the first opening.
    QWidget *surface() const { return m_holder; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Surface {
        QPointer<QScreen> screen;
        std::unique_ptr<QWidget> widget;
    };
    Surface *surfaceOf(QObject *window);
    Surface &surfaceFor(QScreen *screen);
    // Shows the surface of every output, to learn from their enter events where the pointer is.
    void showAll();
    void show(Surface &surface, QScreen *screen);
    void answered(std::optional<QPointF> place);
    void probeUnanswered();
    // The pointer is at `local` on the surface.
    void pointerOn(Surface &surface, QPointF local);
    void fallBack();
    // The screen the surface is shown on.
    static QScreen *screenOf(const Surface &surface);
    // Moves every panel into the surface.
    void gather(Surface &surface);
    // Lets go of every panel: no surface holds them.
    void release();

    enum class Pointer {
        asking,  // the probe is asked, no surface shows yet
        unknown, // the surfaces show, waiting for an enter event
        guessed, // the panels stand at the fallback place
        known,
    };

    std::vector<QPointer<ParloPanel>> m_panels;
    std::vector<Surface> m_surfaces;
    QPointer<QWidget> m_holder;
    Pointer m_pointer = Pointer::unknown;
    Cover m_cover;
    bool m_open = false;
    QTimer m_enterLimit;
    PointerProbe m_probe;
    QTimer m_probeLimit;
    quint64 m_opening = 0; // counts the openings, so that an answer for an earlier one is left
};

} // namespace parlo

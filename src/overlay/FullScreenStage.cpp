#include "FullScreenStage.h"

#include "ParloPanel.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo {

FullScreenStage::Cover FullScreenStage::coverFor(const QString &currentDesktop)
{
    // sway and mutter (GNOME's compositor) draw nothing below a full-screen window: the
    // surface would hide the desktop behind black. A window with a fixed size floats in sway,
    // centred on its output, and mutter places one of the output's size at the output's
    // origin, so one of the output's size covers it exactly.
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    const bool drawsBlackBelow = desktops.contains(u"sway"_s, Qt::CaseInsensitive)
        || desktops.contains(u"GNOME"_s, Qt::CaseInsensitive);
    return drawsBlackBelow ? Cover::outputSizedWindow : Cover::fullScreen;
}

FullScreenStage::FullScreenStage(Cover cover, QObject *parent)
    : OverlayStage(parent)
    , m_cover(cover)
{
    m_enterLimit.setSingleShot(true);
    m_enterLimit.setInterval(enterLimit);
    connect(&m_enterLimit, &QTimer::timeout, this, &FullScreenStage::fallBack);
    m_probeLimit.setSingleShot(true);
    m_probeLimit.setInterval(probeLimit);
    connect(&m_probeLimit, &QTimer::timeout, this, &FullScreenStage::probeUnanswered);
    // A surface of an output that has gone goes with it; the panels it held move first.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        const auto gone = std::find_if(m_surfaces.begin(), m_surfaces.end(),
                                       [screen](const Surface &surface) { return surface.screen == screen; });
        if (gone == m_surfaces.end())
            return;
        const std::unique_ptr<QWidget> widget = std::move(gone->widget);
        m_surfaces.erase(gone);
        if (widget.get() != m_holder)
            return;
        QScreen *primary = QGuiApplication::primaryScreen();
        if (primary && primary != screen) {
            gather(surfaceFor(primary));
        } else {
            release();
        }
    });
}

FullScreenStage::~FullScreenStage()
{
    if (m_pointer == Pointer::asking && m_probe.cancel)
        m_probe.cancel();
    release();
}

void FullScreenStage::release()
{
    // The panels belong to the overlay, not to the surfaces that hold them.
    for (const QPointer<ParloPanel> &entry : m_panels) {
        if (ParloPanel *panel = entry.data())
            panel->setParent(nullptr);
    }
    m_holder = nullptr;
}

void FullScreenStage::host(ParloPanel &panel)
{
    m_panels.push_back(&panel);
    // The panel is never a window of its own, not even before the first opening.
    Surface *surface = m_holder ? surfaceOf(m_holder->windowHandle()) : nullptr;
    gather(surface ? *surface : surfaceFor(QGuiApplication::primaryScreen()));
}

FullScreenStage::Surface *FullScreenStage::surfaceOf(QObject *window)
{
    for (Surface &surface : m_surfaces) {
        if (surface.widget->windowHandle() == window)
            return &surface;
    }
    return nullptr;
}

FullScreenStage::Surface &FullScreenStage::surfaceFor(QScreen *screen)
{
    for (Surface &surface : m_surfaces) {
        if (surface.screen == screen)
            return surface;
    }
    auto widget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    widget->setWindowTitle(u"Kestrin Parlo"_s);
    // Nothing of the surface itself is drawn: only the panels show.
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    widget->winId(); // makes the window, unmapped
    QWindow *window = widget->windowHandle();
    // The compositor puts a full-screen window on the output of its screen.
    window->setScreen(screen);
    window->installEventFilter(this);
    m_surfaces.push_back({screen, std::move(widget)});
    return m_surfaces.back();
}

void FullScreenStage::open()
{
    if (m_open)
        return;
    m_open = true;
    const quint64 opening = ++m_opening;
    if (m_probe.find) {
        m_pointer = Pointer::asking;
        m_probeLimit.start();
        // It may answer at once.
        m_probe.find([this, opening](std::optional<QPointF> place) {
            if (opening == m_opening)
                answered(place);
        });
        return;
    }
    showAll();
}

void FullScreenStage::showAll()
{
    m_pointer = Pointer::unknown;
    for (QScreen *screen : QGuiApplication::screens())
        show(surfaceFor(screen), screen);
    m_enterLimit.start();
}

void FullScreenStage::show(Surface &surface, QScreen *screen)
{
    QWidget *widget = surface.widget.get();
    widget->setGeometry(screen->geometry());
    if (m_cover == Cover::outputSizedWindow) {
        widget->setFixedSize(screen->geometry().size());
        widget->show();
    } else {
        widget->showFullScreen();
    }
}

void FullScreenStage::answered(std::optional<QPointF> place)
{
    if (!m_open || m_pointer != Pointer::asking)
        return;
    m_probeLimit.stop();
    QScreen *screen = place ? QGuiApplication::screenAt(place->toPoint()) : nullptr;
    if (!screen) {
        showAll();
        return;
    }
    // Only the pointer's output shows the surface; its enter event is not needed any more.
    m_pointer = Pointer::known;
    Surface &surface = surfaceFor(screen);
    gather(surface);
    show(surface, screen);
    Q_EMIT pointerAt(*place, screen, true);
}

void FullScreenStage::probeUnanswered()
{
    if (!m_open || m_pointer != Pointer::asking)
        return;
    m_probe.cancel();
    showAll();
}

void FullScreenStage::close()
{
    m_open = false;
    if (m_pointer == Pointer::asking) {
        m_pointer = Pointer::unknown;
        m_probeLimit.stop();
        m_probe.cancel();
    }
    m_enterLimit.stop();
    for (Surface &surface : m_surfaces)
        surface.widget->hide();
}

QScreen *FullScreenStage::screenOf(const Surface &surface)
{
    // Where the compositor put it: a window that is not full-screen goes to the output the
    // compositor chooses (sway's focused one), whatever screen it was meant for.
    QScreen *shown = surface.widget->windowHandle() ? surface.widget->windowHandle()->screen() : nullptr;
    return shown ? shown : surface.screen.data();
}

void FullScreenStage::gather(Surface &surface)
{
    m_holder = surface.widget.get();
    QScreen *screen = screenOf(surface);
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    for (const QPointer<ParloPanel> &entry : m_panels) {
        if (ParloPanel *panel = entry.data(); panel && panel->parentWidget() != surface.widget.get())
            panel->hostIn(surface.widget.get(), origin);
    }
}

void FullScreenStage::pointerOn(Surface &surface, QPointF local)
{
    QScreen *screen = screenOf(surface);
    if (!m_open || m_pointer == Pointer::known || !screen)
        return;
    m_pointer = Pointer::known;
    m_enterLimit.stop();
    gather(surface);
    for (Surface &other : m_surfaces) {
        if (&other != &surface)
            other.widget->hide();
    }
    Q_EMIT pointerAt(QPointF(screen->geometry().topLeft()) + local, screen, true);
}

void FullScreenStage::fallBack()
{
    if (!m_open || m_pointer != Pointer::unknown || m_surfaces.empty())
        return;
    m_pointer = Pointer::guessed;
    // The output the compositor gave the focus to, else the primary one.
    Surface *chosen = surfaceOf(QGuiApplication::focusWindow());
    for (Surface &surface : m_surfaces) {
        if (!chosen && surface.screen == QGuiApplication::primaryScreen())
            chosen = &surface;
    }
    if (!chosen)
        chosen = &m_surfaces.front();
    QScreen *screen = screenOf(*chosen);
    if (!screen)
        return;
    gather(*chosen);
    Q_EMIT pointerAt(QRectF(screen->availableGeometry()).center(), screen, false);
}

bool FullScreenStage::eventFilter(QObject *watched, QEvent *event)
{
    Surface *surface = nullptr;
    switch (event->type()) {
    case QEvent::Enter:
        if ((surface = surfaceOf(watched)))
            pointerOn(*surface, static_cast<QEnterEvent *>(event)->position());
        break;
    case QEvent::MouseMove:
        if ((surface = surfaceOf(watched)))
            pointerOn(*surface, static_cast<QMouseEvent *>(event)->position());
        break;
    case QEvent::MouseButtonPress:
        if ((surface = surfaceOf(watched)) && m_open) {
            const QPointF local = static_cast<QMouseEvent *>(event)->position();
            pointerOn(*surface, local);
            // Over no panel, or over another output's surface: a click outside the overlay.
            QWidget *under = surface->widget->childAt(local.toPoint());
            if (surface->widget.get() != m_holder || !under) {
                Q_EMIT outsideClick();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return OverlayStage::eventFilter(watched, event);
}

} // namespace parlo

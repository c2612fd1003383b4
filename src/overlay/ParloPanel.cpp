#include "ParloPanel.h"

#include "CompositorWatch.h"
#include "MenuSurface.h"
#include "Snippet.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegion>
#include <QTextEdit>
#include <QTransform>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto length = static_cast<quint16>(std::strlen(name));
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr), &std::free);
    if (!reply)
        return XCB_ATOM_NONE;
    return reply->atom;
}

// The atoms the panels use, interned once per process.
struct Atoms {
    explicit Atoms(xcb_connection_t *c)
        : state(atom(c, "_NET_WM_STATE"))
        , above(atom(c, "_NET_WM_STATE_ABOVE"))
        , sticky(atom(c, "_NET_WM_STATE_STICKY"))
        , skipTaskbar(atom(c, "_NET_WM_STATE_SKIP_TASKBAR"))
        , skipPager(atom(c, "_NET_WM_STATE_SKIP_PAGER"))
        , desktop(atom(c, "_NET_WM_DESKTOP"))
        , userTime(atom(c, "_NET_WM_USER_TIME"))
        , userTimeWindow(atom(c, "_NET_WM_USER_TIME_WINDOW"))
        , activeWindow(atom(c, "_NET_ACTIVE_WINDOW"))
    {
    }
    xcb_atom_t state, above, sticky, skipTaskbar, skipPager, desktop, userTime, userTimeWindow, activeWindow;
};

const Atoms &atoms(xcb_connection_t *c)
{
    static const Atoms value(c);
    return value;
}

template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_window_t windowProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

// The screen number of the window's root, for the compositing manager's selection name.
int screenNumber(xcb_connection_t *c, xcb_window_t window)
{
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr),
                                          &std::free);
    if (!tree)
        return 0;
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number) {
        if (it.data->root == tree->root)
            return number;
    }
    return 0;
}

// A compositing manager owns the _NET_WM_CM_Sn selection of the screen it composites.
xcb_atom_t compositorSelection(xcb_connection_t *c, xcb_window_t window)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber(c, window));
    return atom(c, name.constData());
}

// The X server's time now. Qt reads every event of its own connection on another thread, so
// the property-change round trip that yields a timestamp runs on a connection of its own,
// opened on first use and kept.
class ServerClock {
public:
    ServerClock()
    {
        int screenIndex = 0;
        m_connection = xcb_connect(nullptr, &screenIndex);
        if (xcb_connection_has_error(m_connection))
            return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenIndex && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return;
        m_window = xcb_generate_id(m_connection);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, it.data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        m_property = atom(m_connection, "_PARLO_CLOCK");
    }
    ~ServerClock() { xcb_disconnect(m_connection); }
    ServerClock(const ServerClock &) = delete;
    ServerClock &operator=(const ServerClock &) = delete;

    xcb_timestamp_t now()
    {
        if (m_window == XCB_WINDOW_NONE)
            return XCB_CURRENT_TIME;
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_property, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(m_connection);
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const XcbReply<xcb_generic_event_t> owned(event, &std::free);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        }
        return XCB_CURRENT_TIME;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
};

xcb_timestamp_t serverTime()
{
    static ServerClock clock;
    return clock.now();
}

void sendToRoot(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
}

} // namespace

QString ParloPanel::wheelTitle()
{
    return u"Kestrin Parlo menu"_s;
}

QString ParloPanel::editorTitle()
{
    return u"Kestrin Parlo Saved editor"_s;
}

QString ParloPanel::resultTitle()
{
    return u"Kestrin Parlo draft"_s;
}

ParloPanel::KeyRoute ParloPanel::route(int key, Qt::KeyboardModifiers modifiers, QStringView text,
                                       bool acceptsDigits, bool textFieldFocused, bool escapeOverText)
{
    if (key == Qt::Key_Escape && (escapeOverText || !textFieldFocused))
        return {KeyAction::escape, 0};
    if (textFieldFocused)
        return {};
    constexpr Qt::KeyboardModifiers held =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!acceptsDigits || (modifiers & held))
        return {};
    if (const std::optional<qsizetype> slot = Snippet::index(text))
        return {KeyAction::digit, static_cast<int>(*slot)};
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return {KeyAction::navigate, -1};
    case Qt::Key_Right:
    case Qt::Key_Down:
        return {KeyAction::navigate, 1};
    case Qt::Key_Return:
        return {KeyAction::confirm, 0};
    default:
        return {};
    }
}

bool ParloPanel::editsText(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

ParloPanel::ParloPanel(const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(title);
    // The title names the panel also where it is a part of a larger surface, not a window.
    setAccessibleName(title);
    setAttribute(Qt::WA_TranslucentBackground);
    // The ring keeps showing beside a focused companion panel; its cut titles and messages
    // must still be readable in full there.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ParloPanel::makeNative()
{
    // A hosted panel draws into its surface's window and has none of its own.
    if (m_native || m_hosted)
        return;
    m_native = true;
    create();
    // Keys reach the window before any of its widgets: the panel routes them first.
    windowHandle()->installEventFilter(this);
    // Another screen may have another device pixel ratio: the shape is made for the new one.
    connect(windowHandle(), &QWindow::screenChanged, this, &ParloPanel::updateShape);
    prepareNativeWindow();
    // Following the compositor takes a few round trips to set up: done now, not at the first
    // show, and drawings prepared before that show are made for the shape it will have.
    if (xcb_connection_t *c = x11Connection()) {
        m_shaped = !CompositorWatch::of(c, m_compositorSelection).runs();
        updateShape();
    }
}

void ParloPanel::showEvent(QShowEvent *event)
{
    // Sent before the window is mapped, so the window manager still reads the states.
    makeNative();
    QWidget::showEvent(event);
}

void ParloPanel::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    outline = nullptr;
    if (!content)
        return;
    layout()->addWidget(content);
    // The card may be the content itself or the card the content is drawn on.
    MenuSurface *surface = qobject_cast<MenuSurface *>(content);
    if (!surface)
        surface = content->findChild<MenuSurface *>(QString(), Qt::FindDirectChildrenOnly);
    if (surface) {
        outline = [this, surface] { return surface->outline().translated(surface->mapTo(this, QPoint())); };
        // The card takes its size from the content's layout, after the panel's own resize.
        surface->installEventFilter(this);
    }
    content->installEventFilter(this);
    updateShape();
}

void ParloPanel::setFrame(const QRect &frame)
{
    setGeometry(m_hosted ? frame.translated(-m_hostOrigin) : frame);
    updateShape();
}

QRect ParloPanel::frame() const
{
    return m_hosted ? geometry().translated(m_hostOrigin) : geometry();
}

void ParloPanel::hostIn(QWidget *surface, QPoint origin)
{
    if (m_keySource)
        m_keySource->removeEventFilter(this);
    m_hosted = true;
    m_hostOrigin = origin;
    setParent(surface);
    // Shown only when the overlay shows it, not with the surface.
    hide();
    m_keySource = surface->windowHandle();
    if (m_keySource)
        m_keySource->installEventFilter(this);
}

void ParloPanel::present(const QRect &frame, quint32 userTime)
{
    reveal(frame);
    // The shortcut's key press is consumed by the grab, so Qt never sees its time.
    requestActivation(this, userTime);
}

void ParloPanel::reveal(const QRect &frame)
{
    makeNative();
    xcb_connection_t *c = x11Connection();
    if (c && !isVisible()) {
        // A compositor may have started or stopped since the last show.
        m_shaped = !CompositorWatch::of(c, m_compositorSelection).runs();
        prepareNativeWindow();
    }
    setFrame(frame);
    // Mapped with a user time of 0, which tells the window manager not to focus it.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    raise();
    if (c)
        xcb_flush(c);
}

void ParloPanel::requestActivation(QWidget *widget, quint32 userTime)
{
    xcb_connection_t *c = x11Connection();
    if (!c) {
        widget->activateWindow();
        return;
    }
    const xcb_timestamp_t time = userTime ? userTime : serverTime();
    const auto window = static_cast<xcb_window_t>(widget->winId());
    const Atoms &a = atoms(c);
    // The window that carries the user time is a child Qt makes once and keeps: looked up
    // until it exists, then remembered on the widget.
    const char *const remembered = "parloUserTimeWindow";
    auto timeWindow = static_cast<xcb_window_t>(widget->property(remembered).toUInt());
    if (timeWindow == XCB_WINDOW_NONE) {
        timeWindow = windowProperty(c, window, a.userTimeWindow);
        if (timeWindow != XCB_WINDOW_NONE)
            widget->setProperty(remembered, QVariant::fromValue<quint32>(timeWindow));
        else
            timeWindow = window;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, timeWindow, a.userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
    // Source 1: an application's own request, with the time of the user's action.
    sendToRoot(c, window, a.activeWindow, {1, time, XCB_WINDOW_NONE, 0, 0});
    xcb_flush(c);
}

void ParloPanel::prepareNativeWindow()
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    const Atoms &a = atoms(c);
    if (m_compositorSelection == XCB_ATOM_NONE)
        m_compositorSelection = compositorSelection(c, window);
    // Written while the window is unmapped, where the window manager has withdrawn every
    // state: Qt adds its own to these when it maps the window, and the window manager reads
    // them as it takes the window on.
    const std::array<xcb_atom_t, 4> states{a.above, a.sticky, a.skipTaskbar, a.skipPager};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.state, XCB_ATOM_ATOM, 32,
                        static_cast<quint32>(states.size()), states.data());
    const quint32 allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
}

QRegion ParloPanel::shapeRegion(const QPainterPath &outline, qreal ratio)
{
    return QRegion(outline.toFillPolygon(QTransform::fromScale(ratio, ratio)).toPolygon());
}

void ParloPanel::updateShape()
{
    // The shape belongs to the native window: makeNative sets it once the window exists.
    if (!m_native)
        return;
    // Without a compositor there is no alpha: pixels outside the outline would show black.
    setNativeShape(m_shaped && outline ? shapeRegion(outline(), windowHandle()->devicePixelRatio()) : QRegion());
}

void ParloPanel::setNativeShape(const QRegion &region)
{
    // Set on the X window itself: Qt's widget mask is a region of the panel's coordinates,
    // which it scales to the screen's pixels in steps of the device pixel ratio. Only X11
    // panels are ever shaped.
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    if (region.isEmpty()) {
        // No shape at all: the whole window shows.
        if (std::exchange(m_hasShape, false))
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_PIXMAP_NONE);
        return;
    }
    m_hasShape = true;
    QList<xcb_rectangle_t> rectangles;
    rectangles.reserve(region.rectCount());
    for (const QRect &r : region) {
        rectangles.append({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                           static_cast<uint16_t>(r.height())});
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<quint32>(rectangles.size()), rectangles.constData());
}

bool ParloPanel::drawsOpaque(const QWidget *widget)
{
    const auto *panel = qobject_cast<const ParloPanel *>(widget->window());
    return panel && panel->shaped();
}

void ParloPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShape();
}

bool ParloPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    // A hosted panel takes the keys of its surface while the focus is inside it.
    if (m_keySource && watched == m_keySource && event->type() == QEvent::KeyPress && isVisible()) {
        QWidget *focused = QApplication::focusWidget();
        if (focused && (focused == this || isAncestorOf(focused)))
            return handleKey(static_cast<QKeyEvent *>(event));
    }
    // The outline follows the content's size and state; the shape must follow the outline.
    if (watched != windowHandle() && event->type() == QEvent::Resize)
        updateShape();
    return QWidget::eventFilter(watched, event);
}

bool ParloPanel::handleKey(QKeyEvent *event)
{
    const KeyRoute r = route(event->key(), event->modifiers(), event->text(), acceptsDigits,
                             editsText(focusWidget()), escapeOverText);
    switch (r.action) {
    case KeyAction::pass:
        return false;
    case KeyAction::escape:
        if (escape)
            escape();
        break;
    case KeyAction::digit:
        if (digit)
            digit(r.value);
        break;
    case KeyAction::navigate:
        if (navigate)
            navigate(r.value);
        break;
    case KeyAction::confirm:
        if (confirm)
            confirm();
        break;
    }
    event->accept();
    return true;
}

} // namespace parlo

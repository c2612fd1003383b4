#include "AtspiSelectionService.h"

#include "AccessibilitySettings.h"
#include "AtspiElement.h"
#include "AtspiHandles.h"
#include "Graphemes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace parlo {
namespace {

// A hung application must not freeze the ring for libatspi's default of 15 s.
constexpr int callTimeoutMs = 1000;
constexpr int startupTimeoutMs = 3000;
constexpr int dbusTimeoutMs = 1000;
// Bounds for the walk through a toolkit without the Collection interface.
constexpr int maxWalkDepth = 64;
constexpr int maxWalkNodes = 4000;

using atspi::Buffer;
using atspi::Error;
using atspi::Object;

bool hasState(AtspiAccessible *accessible, AtspiStateType state)
{
    Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

bool isPassword(AtspiAccessible *accessible)
{
    Error error;
    return atspi_accessible_get_role(accessible, error.out()) == ATSPI_ROLE_PASSWORD_TEXT;
}

qint32 processId(AtspiAccessible *accessible)
{
    Error error;
    const guint pid = atspi_accessible_get_process_id(accessible, error.out());
    return error.failed() ? 0 : static_cast<qint32>(pid);
}

std::vector<Object<AtspiAccessible>> children(AtspiAccessible *accessible)
{
    std::vector<Object<AtspiAccessible>> result;
    Error error;
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    for (gint i = 0; !error.failed() && i < count; ++i) {
        if (Object<AtspiAccessible> child{atspi_accessible_get_child_at_index(accessible, i, error.out())})
            result.push_back(std::move(child));
    }
    return result;
}

// The application whose frame is active: the one with the given pid when the window
// manager named it, otherwise any application but this one with an active frame.
struct Frame {
    Object<AtspiAccessible> application;
    Object<AtspiAccessible> frame;
};

std::optional<Frame> activeFrame(std::optional<qint32> pid, qint32 ownPid)
{
    Object<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    for (Object<AtspiAccessible> &application : children(desktop.get())) {
        // The pid comes from the bus, not from the application: safe for our own.
        const qint32 appPid = processId(application.get());
        if (appPid == ownPid || (pid && appPid != *pid))
            continue;
        std::vector<Object<AtspiAccessible>> frames = children(application.get());
        for (Object<AtspiAccessible> &frame : frames) {
            if (hasState(frame.get(), ATSPI_STATE_ACTIVE))
                return Frame{std::move(application), std::move(frame)};
        }
    }
    return std::nullopt;
}

Object<AtspiAccessible> focusedByCollection(AtspiAccessible *frame)
{
    Object<AtspiCollection> collection(atspi_accessible_get_collection_iface(frame));
    if (!collection)
        return nullptr;
    Object<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    Object<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                     ATSPI_Collection_MATCH_ALL, nullptr,
                                                     ATSPI_Collection_MATCH_ALL, nullptr,
                                                     ATSPI_Collection_MATCH_ALL, FALSE));
    Error error;
    GArray *matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
                                                   error.out());
    if (!matches)
        return nullptr;
    Object<AtspiAccessible> found;
    for (guint i = 0; i < matches->len; ++i) {
        auto *match = g_array_index(matches, AtspiAccessible *, i);
        if (!found && match)
            found.reset(match);
        else if (match)
            g_object_unref(match);
    }
    g_array_free(matches, TRUE);
    return found;
}

// Depth first through the showing part of the tree only.
Object<AtspiAccessible> focusedByWalk(AtspiAccessible *node, int depth, int &budget)
{
    if (depth > maxWalkDepth || --budget < 0)
        return nullptr;
    for (Object<AtspiAccessible> &child : children(node)) {
        Object<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return std::move(child);
        if (Object<AtspiAccessible> found = focusedByWalk(child.get(), depth + 1, budget))
            return found;
    }
    return nullptr;
}

Object<AtspiAccessible> focusedElement(AtspiAccessible *frame)
{
    if (Object<AtspiAccessible> found = focusedByCollection(frame))
        return found;
    int budget = maxWalkNodes;
    return focusedByWalk(frame, 0, budget);
}

struct Selection {
    gint start = 0;
    gint end = 0;
    QString text;
};

// The first selected range of the element and its text.
std::optional<Selection> readSelection(AtspiText *text)
{
    Error error;
    if (atspi_text_get_n_selections(text, error.out()) < 1 || error.failed())
        return std::nullopt;
    Buffer<AtspiRange> range(atspi_text_get_selection(text, 0, error.out()));
    if (!range || error.failed() || range->end_offset <= range->start_offset)
        return std::nullopt;
    Buffer<gchar> selected(atspi_text_get_text(text, range->start_offset, range->end_offset, error.out()));
    if (!selected || error.failed())
        return std::nullopt;
    return Selection{range->start_offset, range->end_offset, QString::fromUtf8(selected.get())};
}

std::optional<QRectF> selectionBounds(AtspiText *text, const Selection &selection)
{
    Error error;
    Buffer<AtspiRect> rect(atspi_text_get_range_extents(text, selection.start, selection.end,
                                                        ATSPI_COORD_TYPE_SCREEN, error.out()));
    if (!rect || error.failed() || rect->width <= 0 || rect->height <= 0)
        return std::nullopt;
    // AT-SPI reports device pixels; Qt's global coordinates are device independent.
    qreal ratio = 1.0;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); app && app->primaryScreen())
        ratio = app->primaryScreen()->devicePixelRatio();
    return QRectF(rect->x / ratio, rect->y / ratio, rect->width / ratio, rect->height / ratio);
}

ToolkitText::Units unitsOf(AtspiAccessible *application)
{
    Error error;
    Buffer<gchar> name(atspi_accessible_get_toolkit_name(application, error.out()));
    return ToolkitText::unitsFor(name ? QString::fromUtf8(name.get()) : QString());
}

bool processRuns(qint32 pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

QDBusMessage a11yStatusCall(const QString &method)
{
    return QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                          u"org.freedesktop.DBus.Properties"_s, method);
}

} // namespace

AtspiSelectionService::AtspiSelectionService()
    : AtspiSelectionService(X11ActiveWindow::forApplication())
{
}

AtspiSelectionService::AtspiSelectionService(std::optional<X11ActiveWindow> activeWindow)
    : m_activeWindow(std::move(activeWindow))
    , m_ownPid(static_cast<qint32>(QCoreApplication::applicationPid()))
{
}

void AtspiSelectionService::ensureConnected()
{
    if (m_connected)
        return;
    atspi_init();
    atspi_set_timeout(callTimeoutMs, startupTimeoutMs);
    m_connected = true;
}

bool AtspiSelectionService::isTrusted() const
{
    QDBusMessage call = a11yStatusCall(u"Get"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

std::optional<SelectionContext> AtspiSelectionService::capture()
{
    if (!isTrusted())
        return std::nullopt;
    std::optional<qint32> frontPid;
    quint32 window = 0;
    if (m_activeWindow) {
        if (const std::optional<X11ActiveWindow::Window> active = m_activeWindow->active()) {
            if (active->id == 0)
                return std::nullopt; // nothing is frontmost
            if (active->pid == m_ownPid)
                return std::nullopt;
            window = active->id;
            if (active->pid > 0)
                frontPid = active->pid;
        }
    }
    ensureConnected();
    std::optional<Frame> front = activeFrame(frontPid, m_ownPid);
    if (!front)
        return std::nullopt;
    Object<AtspiAccessible> focused = focusedElement(front->frame.get());
    if (!focused || isPassword(focused.get())) // passwords are never read
        return std::nullopt;
    Object<AtspiText> text(atspi_accessible_get_text_iface(focused.get()));
    if (!text)
        return std::nullopt;
    std::optional<Selection> selection = readSelection(text.get());
    if (!selection || selection->text.trimmed().isEmpty()
        || Graphemes::exceeds(selection->text, SelectionContext::maximumLength))
        return std::nullopt;

    SelectionContext context;
    context.pid = processId(focused.get());
    if (context.pid <= 0 || context.pid == m_ownPid)
        return std::nullopt;
    context.element = std::make_shared<AtspiElement>(focused.get(), unitsOf(front->application.get()), window);
    context.text = selection->text;
    context.range = TextRange{selection->start, selection->end - selection->start};
    context.bounds = selectionBounds(text.get(), *selection);
    return context;
}

InsertResult AtspiSelectionService::insert(const QString &newText, const SelectionContext &context)
{
    if (!isTrusted())
        return InsertResult::refused;
    const auto *element = dynamic_cast<const AtspiElement *>(context.element.get());
    if (!element || context.pid == m_ownPid)
        return InsertResult::refused;
    ensureConnected();
    AtspiAccessible *accessible = element->accessible();
    if (isPassword(accessible) || !processRuns(context.pid) || processId(accessible) != context.pid)
        return InsertResult::refused;

    Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return InsertResult::refused;
    const std::optional<Selection> selection = readSelection(text.get());
    if (!selection || selection->text != context.text)
        return InsertResult::refused; // the user changed the selection after the ring opened
    if (context.range && *context.range != TextRange{selection->start, selection->end - selection->start})
        return InsertResult::refused;
    Object<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
    if (!editable || !hasState(accessible, ATSPI_STATE_EDITABLE))
        return InsertResult::refused;

    if (m_activeWindow && element->window())
        m_activeWindow->activate(element->window());
    // There is no atomic compare-and-replace: replace right after the check.
    const QByteArray utf8 = newText.toUtf8();
    const auto insertLength = static_cast<gint>(ToolkitText::insertLength(newText, element->units()));
    Error error;
    if (!atspi_editable_text_delete_text(editable.get(), selection->start, selection->end, error.out())
        || error.failed())
        return InsertResult::refused;
    if (!atspi_editable_text_insert_text(editable.get(), selection->start, utf8.constData(), insertLength,
                                         error.out())
        || error.failed()) {
        // The selection is already gone: put the user's text back rather than lose it.
        const QByteArray original = context.text.toUtf8();
        Error restoreError;
        atspi_editable_text_insert_text(editable.get(), selection->start, original.constData(),
                                        static_cast<gint>(ToolkitText::insertLength(context.text, element->units())),
                                        restoreError.out());
        return InsertResult::refused;
    }

    // Prove the new text is in place, in the toolkit's own units.
    const auto end = static_cast<gint>(selection->start + ToolkitText::length(newText, element->units()));
    Buffer<gchar> written(atspi_text_get_text(text.get(), selection->start, end, error.out()));
    return written && !error.failed() && QString::fromUtf8(written.get()) == newText ? InsertResult::inserted
                                                                                     : InsertResult::altered;
}

void AtspiSelectionService::requestPermission()
{
    QDBusMessage call = a11yStatusCall(u"Set"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeoutMs);

    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    for (const AccessibilitySettings::Command &command : AccessibilitySettings::commands(desktop)) {
        if (!QStandardPaths::findExecutable(command.program).isEmpty()) {
            QProcess::startDetached(command.program, command.arguments);
            return;
        }
    }
}

} // namespace parlo

#include "AtspiSelectionService.h"

#include "AccessibilitySettings.h"
#include "AtspiBatch.h"
#include "AtspiElement.h"
#include "AtspiHandles.h"
#include "FrontApplication.h"
#include "Graphemes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// A hung application must not freeze the ring for libatspi's default of 15 s. The same
// limit holds for an application that has just started (libatspi would grant it more),
// so that a call either answers within it or is known to have timed out.
constexpr int callTimeoutMs = 1000;
// Putting a field back may first have to wait for a call of ours that the other
// application is still working through.
constexpr int restoreTimeoutMs = 2500;
constexpr int dbusTimeoutMs = 1000;
// All that a capture asks of other applications, on the main thread as the ring opens:
// enough for an editor on a busy machine, too little for a hung one to freeze the ring.
constexpr std::chrono::milliseconds captureBudget{150};
// Text compared on either side of a selection to tell that a field is as it was.
constexpr gint marginUnits = 32;
// Bounds for the walk through a toolkit without the Collection interface.
constexpr int maxWalkDepth = 64;
constexpr int maxWalkNodes = 4000;
// Sent by a toolkit when one of its objects gains (detail 1) or loses (0) the focus.
constexpr const char *focusEvent = "object:state-changed:focused";

using atspi::Buffer;
using atspi::Error;
using atspi::Object;

} // namespace

// The time that AT-SPI calls may wait. With a total, each call may wait only for what
// is left of it, so an application that does not answer costs the rest of the total and
// no more; without one, each call may wait callTimeoutMs. libatspi's timeout is one
// setting for the process, so it is set before every call and put back afterwards. Its
// wait for a reply can take up to twice the timeout (it looks at the clock only after a
// full wait), so a call is given half of what is left.
class Budget {
public:
    explicit Budget(std::optional<std::chrono::milliseconds> total = std::nullopt, int perCallMs = callTimeoutMs)
        : m_deadline(total ? QDeadlineTimer(*total, Qt::PreciseTimer) : QDeadlineTimer(QDeadlineTimer::Forever))
        , m_perCallMs(perCallMs)
    {
    }
    ~Budget() { atspi_set_timeout(callTimeoutMs, callTimeoutMs); }
    Budget(const Budget &) = delete;
    Budget &operator=(const Budget &) = delete;

    // Lets the next call wait for what is left; false when nothing is.
    bool next() const
    {
        if (m_deadline.isForever()) {
            atspi_set_timeout(m_perCallMs, m_perCallMs);
            return true;
        }
        const qint64 left = m_deadline.remainingTime();
        if (left <= 0)
            return false;
        const auto ms = static_cast<int>(std::min<qint64>((left + 1) / 2, m_perCallMs));
        atspi_set_timeout(ms, ms);
        return true;
    }
    int left() const
    {
        if (m_deadline.isForever())
            return m_perCallMs;
        return static_cast<int>(std::clamp<qint64>(m_deadline.remainingTime(), 0, m_perCallMs));
    }
    bool spent() const { return m_deadline.hasExpired(); }
    void restart(std::chrono::milliseconds total) { m_deadline.setRemainingTime(total, Qt::PreciseTimer); }

private:
    QDeadlineTimer m_deadline;
    int m_perCallMs;
};

namespace {

bool hasState(AtspiAccessible *accessible, AtspiStateType state, const Budget &budget)
{
    if (!budget.next())
        return false;
    Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

// True also when the role cannot be read: what may be a password is neither read nor written.
bool mayBePassword(AtspiAccessible *accessible, const Budget &budget)
{
    if (!budget.next())
        return true;
    Error error;
    const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
    return error.failed() || role == ATSPI_ROLE_PASSWORD_TEXT;
}

qint32 processId(AtspiAccessible *accessible, const Budget &budget)
{
    if (!budget.next())
        return 0;
    Error error;
    const guint pid = atspi_accessible_get_process_id(accessible, error.out());
    return error.failed() ? 0 : static_cast<qint32>(pid);
}

std::vector<Object<AtspiAccessible>> children(AtspiAccessible *accessible, const Budget &budget)
{
    std::vector<Object<AtspiAccessible>> result;
    if (!budget.next())
        return result;
    Error error;
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    for (gint i = 0; !error.failed() && i < count && budget.next(); ++i) {
        if (Object<AtspiAccessible> child{atspi_accessible_get_child_at_index(accessible, i, error.out())})
            result.push_back(std::move(child));
    }
    return result;
}

Object<AtspiAccessible> activeFrameOf(AtspiAccessible *application, const Budget &budget)
{
    for (Object<AtspiAccessible> &frame : children(application, budget)) {
        if (hasState(frame.get(), ATSPI_STATE_ACTIVE, budget))
            return std::move(frame);
    }
    return nullptr;
}

struct Frame {
    qint32 pid = 0; // of the application, as the bus reports it
    Object<AtspiAccessible> application;
    Object<AtspiAccessible> frame;
};

// The application with the active frame, among the candidates for the active window.
// One that uses up the budget is remembered as slow and asked last from then on, so that
// a hung application (whose frame may still read as active from libatspi's cache) does
// not keep every capture from reaching the others.
std::optional<Frame> activeFrame(std::optional<qint32> windowPid, qint32 ownPid, QSet<qint32> &slow,
                                 const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Object<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    std::vector<Object<AtspiAccessible>> applications = children(desktop.get(), budget);
    QList<qint32> pids;
    for (const Object<AtspiAccessible> &application : applications)
        pids.append(processId(application.get(), budget)); // asks the bus, not the application
    if (budget.spent())
        return std::nullopt;
    slow.intersect(QSet<qint32>(pids.cbegin(), pids.cend()));
    for (const qsizetype i : FrontApplication::candidates(pids, windowPid, ownPid, slow)) {
        Object<AtspiAccessible> frame = activeFrameOf(applications[static_cast<size_t>(i)].get(), budget);
        if (budget.spent()) {
            slow.insert(pids[i]);
            return std::nullopt;
        }
        slow.remove(pids[i]);
        if (frame)
            return Frame{pids[i], std::move(applications[static_cast<size_t>(i)]), std::move(frame)};
    }
    return std::nullopt;
}

Object<AtspiAccessible> focusedByCollection(AtspiAccessible *frame, const Budget &budget)
{
    if (!budget.next())
        return nullptr;
    Object<AtspiCollection> collection(atspi_accessible_get_collection_iface(frame));
    if (!collection || !budget.next())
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
Object<AtspiAccessible> focusedByWalk(AtspiAccessible *node, int depth, int &nodes, const Budget &budget)
{
    if (depth > maxWalkDepth || --nodes < 0)
        return nullptr;
    for (Object<AtspiAccessible> &child : children(node, budget)) {
        if (!budget.next())
            return nullptr;
        Object<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return std::move(child);
        if (Object<AtspiAccessible> found = focusedByWalk(child.get(), depth + 1, nodes, budget))
            return found;
    }
    return nullptr;
}

Object<AtspiAccessible> focusedElement(AtspiAccessible *frame, const Budget &budget)
{
    if (Object<AtspiAccessible> found = focusedByCollection(frame, budget))
        return found;
    int nodes = maxWalkNodes;
    return focusedByWalk(frame, 0, nodes, budget);
}

std::optional<QString> textBetween(AtspiText *text, gint start, gint end, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    Buffer<gchar> part(atspi_text_get_text(text, start, end, error.out()));
    if (!part || error.failed())
        return std::nullopt;
    return QString::fromUtf8(part.get());
}

std::optional<gint> characterCount(AtspiText *text, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    const gint count = atspi_text_get_character_count(text, error.out());
    return error.failed() || count < 0 ? std::nullopt : std::optional<gint>(count);
}

struct Selection {
    gint start = 0;
    gint end = 0;
    QString text;
};

// The first selected range of the element and its text.
std::optional<Selection> readSelection(AtspiText *text, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    if (atspi_text_get_n_selections(text, error.out()) < 1 || error.failed() || !budget.next())
        return std::nullopt;
    Buffer<AtspiRange> range(atspi_text_get_selection(text, 0, error.out()));
    if (!range || error.failed() || range->end_offset <= range->start_offset)
        return std::nullopt;
    std::optional<QString> selected = textBetween(text, range->start_offset, range->end_offset, budget);
    if (!selected)
        return std::nullopt;
    return Selection{range->start_offset, range->end_offset, *std::move(selected)};
}

// Makes start…end the element's selection again.
void select(AtspiText *text, gint start, gint end, const Budget &budget)
{
    if (!budget.next())
        return;
    Error error;
    if (atspi_text_get_n_selections(text, error.out()) > 0 && !error.failed())
        atspi_text_set_selection(text, 0, start, end, error.out());
    else
        atspi_text_add_selection(text, start, end, error.out());
}

// AT-SPI reports device pixels; Qt's global coordinates are device independent.
std::optional<QRectF> screenRect(gint x, gint y, gint width, gint height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    qreal ratio = 1.0;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); app && app->primaryScreen())
        ratio = app->primaryScreen()->devicePixelRatio();
    return QRectF(x / ratio, y / ratio, width / ratio, height / ratio);
}

std::optional<QRectF> selectionBounds(AtspiText *text, const Selection &selection, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    Buffer<AtspiRect> rect(atspi_text_get_range_extents(text, selection.start, selection.end,
                                                        ATSPI_COORD_TYPE_SCREEN, error.out()));
    if (!rect || error.failed())
        return std::nullopt;
    return screenRect(rect->x, rect->y, rect->width, rect->height);
}

// Nothing when the toolkit cannot be told: a guess would put offsets in the wrong units.
std::optional<ToolkitText::Units> unitsOf(AtspiAccessible *application, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    Buffer<gchar> name(atspi_accessible_get_toolkit_name(application, error.out()));
    if (!name || error.failed())
        return std::nullopt;
    return ToolkitText::unitsFor(QString::fromUtf8(name.get()));
}

// The units of the element's application when they can be told without asking it
// anything new: from its toolkit name, learnt by an earlier capture, or its root object.
std::optional<ToolkitText::Units> knownUnitsOf(AtspiAccessible *element, const Budget &budget)
{
    AtspiApplication *application = element->parent.app;
    if (!application)
        return std::nullopt;
    if (application->toolkit_name)
        return ToolkitText::unitsFor(QString::fromUtf8(application->toolkit_name));
    if (application->root)
        return unitsOf(application->root, budget);
    return std::nullopt;
}

// The selection of the focused element, with everything insertion needs. pid: the
// element's process, when it is already known to be another one than this.
Capture readElement(AtspiAccessible *focused, ToolkitText::Units units, std::optional<qint32> pid, quint32 window,
                    qint32 ownPid, const Budget &budget)
{
    if (mayBePassword(focused, budget)) // passwords are never read
        return {};
    if (!budget.next())
        return {};
    Object<AtspiText> text(atspi_accessible_get_text_iface(focused));
    if (!text)
        return {};
    std::optional<Selection> selection = readSelection(text.get(), budget);
    if (!selection || selection->text.trimmed().isEmpty())
        return {};

    SelectionContext context;
    context.pid = pid ? *pid : processId(focused, budget);
    if (context.pid <= 0 || context.pid == ownPid)
        return {};
    if (Graphemes::exceeds(selection->text, SelectionContext::maximumLength))
        return {std::nullopt, true};
    context.element = std::make_shared<AtspiElement>(focused, units, window);
    context.text = selection->text;
    context.range = TextRange{selection->start, selection->end - selection->start};
    context.bounds = selectionBounds(text.get(), *selection, budget); // absent once the time is up
    return {std::move(context), false};
}

// What the kept focused object shows now. Its calls go out in two rounds, each sent at
// once and answered at once, so the editor is waited for twice and not six times: its
// state, role and selected range; then the selected text and where it is on the screen.
struct KeptRead {
    enum class State { unknown, notFocused, focused } state = State::unknown;
    std::optional<SelectionContext> context;
    bool tooLong = false; // no context: the selection was longer than a capture takes
};

std::optional<dbus_uint32_t> uintAnswer(const atspi::Message &answer)
{
    dbus_uint32_t value = 0;
    if (!answer || !dbus_message_get_args(answer.get(), nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value;
}

std::optional<bool> stateAnswerHas(const atspi::Message &answer, AtspiStateType state)
{
    dbus_uint32_t *words = nullptr;
    int count = 0;
    if (!answer
        || !dbus_message_get_args(answer.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words, &count,
                                  DBUS_TYPE_INVALID))
        return std::nullopt;
    const auto word = static_cast<int>(state) / 32;
    return word < count && (words[word] >> (static_cast<int>(state) % 32) & 1u) != 0;
}

// `stillFocusWidget` is asked when the object has lost its focus state: true when it
// stands for the focus nonetheless (see toolkitLostFocus).
KeptRead readKept(AtspiAccessible *element, ToolkitText::Units units, qint32 pid, quint32 window, qint32 ownPid,
                  const Budget &budget, const std::function<bool()> &stillFocusWidget)
{
    using atspi::PendingCall;
    constexpr const char *accessibleInterface = "org.a11y.atspi.Accessible";
    constexpr const char *textInterface = "org.a11y.atspi.Text";
    KeptRead result;
    int wait = budget.left();
    if (wait <= 0 || pid <= 0 || pid == ownPid)
        return result;
    const dbus_int32_t first = 0;
    PendingCall stateCall = PendingCall::send(element, accessibleInterface, "GetState", wait);
    PendingCall roleCall = PendingCall::send(element, accessibleInterface, "GetRole", wait);
    PendingCall countCall = PendingCall::send(element, textInterface, "GetNSelections", wait);
    PendingCall rangeCall = PendingCall::send(element, textInterface, "GetSelection", wait, DBUS_TYPE_INT32, &first);
    const std::optional<bool> focused = stateAnswerHas(stateCall.reply(), ATSPI_STATE_FOCUSED);
    if (!focused)
        return result;
    result.state = *focused || stillFocusWidget() ? KeptRead::State::focused : KeptRead::State::notFocused;
    if (result.state == KeptRead::State::notFocused)
        return result;
    // Passwords are never read, nor is what may be one.
    const std::optional<dbus_uint32_t> role = uintAnswer(roleCall.reply());
    if (!role || *role == ATSPI_ROLE_PASSWORD_TEXT)
        return result;
    dbus_int32_t count = 0;
    const atspi::Message countAnswer = countCall.reply();
    if (!countAnswer || !dbus_message_get_args(countAnswer.get(), nullptr, DBUS_TYPE_INT32, &count, DBUS_TYPE_INVALID)
        || count < 1)
        return result;
    dbus_int32_t start = 0;
    dbus_int32_t end = 0;
    const atspi::Message rangeAnswer = rangeCall.reply();
    if (!rangeAnswer
        || !dbus_message_get_args(rangeAnswer.get(), nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                  DBUS_TYPE_INVALID)
        || end <= start)
        return result;

    wait = budget.left();
    if (wait <= 0)
        return result;
    const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
    PendingCall textCall =
        PendingCall::send(element, textInterface, "GetText", wait, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end);
    PendingCall extentsCall = PendingCall::send(element, textInterface, "GetRangeExtents", wait, DBUS_TYPE_INT32,
                                                &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_UINT32, &screen);
    const char *selected = nullptr;
    const atspi::Message textAnswer = textCall.reply();
    if (!textAnswer
        || !dbus_message_get_args(textAnswer.get(), nullptr, DBUS_TYPE_STRING, &selected, DBUS_TYPE_INVALID))
        return result;
    const QString text = QString::fromUtf8(selected);
    if (text.trimmed().isEmpty())
        return result;
    if (Graphemes::exceeds(text, SelectionContext::maximumLength)) {
        result.tooLong = true;
        return result;
    }

    SelectionContext context;
    context.pid = pid;
    context.element = std::make_shared<AtspiElement>(element, units, window);
    context.text = text;
    context.range = TextRange{start, end - start};
    dbus_int32_t x = 0, y = 0, width = 0, height = 0;
    const atspi::Message extentsAnswer = extentsCall.reply();
    if (extentsAnswer
        && dbus_message_get_args(extentsAnswer.get(), nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y,
                                 DBUS_TYPE_INT32, &width, DBUS_TYPE_INT32, &height, DBUS_TYPE_INVALID))
        context.bounds = screenRect(x, y, width, height);
    result.context = std::move(context);
    return result;
}

// Whether no window of the application is active as its toolkit sees it. A keyboard grab
// takes the focus away from the whole window that way for as long as it lasts, while the
// window manager keeps the window active: GTK drops the active state of the window and
// the focused state of its focus widget while another client holds the keyboard, as our
// own shortcut does while its key is down. A window whose focus moved to another of its
// objects stays active. The states are asked afresh: libatspi may hold older ones.
bool toolkitLostFocus(qint32 pid, const Budget &budget)
{
    using atspi::PendingCall;
    if (!budget.next())
        return false;
    Object<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return false;
    for (const Object<AtspiAccessible> &application : children(desktop.get(), budget)) {
        if (processId(application.get(), budget) != pid)
            continue;
        const std::vector<Object<AtspiAccessible>> frames = children(application.get(), budget);
        const int wait = budget.left();
        if (frames.empty() || wait <= 0)
            return false;
        std::vector<PendingCall> states;
        for (const Object<AtspiAccessible> &frame : frames)
            states.push_back(PendingCall::send(frame.get(), "org.a11y.atspi.Accessible", "GetState", wait));
        bool inactive = true;
        for (PendingCall &state : states) {
            const std::optional<bool> active = stateAnswerHas(state.reply(), ATSPI_STATE_ACTIVE);
            inactive = inactive && active && !*active;
        }
        return inactive;
    }
    return false;
}

// The selection of the focused element in the frame.
Capture readFocused(const Frame &front, quint32 window, qint32 ownPid, const Budget &budget)
{
    Object<AtspiAccessible> focused = focusedElement(front.frame.get(), budget);
    if (!focused)
        return {};
    const std::optional<ToolkitText::Units> units = unitsOf(front.application.get(), budget);
    if (!units)
        return {};
    return readElement(focused.get(), *units, std::nullopt, window, ownPid, budget);
}

// A field's text around a selection, read before the field is written. It tells
// afterwards which text stands in place of the selection, and lets a failed replacement
// be undone without touching anything but what our own calls changed.
class Field {
public:
    static std::optional<Field> read(AtspiText *text, const Selection &selection, ToolkitText::Units units,
                                     const Budget &budget)
    {
        const std::optional<gint> length = characterCount(text, budget);
        if (!length || *length < selection.end)
            return std::nullopt;
        Field field;
        field.m_units = units;
        field.m_length = *length;
        field.m_from = std::max(0, selection.start - marginUnits);
        field.m_start = selection.start;
        field.m_end = selection.end;
        field.m_to = std::min(*length, selection.end + marginUnits);
        const std::optional<QString> around = textBetween(text, field.m_from, field.m_to, budget);
        if (!around)
            return std::nullopt;
        const qsizetype start = ToolkitText::index(*around, field.m_start - field.m_from, units);
        const qsizetype end = ToolkitText::index(*around, field.m_end - field.m_from, units);
        field.m_before = around->first(start);
        field.m_selected = around->sliced(start, end - start);
        field.m_after = around->sliced(end);
        if (field.m_selected != selection.text)
            return std::nullopt; // the field changed between two reads
        return field;
    }

    // Whether the field holds middle in place of the selection and everything around
    // it as it was.
    bool holds(AtspiText *text, const QString &middle, const Budget &budget) const
    {
        const auto middleLength = static_cast<gint>(ToolkitText::length(middle, m_units));
        const std::optional<gint> length = characterCount(text, budget);
        if (!length || *length != m_length - (m_end - m_start) + middleLength)
            return false;
        const std::optional<QString> now = textBetween(text, m_from, m_to - m_end + m_start + middleLength, budget);
        return now && *now == m_before + middle + m_after;
    }

    // After a failed replacement: puts the selected text back in place of whatever our
    // calls left there, and proves that the field is as it was.
    InsertResult restore(AtspiText *text, AtspiEditableText *editable) const
    {
        // Our calls may have timed out here and still be running there; the other
        // application answers these only after them.
        const Budget budget(std::nullopt, restoreTimeoutMs);
        const std::optional<gint> length = characterCount(text, budget);
        if (!length)
            return InsertResult::altered;
        const gint middleLength = *length - (m_length - (m_end - m_start));
        if (middleLength < 0)
            return InsertResult::altered;
        const std::optional<QString> now = textBetween(text, m_from, m_to - m_end + m_start + middleLength, budget);
        if (!now || now->size() < m_before.size() + m_after.size() || !now->startsWith(m_before)
            || !now->endsWith(m_after))
            return InsertResult::altered; // more changed than our calls did: not ours to touch
        const QStringView middle =
            QStringView(*now).sliced(m_before.size(), now->size() - m_before.size() - m_after.size());
        if (middle != m_selected) {
            Error error;
            if (middleLength > 0
                && (!budget.next()
                    || !atspi_editable_text_delete_text(editable, m_start, m_start + middleLength, error.out())
                    || error.failed()))
                return holds(text, m_selected, budget) ? InsertResult::refused : InsertResult::altered;
            const QByteArray utf8 = m_selected.toUtf8();
            if (budget.next())
                atspi_editable_text_insert_text(editable, m_start, utf8.constData(),
                                                static_cast<gint>(ToolkitText::insertLength(m_selected, m_units)),
                                                error.out());
            if (!holds(text, m_selected, budget))
                return InsertResult::altered;
        }
        select(text, m_start, m_end, budget);
        return InsertResult::refused;
    }

private:
    Field() = default;

    ToolkitText::Units m_units = ToolkitText::Units::codePoints;
    gint m_length = 0; // of the whole field
    gint m_from = 0;   // where m_before starts
    gint m_start = 0;  // the selection
    gint m_end = 0;
    gint m_to = 0; // where m_after ends
    QString m_before;
    QString m_selected;
    QString m_after;
};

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

AtspiSelectionService::AtspiSelectionService(std::optional<X11ActiveWindow> activeWindow, FocusCache cache)
    : m_activeWindow(std::move(activeWindow))
    , m_ownPid(static_cast<qint32>(QCoreApplication::applicationPid()))
    , m_cacheFocus(cache == FocusCache::on)
{
}

AtspiSelectionService::~AtspiSelectionService()
{
    if (m_focusListener) {
        atspi_event_listener_deregister(m_focusListener, focusEvent, nullptr);
        g_object_unref(m_focusListener);
    }
    forget();
}

void AtspiSelectionService::ensureConnected()
{
    if (m_connected)
        return;
    atspi_init();
    atspi_set_timeout(callTimeoutMs, callTimeoutMs);
    m_connected = true;
    if (m_cacheFocus) {
        m_focusListener = atspi_event_listener_new(&AtspiSelectionService::onFocusEvent, this, nullptr);
        Error error;
        if (!atspi_event_listener_register(m_focusListener, focusEvent, error.out()) || error.failed()) {
            g_object_unref(m_focusListener);
            m_focusListener = nullptr;
        }
    }
}

// Runs on the main thread, possibly in the middle of one of our own calls: it only
// notes the object and asks nothing of any application.
void AtspiSelectionService::onFocusEvent(AtspiEvent *event, void *self)
{
    auto *service = static_cast<AtspiSelectionService *>(self);
    if (event->source) {
        if (event->detail1 != 0) {
            // The bus tells the pid; the object itself, which may be one of ours, is not asked.
            Error error;
            const guint pid = atspi_accessible_get_process_id(event->source, error.out());
            const auto owner = static_cast<qint32>(pid);
            if (!error.failed() && owner > 0 && owner != service->m_ownPid)
                service->remember(event->source, owner);
            else
                service->forget(); // whatever we held has lost the focus
        }
        // An object that loses the focus is kept: when the focus moves on, the object that
        // gains it replaces it; when the whole window loses it to a keyboard grab (the
        // shortcut's own, while its key is held), it is still the window's focus widget.
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiSelectionService::remember(AtspiAccessible *accessible, qint32 pid)
{
    if (accessible == m_focused) {
        m_focusedPid = pid;
        return;
    }
    forget();
    m_focused = static_cast<AtspiAccessible *>(g_object_ref(accessible));
    m_focusedPid = pid;
}

void AtspiSelectionService::forget()
{
    if (m_focused)
        g_object_unref(m_focused);
    m_focused = nullptr;
    m_focusedPid = 0;
}

void AtspiSelectionService::prepare()
{
    ensureConnected();
    Budget budget(std::chrono::milliseconds(2 * callTimeoutMs));
    if (Object<AtspiAccessible> desktop{atspi_get_desktop(0)})
        children(desktop.get(), budget);
    // Focus events name the focused object from now on; the one that has the focus already
    // is looked up once. While the shortcut's key is down its window may have lost the
    // focus to the grab, and then only a kept object tells which one it was.
    if (!m_focusListener || m_focused || !m_activeWindow)
        return;
    const std::optional<X11ActiveWindow::Window> active = m_activeWindow->active();
    if (!active || active->id == 0 || active->pid <= 0 || active->pid == m_ownPid)
        return;
    const std::optional<Frame> front = activeFrame(active->pid, m_ownPid, m_slow, budget);
    if (!front || front->pid != active->pid)
        return;
    const Object<AtspiAccessible> focused = focusedElement(front->frame.get(), budget);
    if (focused && !m_focused)
        remember(focused.get(), front->pid);
}

bool AtspiSelectionService::isTrusted() const
{
    return trusted(dbusTimeoutMs);
}

bool AtspiSelectionService::trusted(int timeoutMs) const
{
    return trustedAnswer(askTrusted(timeoutMs));
}

QDBusPendingCall AtspiSelectionService::askTrusted(int timeoutMs)
{
    if (timeoutMs <= 0)
        return QDBusPendingCall::fromError(QDBusError(QDBusError::Timeout, QString()));
    QDBusMessage call = a11yStatusCall(u"Get"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s;
    return QDBusConnection::sessionBus().asyncCall(call, timeoutMs);
}

bool AtspiSelectionService::trustedAnswer(QDBusPendingCall pending)
{
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

Capture AtspiSelectionService::inspect()
{
    Budget budget(captureBudget);
    // The switch is asked first and its answer taken last, so that its round trip overlaps
    // the reading; nothing read is handed out unless it is on.
    const QDBusPendingCall access = askTrusted(budget.left());
    Capture found = read(budget);
    if (!trustedAnswer(access))
        return {};
    return found;
}

Capture AtspiSelectionService::read(Budget &budget)
{
    std::optional<qint32> windowPid;
    quint32 window = 0;
    if (m_activeWindow) {
        if (const std::optional<X11ActiveWindow::Window> active = m_activeWindow->active()) {
            if (active->id == 0)
                return {}; // nothing is frontmost
            if (active->pid == m_ownPid)
                return {};
            window = active->id;
            if (active->pid > 0)
                windowPid = active->pid;
        }
    }
    if (!m_connected) {
        // Joining the accessibility bus happens once, not with every capture.
        ensureConnected();
        budget.restart(captureBudget);
    }
    // The object that last gained the focus stands for the search only while it is
    // still the focused object of the frontmost application. It is taken only where the
    // window names its process; otherwise (a sandbox, no X) only the search can tell.
    if (m_focused && windowPid && m_focusedPid == *windowPid) {
        const Object<AtspiAccessible> cached(static_cast<AtspiAccessible *>(g_object_ref(m_focused)));
        const qint32 pid = m_focusedPid;
        const Object<AtspiText> text(atspi_accessible_get_text_iface(cached.get()));
        const std::optional<ToolkitText::Units> units = knownUnitsOf(cached.get(), budget);
        // Without its focus state it still stands for the focus while the window it is in
        // has lost the focus only to a keyboard grab: the focus has gone to no other object.
        const auto stillFocusWidget = [&] { return toolkitLostFocus(pid, budget); };
        const KeptRead kept = text && units
                                  ? readKept(cached.get(), *units, pid, window, m_ownPid, budget, stillFocusWidget)
                                  : KeptRead{};
        if (kept.state == KeptRead::State::focused) {
            if (budget.spent())
                m_slow.insert(pid);
            return {kept.context, kept.tooLong};
        }
        const bool lostFocus = kept.state == KeptRead::State::notFocused
                               || (kept.state == KeptRead::State::unknown && !budget.spent()
                                   && !hasState(cached.get(), ATSPI_STATE_FOCUSED, budget));
        if (lostFocus && m_focused == cached.get())
            forget(); // it lost the focus before the event said so, or its application is gone
        if (budget.spent())
            return {};
    }
    std::optional<Frame> front = activeFrame(windowPid, m_ownPid, m_slow, budget);
    if (!front)
        return {};
    Capture found = readFocused(*front, window, m_ownPid, budget);
    if (budget.spent())
        m_slow.insert(front->pid);
    // What the search found is the focused object until an event says otherwise.
    if (m_focusListener && found.context)
        remember(std::static_pointer_cast<AtspiElement>(found.context->element)->accessible(), found.context->pid);
    return found;
}

InsertResult AtspiSelectionService::insert(const QString &newText, const SelectionContext &context)
{
    if (!isTrusted())
        return InsertResult::refused;
    const auto *element = dynamic_cast<const AtspiElement *>(context.element.get());
    if (!element || context.pid == m_ownPid)
        return InsertResult::refused;
    ensureConnected();
    const Budget budget;
    AtspiAccessible *accessible = element->accessible();
    if (mayBePassword(accessible, budget) || !processRuns(context.pid) || processId(accessible, budget) != context.pid)
        return InsertResult::refused;

    Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return InsertResult::refused;
    const std::optional<Selection> selection = readSelection(text.get(), budget);
    if (!selection || selection->text != context.text)
        return InsertResult::refused; // the user changed the selection after the ring opened
    if (context.range && *context.range != TextRange{selection->start, selection->end - selection->start})
        return InsertResult::refused;
    Object<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
    if (!editable || !hasState(accessible, ATSPI_STATE_EDITABLE, budget))
        return InsertResult::refused;
    const std::optional<Field> field = Field::read(text.get(), *selection, element->units(), budget);
    if (!field)
        return InsertResult::refused;

    std::optional<quint32> previous;
    if (m_activeWindow && element->window()) {
        if (const std::optional<X11ActiveWindow::Window> active = m_activeWindow->active())
            previous = active->id;
        m_activeWindow->activate(element->window());
    }
    // There is no atomic compare-and-replace: replace right after the check.
    const QByteArray utf8 = newText.toUtf8();
    const auto insertLength = static_cast<gint>(ToolkitText::insertLength(newText, element->units()));
    Error error;
    const bool replaced =
        budget.next() && atspi_editable_text_delete_text(editable.get(), selection->start, selection->end, error.out())
        && !error.failed() && budget.next()
        && atspi_editable_text_insert_text(editable.get(), selection->start, utf8.constData(), insertLength,
                                           error.out())
        && !error.failed();
    // Only what reads back counts: a field may cut the text short, and a call that
    // timed out here may have run there all the same.
    if (replaced && field->holds(text.get(), newText, budget))
        return InsertResult::inserted;
    const InsertResult result = field->restore(text.get(), editable.get());
    // The window that had the focus (the draft's panel) gets it back, so that the draft the
    // person is now asked to copy stays in front of them rather than closing as if they
    // had clicked elsewhere.
    if (previous && *previous != 0 && *previous != element->window())
        m_activeWindow->activate(*previous);
    return result;
}

bool AtspiSelectionService::requestPermission()
{
    QDBusMessage call = a11yStatusCall(u"Set"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeoutMs);

    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    for (const AccessibilitySettings::Command &command : AccessibilitySettings::commands(desktop)) {
        if (!QStandardPaths::findExecutable(command.program).isEmpty()
            && QProcess::startDetached(command.program, command.arguments))
            return true;
    }
    return false;
}

} // namespace parlo

#include "AtspiCapture.h"

#include "AtspiBatch.h"
#include "AtspiCalls.h"
#include "AtspiElement.h"
#include "FrontApplication.h"
#include "Graphemes.h"
#include "ScreenPixels.h"
#include "ToolkitText.h"

#include <functional>
#include <vector>

namespace parlo {

namespace {

// Bounds for the walk through a toolkit without the Collection interface.
constexpr int maxWalkDepth = 64;
constexpr int maxWalkNodes = 4000;
// How many noted objects a capture reads before it searches instead.
constexpr int maxNotedReads = 3;
// How many objects a capture remembers the news of.
constexpr size_t maxNoted = 8;
// Nested objects followed from a selected embedded object down to its text (a paragraph in a
// rich text field).
constexpr int maxEmbedDepth = 4;
// Sent by a toolkit when one of its objects gains (detail 1) or loses (0) the focus, and
// when the selection of a text object changes.
constexpr const char *focusEvent = "object:state-changed:focused";
constexpr const char *selectionEvent = "object:text-selection-changed";
// What a rich text field (Gecko, Chromium) shows of an object within its text.
constexpr QChar embeddedObject{0xFFFC};

using atspi::Buffer;
using atspi::Error;
using atspi::Object;

bool hasText(AtspiAccessible *accessible, const Budget &budget)
{
    // Asks the application for its interfaces unless libatspi knows them already.
    return budget.next() && Object<AtspiText>(atspi_accessible_get_text_iface(accessible)) != nullptr;
}

// The application's active frame. Its frames' states are asked afresh, all at once: libatspi
// keeps the states of its first answer and hears of no change of the active state (we listen
// for focus and selections only), so a kept one may name a window the user has left, or miss
// the one they came back to. Without the window manager's word this is all that tells.
Object<AtspiAccessible> activeFrameOf(AtspiAccessible *application, const Budget &budget)
{
    std::vector<Object<AtspiAccessible>> frames = children(application, budget);
    const int wait = budget.left();
    if (frames.empty() || wait <= 0)
        return nullptr;
    std::vector<atspi::PendingCall> states;
    for (const Object<AtspiAccessible> &frame : frames)
        states.push_back(atspi::PendingCall::send(frame.get(), "org.a11y.atspi.Accessible", "GetState", wait));
    for (size_t i = 0; i < frames.size(); ++i) {
        if (stateAnswerHas(states[i].reply(), ATSPI_STATE_ACTIVE).value_or(false))
            return std::move(frames[i]);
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

// The first of the objects that the frame's Collection finds focused that has text: a
// toolkit may count a pane around the field as focused too (LibreOffice does).
Object<AtspiAccessible> focusedByCollection(AtspiAccessible *frame, const Budget &budget)
{
    constexpr gint maxMatches = 8;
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
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL, maxMatches, TRUE,
                                                   error.out());
    if (!matches)
        return nullptr;
    std::vector<Object<AtspiAccessible>> found;
    for (guint i = 0; i < matches->len; ++i)
        found.emplace_back(g_array_index(matches, AtspiAccessible *, i));
    g_array_free(matches, TRUE);
    for (Object<AtspiAccessible> &match : found) {
        if (match && hasText(match.get(), budget))
            return std::move(match);
    }
    return nullptr;
}

// Depth first, for a focused object with text. Qt counts the containers of its focus widget
// (and a hidden tab beside it) as focused, so a focused object without text is looked
// through rather than taken. With showingOnly the hidden part of the tree is left out, which
// spares the walk most of a large window; GTK 4 marks nothing below its windows as showing.
Object<AtspiAccessible> focusedByWalk(AtspiAccessible *node, bool showingOnly, int depth, int &nodes,
                                      const Budget &budget)
{
    if (depth > maxWalkDepth || --nodes < 0)
        return nullptr;
    for (Object<AtspiAccessible> &child : children(node, budget)) {
        if (!budget.next())
            return nullptr;
        Object<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (!states || (showingOnly && !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)))
            continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) && hasText(child.get(), budget))
            return std::move(child);
        if (Object<AtspiAccessible> found = focusedByWalk(child.get(), showingOnly, depth + 1, nodes, budget))
            return found;
    }
    return nullptr;
}

Object<AtspiAccessible> focusedElement(AtspiAccessible *frame, const Budget &budget)
{
    if (Object<AtspiAccessible> found = focusedByCollection(frame, budget))
        return found;
    int nodes = maxWalkNodes;
    if (Object<AtspiAccessible> found = focusedByWalk(frame, true, 0, nodes, budget))
        return found;
    nodes = maxWalkNodes;
    return focusedByWalk(frame, false, 0, nodes, budget);
}

// AT-SPI reports the X server's pixels; Qt's global coordinates are device independent.
std::optional<QRectF> screenRect(gint x, gint y, gint width, gint height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return ScreenPixels::toLogical(QRectF(x, y, width, height), ScreenPixels::current());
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

// Whether the element takes text: an editable field that is no terminal (a terminal's text
// is its output, whatever its toolkit says).
bool writable(AtspiRole role, bool editable)
{
    return editable && role != ATSPI_ROLE_TERMINAL;
}

bool writable(AtspiAccessible *accessible, const Budget &budget)
{
    if (!budget.next())
        return false;
    Error error;
    const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
    return !error.failed() && writable(role, hasState(accessible, ATSPI_STATE_EDITABLE, budget));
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
    context.writable = writable(focused, budget);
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
    const atspi::Message stateAnswer = stateCall.reply();
    const std::optional<bool> focused = stateAnswerHas(stateAnswer, ATSPI_STATE_FOCUSED);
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
    context.writable = writable(static_cast<AtspiRole>(*role),
                                stateAnswerHas(stateAnswer, ATSPI_STATE_EDITABLE).value_or(false));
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

// The object that a selection of one embedded object stands for: a rich text field
// (Gecko's and Chromium's contenteditable) reports a selection within one paragraph as that
// paragraph's object, selected whole.
Object<AtspiAccessible> embeddedAt(AtspiAccessible *accessible, gint offset, const Budget &budget)
{
    if (!budget.next())
        return nullptr;
    Object<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(accessible));
    if (!hypertext || !budget.next())
        return nullptr;
    Error error;
    const gint index = atspi_hypertext_get_link_index(hypertext.get(), offset, error.out());
    if (error.failed() || index < 0 || !budget.next())
        return nullptr;
    Object<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext.get(), index, error.out()));
    if (!link || error.failed() || !budget.next())
        return nullptr;
    return Object<AtspiAccessible>(atspi_hyperlink_get_object(link.get(), 0, error.out()));
}

// A capture of a rich text field whose selection lies in one of its paragraphs, taken from
// that paragraph. Text with embedded objects among other characters is not plain text and is
// not taken.
Capture throughEmbedded(Capture found, ToolkitText::Units units, quint32 window, qint32 ownPid, const Budget &budget)
{
    for (int depth = 0; depth < maxEmbedDepth && found.context; ++depth) {
        const SelectionContext &context = *found.context;
        if (!context.text.contains(embeddedObject))
            return found;
        if (context.text != embeddedObject || !context.range)
            return {};
        const auto *element = static_cast<const AtspiElement *>(context.element.get());
        const Object<AtspiAccessible> inner =
            embeddedAt(element->accessible(), static_cast<gint>(context.range->location), budget);
        if (!inner)
            return {};
        found = readElement(inner.get(), units, context.pid, window, ownPid, budget);
    }
    return found.context && found.context->text.contains(embeddedObject) ? Capture{} : found;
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
    return throughEmbedded(readElement(focused.get(), *units, std::nullopt, window, ownPid, budget), *units, window,
                           ownPid, budget);
}

} // namespace

AtspiCapture::AtspiCapture(const X11ActiveWindow *activeWindow, qint32 ownPid)
    : m_activeWindow(activeWindow)
    , m_ownPid(ownPid)
{
}

AtspiCapture::~AtspiCapture()
{
    if (m_listener) {
        atspi_event_listener_deregister(m_listener, focusEvent, nullptr);
        atspi_event_listener_deregister(m_listener, selectionEvent, nullptr);
        g_object_unref(m_listener);
    }
}

void AtspiCapture::listen()
{
    if (m_listener)
        return;
    m_listener = atspi_event_listener_new(&AtspiCapture::onEvent, this, nullptr);
    Error error;
    if (!atspi_event_listener_register(m_listener, focusEvent, error.out()) || error.failed()) {
        g_object_unref(m_listener);
        m_listener = nullptr;
        return;
    }
    // Without news of selections, the focus alone still tells.
    atspi_event_listener_register(m_listener, selectionEvent, error.out());
}

// Runs on the main thread, possibly in the middle of one of our own calls: it only notes the
// object and asks nothing of any application.
void AtspiCapture::onEvent(AtspiEvent *event, void *self)
{
    auto *capture = static_cast<AtspiCapture *>(self);
    if (event->source) {
        // The bus tells the pid; the object itself, which may be one of ours, is not asked.
        Error error;
        const auto pid = static_cast<qint32>(atspi_accessible_get_process_id(event->source, error.out()));
        const bool focus = g_str_has_prefix(event->type, focusEvent);
        // An object that loses the focus is noted too: when the focus moves on, the object
        // that takes it is noted after it; when the whole window loses it to a key grab (the
        // shortcut's own), it is still the window's focus widget.
        if (!error.failed() && pid > 0 && pid != capture->m_ownPid)
            capture->note(event->source, pid, focus && event->detail1 != 0);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiCapture::note(AtspiAccessible *accessible, qint32 pid, bool tookFocus)
{
    forget(accessible);
    m_noted.push_front({Object<AtspiAccessible>(static_cast<AtspiAccessible *>(g_object_ref(accessible))), pid,
                        tookFocus});
    if (m_noted.size() > maxNoted)
        m_noted.pop_back();
}

void AtspiCapture::forget(AtspiAccessible *accessible)
{
    std::erase_if(m_noted, [&](const Noted &noted) { return noted.object.get() == accessible; });
}

void AtspiCapture::prepare(const Budget &budget)
{
    // Before any news the focused field is looked up once. While the shortcut's key is down
    // its window may have lost the focus to the grab, and then only a noted object tells
    // which one it was.
    if (!m_listener || !m_noted.empty() || !m_activeWindow)
        return;
    const std::optional<X11ActiveWindow::Window> active = m_activeWindow->active();
    if (!active || active->id == 0 || active->pid <= 0 || active->pid == m_ownPid)
        return;
    const std::optional<Frame> front = activeFrame(active->pid, m_ownPid, m_slow, budget);
    if (!front || front->pid != active->pid)
        return;
    const Object<AtspiAccessible> focused = focusedElement(front->frame.get(), budget);
    if (focused && m_noted.empty())
        note(focused.get(), front->pid, true);
}

std::optional<Capture> AtspiCapture::readNoted(qint32 pid, quint32 window, const Budget &budget)
{
    // A copy: news may come in the middle of the calls below and change the list.
    std::vector<Noted> noted;
    for (const Noted &entry : m_noted) {
        if (entry.pid == pid)
            noted.push_back({Object<AtspiAccessible>(static_cast<AtspiAccessible *>(g_object_ref(entry.object.get()))),
                             entry.pid, entry.tookFocus});
    }
    // Whether an object of the application took the focus after the one being read: then
    // only its own focused state makes that one the focus widget.
    bool focusMovedOn = false;
    int reads = 0;
    for (const Noted &entry : noted) {
        if (reads == maxNotedReads || budget.spent())
            break;
        AtspiAccessible *object = entry.object.get();
        const std::optional<ToolkitText::Units> units = knownUnitsOf(object, budget);
        if (!units || !hasText(object, budget)) {
            focusMovedOn = focusMovedOn || entry.tookFocus;
            continue;
        }
        ++reads;
        // Without its focus state it still stands for the focus while the window it is in
        // has lost the focus only to a keyboard grab: the focus has gone to no other object.
        const auto stillFocusWidget = [&] { return !focusMovedOn && toolkitLostFocus(pid, budget); };
        const KeptRead kept = readKept(object, *units, pid, window, m_ownPid, budget, stillFocusWidget);
        if (kept.state == KeptRead::State::focused)
            return throughEmbedded({kept.context, kept.tooLong}, *units, window, m_ownPid, budget);
        if (kept.state == KeptRead::State::unknown && !budget.spent())
            forget(object); // its application is gone or does not know it any more
        focusMovedOn = focusMovedOn || entry.tookFocus;
    }
    return std::nullopt;
}

Capture AtspiCapture::read(const Budget &budget)
{
    std::optional<qint32> windowPid;
    quint32 window = 0;
    if (m_activeWindow) {
        // A window manager that names no active window (XWayland while a Wayland window has
        // the focus names none) leaves the finding to AT-SPI alone.
        if (const std::optional<X11ActiveWindow::Window> active = m_activeWindow->active()) {
            if (active->pid == m_ownPid)
                return {};
            window = active->id;
            if (active->id != 0 && active->pid > 0)
                windowPid = active->pid;
        }
    }
    // The noted objects are taken only where the window names its process; otherwise (a
    // sandbox, no X) only the search can tell.
    if (windowPid) {
        if (std::optional<Capture> found = readNoted(*windowPid, window, budget)) {
            if (budget.spent())
                m_slow.insert(*windowPid);
            return *std::move(found);
        }
        if (budget.spent())
            return {};
    }
    std::optional<Frame> front = activeFrame(windowPid, m_ownPid, m_slow, budget);
    if (!front)
        return {};
    // Without a window's word the active frame names the application; its noted objects
    // then spare the search.
    if (!windowPid) {
        if (std::optional<Capture> found = readNoted(front->pid, window, budget)) {
            if (budget.spent())
                m_slow.insert(front->pid);
            return *std::move(found);
        }
        if (budget.spent())
            return {};
    }
    Capture found = readFocused(*front, window, m_ownPid, budget);
    if (budget.spent())
        m_slow.insert(front->pid);
    // What the search found is the focused object until news says otherwise.
    if (m_listener && found.context)
        note(std::static_pointer_cast<AtspiElement>(found.context->element)->accessible(), found.context->pid, true);
    return found;
}

} // namespace parlo

/*
 * Looks at and drives other programs on the desktop for the end-to-end tests, through three
 * channels: AT-SPI for accessible objects, direct xcb requests for X server state, and helper
 * commands such as xdotool whose output is parsed. Most lookups start from a process id:
 * application() turns it into an accessible root, the tree searches walk down from there, and the
 * object found goes to the readers and actions. Waiting is built on waitFor(), which keeps this
 * process's event loop turning, and both FocusWatch and Program rely on that loop to learn of
 * changes. Failures come back as null handles, empty values or false, so each caller has to check
 * its result.
 */
#include "DesktopProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QScreen>
#include <QProcessEnvironment>
#include <QRegion>
#include <QRegularExpression>
#include <QThread>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace parlo::probe {
namespace {

// The function-local static runs the setup on the first call and skips it on later ones, so the
// entry points that need libatspi can call this freely.
void ensureAtspi()
{
    static const bool ready = [] {
        atspi_init();
        // Both limits are in milliseconds and hold for the whole process, so a hung application
        // delays a call by a bounded time instead of blocking the test. select() later replaces
        // them with longer ones.
        atspi_set_timeout(2000, 5000);
        return true;
    }();
    (void)ready;
}

} // namespace

// The condition is tested before the clock, so even a limit of zero tests it once, and a condition
// that comes true during the last pause still counts. The limit is looked at only between tests: a
// slow condition can overrun it. A condition that is constantly false turns this into a plain
// pause with events handled, which the hot key tests use with 150 ms.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; without the sleep the loop would
        // spin and take processor time from the program being waited for.
        QThread::msleep(20);
    }
    return true;
}

bool xdotool(const QStringList &arguments)
{
    // Blocks until xdotool has ended, without handling this process's events: what the keys cause
    // here is seen at the next waitFor(). A start failure or a crash gives a negative result, so
    // comparing with 0 covers those too.
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started. A command that
    // succeeds but prints nothing gives the same empty string as a failed one.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

atspi::Object<AtspiAccessible> application(qint64 pid)
{
    ensureAtspi();
    // A process that did not start has pid 0 and ends here. Ruling out zero and negative values
    // also keeps the cast to guint below from turning them into some other number.
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return nullptr;
    atspi::Object<AtspiAccessible> desktop(atspi_get_desktop(0));
    // On an error the count is -1, so the loop does not run and the result is null. The tree walks
    // below rely on the same behaviour when an object vanishes under them.
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        // Each child arrives with a reference of its own, which the handle takes over; children
        // that do not match are released at the end of their round.
        atspi::Object<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid))
            return app;
    }
    return nullptr;
}

// A child is tested before its own subtree, and the subtree before the next sibling. The root
// itself is never a match, and hidden objects are found too, unlike in findShowing().
atspi::Object<AtspiAccessible> find(AtspiAccessible *root, AtspiRole role)
{
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child)
            continue;
        if (atspi_accessible_get_role(child.get(), nullptr) == role)
            return child;
        if (atspi::Object<AtspiAccessible> found = find(child.get(), role))
            return found;
    }
    return nullptr;
}

namespace {

bool isShowing(AtspiAccessible *accessible)
{
    // An object that gives no state set, for instance because it is already gone, counts as not
    // showing.
    atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

} // namespace

atspi::Object<AtspiAccessible> findShowing(AtspiAccessible *root, AtspiRole role, const QString &name)
{
    // Both sides of the comparison are simplified: a label "Save  all\nfiles" matches "Save all
    // files". The recursion hands on the simplified text, which simplifying again leaves
    // unchanged.
    const QString wanted = name.simplified();
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
        // Skipping a hidden child skips its whole subtree, so a showing object below a hidden
        // parent is not found.
        if (!child || !isShowing(child.get()))
            continue;
        // The parameter called name hides the function of that name, hence the qualified call. The
        // role is compared first, so names are fetched only for objects that could match.
        if (atspi_accessible_get_role(child.get(), nullptr) == role && probe::name(child.get()).simplified() == wanted)
            return child;
        if (atspi::Object<AtspiAccessible> found = findShowing(child.get(), role, wanted))
            return found;
    }
    return nullptr;
}

QStringList labels(AtspiAccessible *accessible)
{
    QStringList names;
    GArray *relations = atspi_accessible_get_relation_set(accessible, nullptr);
    if (!relations)
        return names;
    for (guint i = 0; i < relations->len; ++i) {
        // The array's elements each carry a reference. The handle takes it before the type is
        // tested, so relations skipped by the continue are released as well; g_array_free below
        // frees only the array's own storage.
        atspi::Object<AtspiRelation> relation(g_array_index(relations, AtspiRelation *, i));
        if (atspi_relation_get_relation_type(relation.get()) != ATSPI_RELATION_LABELLED_BY)
            continue;
        const gint targets = atspi_relation_get_n_targets(relation.get());
        for (gint t = 0; t < targets; ++t) {
            atspi::Object<AtspiAccessible> target(atspi_relation_get_target(relation.get(), t));
            if (target)
                names.append(name(target.get()));
        }
    }
    g_array_free(relations, TRUE);
    return names;
}

atspi::Object<AtspiAccessible> findShowingLabelled(AtspiAccessible *root, AtspiRole role, const QString &label)
{
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child || !isShowing(child.get()))
            continue;
        // The label has to match exactly: unlike in findShowing(), line breaks and runs of spaces
        // are not evened out. One matching label among several is enough.
        if (atspi_accessible_get_role(child.get(), nullptr) == role && labels(child.get()).contains(label))
            return child;
        if (atspi::Object<AtspiAccessible> found = findShowingLabelled(child.get(), role, label))
            return found;
    }
    return nullptr;
}

QStringList showingNames(AtspiAccessible *root, AtspiRole role)
{
    QStringList names;
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child || !isShowing(child.get()))
            continue;
        if (atspi_accessible_get_role(child.get(), nullptr) == role)
            names.append(name(child.get()));
        // A match does not end the descent, so matching objects nested in it are listed right
        // after it. Equal names are kept as often as they occur.
        names += showingNames(child.get(), role);
    }
    return names;
}

atspi::Object<AtspiAccessible> waitForObject(qint64 pid, AtspiRole role, std::chrono::milliseconds limit)
{
    atspi::Object<AtspiAccessible> found;
    waitFor([&] {
        // The application is looked up anew on each try, since the process may register with
        // AT-SPI only some time after its start. After a timeout the last try has left found null,
        // and that is what the caller gets.
        atspi::Object<AtspiAccessible> app = application(pid);
        found = app ? find(app.get(), role) : nullptr;
        return found != nullptr;
    }, limit);
    return found;
}

bool waitUntilActive(qint64 pid, std::chrono::milliseconds limit)
{
    return waitFor([&] {
        atspi::Object<AtspiAccessible> app = application(pid);
        const gint count = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
        // Only the application's direct children, its top-level windows, are asked for the active
        // state; a process that has not registered yet counts as having none.
        for (gint i = 0; i < count; ++i) {
            atspi::Object<AtspiAccessible> frame(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
            atspi::Object<AtspiStateSet> states(frame ? atspi_accessible_get_state_set(frame.get()) : nullptr);
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE))
                return true;
        }
        return false;
    }, limit);
}

qint64 waitForChild(qint64 pid)
{
    qint64 child = 0;
    waitFor([&] {
        QFile children(u"/proc/%1/task/%1/children"_s.arg(pid));
        // The kernel lists the children of the main thread as numbers separated by spaces: "4312
        // 4377 " gives 4312. An empty list converts to 0 and the wait goes on, up to waitFor()'s
        // default limit.
        if (children.open(QIODevice::ReadOnly))
            child = QString::fromLatin1(children.readAll()).section(u' ', 0, 0, QString::SectionSkipEmpty).toLongLong();
        return child > 0;
    });
    return child;
}

QString text(AtspiAccessible *accessible)
{
    atspi::Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return {};
    // The count and the text are two separate calls, so text added between them is cut off at the
    // earlier count. An object without the text interface gives an empty string, the same as an
    // empty field.
    const gint count = atspi_text_get_character_count(text.get(), nullptr);
    atspi::Buffer<gchar> all(atspi_text_get_text(text.get(), 0, count, nullptr));
    return all ? QString::fromUtf8(all.get()) : QString();
}

QString name(AtspiAccessible *accessible)
{
    atspi::Buffer<gchar> name(atspi_accessible_get_name(accessible, nullptr));
    return name ? QString::fromUtf8(name.get()) : QString();
}

std::pair<int, int> selection(AtspiAccessible *accessible)
{
    atspi::Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text || atspi_text_get_n_selections(text.get(), nullptr) < 1)
        return {-1, -1};
    atspi::Buffer<AtspiRange> range(atspi_text_get_selection(text.get(), 0, nullptr));
    return range ? std::pair{range->start_offset, range->end_offset} : std::pair{-1, -1};
}

bool select(AtspiAccessible *accessible, int start, int end)
{
    // The service under test leaves libatspi's one process-wide time limit at its own second;
    // selecting a long text in a slow (instrumented) editor takes longer, up to several seconds
    // when two such editors share the machine's two cores.
    atspi_set_timeout(15000, 15000);
    atspi::Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return false;
    // An existing selection is moved rather than joined by a second one, so selection(), which
    // reads index 0, reports the new range. With none there is no index 0 to set, and one has to
    // be added. The longer time limit set above stays in force afterwards.
    if (atspi_text_get_n_selections(text.get(), nullptr) > 0)
        return atspi_text_set_selection(text.get(), 0, start, end, nullptr);
    return atspi_text_add_selection(text.get(), start, end, nullptr);
}

bool focus(AtspiAccessible *accessible)
{
    atspi::Object<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    return component && atspi_component_grab_focus(component.get(), nullptr);
}

bool focusFromOutside(qint64 pid, const QString &roleName, int index)
{
    // QProcess's blocking waits run no event loop.
    QProcess helper;
    // The empty u"" in front joins with the macro's plain string literal and makes the whole a
    // UTF-16 literal, as the _s suffix needs here.
    helper.start(u"/usr/bin/python3"_s,
                 {u"" PARLO_ATSPI_FOCUS ""_s, QString::number(pid), roleName, QString::number(index)});
    // The exit code means something only after a normal exit, so the exit status is checked before
    // it.
    return helper.waitForFinished(10000) && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

namespace {

// An object without the component interface, or one that does not answer, gives a null rectangle;
// callers should test for that before computing a point to click.
QRect extentsIn(AtspiAccessible *accessible, AtspiCoordType type)
{
    atspi::Object<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component)
        return {};
    atspi::Buffer<AtspiRect> rect(atspi_component_get_extents(component.get(), type, nullptr));
    return rect ? QRect(rect->x, rect->y, rect->width, rect->height) : QRect();
}

} // namespace

QRect extents(AtspiAccessible *accessible)
{
    return extentsIn(accessible, ATSPI_COORD_TYPE_SCREEN);
}

QRect extentsInWindow(AtspiAccessible *accessible)
{
    return extentsIn(accessible, ATSPI_COORD_TYPE_WINDOW);
}

QRect rangeExtents(AtspiAccessible *accessible, int start, int end)
{
    atspi::Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return {};
    atspi::Buffer<AtspiRect> rect(
        atspi_text_get_range_extents(text.get(), start, end, ATSPI_COORD_TYPE_SCREEN, nullptr));
    return rect ? QRect(rect->x, rect->y, rect->width, rect->height) : QRect();
}

QRect activeWindowGeometry()
{
    // xdotool's own geometry adds the frame; xwininfo reports the client area.
    QProcess active;
    active.start(u"xdotool"_s, {u"getactivewindow"_s});
    if (!active.waitForFinished(5000))
        return {};
    const QString id = QString::fromUtf8(active.readAllStandardOutput()).trimmed();
    QProcess info;
    info.start(u"xwininfo"_s, {u"-id"_s, id});
    if (!info.waitForFinished(5000))
        return {};
    QMap<QString, int> values;
    const QStringList lines = QString::fromUtf8(info.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        // Splits at the first colon: "  Width: 640" is stored as "Width" with 640. Values that are
        // not numbers become 0, which does no harm because only four numeric entries are read. If
        // those are missing, as when no window is active, the result is an empty rectangle at 0,0.
        if (colon > 0)
            values.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed().toInt());
    }
    return QRect(values.value(u"Absolute upper-left X"_s), values.value(u"Absolute upper-left Y"_s),
                 values.value(u"Width"_s), values.value(u"Height"_s));
}

bool click(QPoint point)
{
    // The move and the click are chained in one xdotool run, so the click cannot come before the
    // move. Success means the events were sent, not that the target has handled them; wait for the
    // effect.
    return xdotool({u"mousemove"_s, QString::number(point.x()), QString::number(point.y()), u"click"_s, u"1"_s});
}

QPoint pointer()
{
    QProcess location;
    location.start(u"xdotool"_s, {u"getmouselocation"_s, u"--shell"_s});
    if (!location.waitForFinished(5000))
        return {};
    QMap<QString, int> values;
    const QStringList lines = QString::fromUtf8(location.readAllStandardOutput()).split(u'\n');
    // Each line has the form "X=512", stored as X with 512. When the command fails the result is
    // (0, 0), which is also a real position in the corner.
    for (const QString &line : lines)
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    return QPoint(values.value(u"X"_s), values.value(u"Y"_s));
}

bool screenshot(const QString &path)
{
    // A Wayland session's picture comes from the compositor, with the pointer drawn in:
    // wlroots' screen copy (grim), mutter's screen cast, or KWin's ScreenShot2.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        QProcess tool;
        if (qgetenv("PARLO_SESSION_COMPOSITOR") == "mutter")
            tool.start(QStringLiteral(PARLO_MUTTER_SCREENSHOT), {path});
        else if (qgetenv("PARLO_SESSION_COMPOSITOR") == "kwin")
            tool.start(QStringLiteral(PARLO_KWIN_SCREENSHOT), {path});
        else
            tool.start(QStringLiteral("grim"), {QStringLiteral("-c"), path});
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    // The root window, read by this process: no screenshot tool needed. All of it: a screen's
    // own picture would leave out the other screens of the desktop.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect desktop = screen->virtualGeometry();
    // grabWindow counts its offset from the screen's own corner, not from the desktop's. With the
    // primary screen at (1920, 0) and another at (0, 0), the offset is (-1920, 0), which reaches
    // back to the left screen.
    const QPoint from = desktop.topLeft() - screen->geometry().topLeft();
    return screen->grabWindow(0, from.x(), from.y(), desktop.width(), desktop.height()).save(path, "PNG");
}

bool trayHostRuns()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    // The length leaves out the terminating zero byte: 19 of the array's 20 bytes. The 0 lets the
    // server create the atom if nobody has used the name yet, in which case the selection simply
    // has no owner.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    bool owned = false;
    if (atom) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    // xcb replies are allocated with malloc and belong to the caller. Freeing null is allowed, so
    // a failed request needs no branch of its own.
    std::free(atom);
    xcb_disconnect(c);
    return owned;
}

QList<quint32> visibleWindows(const QStringList &criteria)
{
    QProcess search;
    search.start(u"xdotool"_s, QStringList{u"search"_s, u"--onlyvisible"_s} + criteria);
    // The results of the wait and of the command are not looked at: no match, a failed start and a
    // wrong criterion all give an empty list.
    search.waitForFinished(10000);
    QList<quint32> ids;
    for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
        // The output ends with a newline, so the split yields an empty last piece; without this
        // test it would be added as window 0.
        if (!line.trimmed().isEmpty())
            ids.append(line.trimmed().toUInt());
    }
    return ids;
}

QRect windowGeometry(quint32 window)
{
    QProcess query;
    query.start(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, QString::number(window)});
    query.waitForFinished(10000);
    QHash<QByteArray, int> values;
    for (const QByteArray &line : query.readAllStandardOutput().split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            values.insert(line.left(at), line.mid(at + 1).toInt());
    }
    // Missing entries count as 0, so a window that is gone gives an empty rectangle at 0,0.
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

QRegion windowShape(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QRegion shape;
    // xcb_connect returns a connection object even on failure, so the error has to be asked for,
    // and the object is disconnected on either path.
    if (!xcb_connection_has_error(c)) {
        std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
            xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr),
            &std::free);
        if (reply) {
            const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(reply.get());
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
                shape += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
        }
    }
    xcb_disconnect(c);
    return shape;
}

namespace {

// Registering and deregistering have to name the same event, so both use this constant.
constexpr char focusEvent[] = "object:state-changed:focused";

} // namespace

FocusWatch::FocusWatch(qint64 pid)
    : m_pid(pid)
{
    ensureAtspi();
    // The listener keeps the address of this object for its callback, which is why a FocusWatch
    // must stay where it was made and cannot be copied.
    m_listener = atspi_event_listener_new(&FocusWatch::onEvent, this, nullptr);
    // If registering fails, the null listener tells the destructor there is nothing to undo, and
    // last() stays empty.
    if (!atspi_event_listener_register(m_listener, focusEvent, nullptr)) {
        g_object_unref(m_listener);
        m_listener = nullptr;
    }
}

FocusWatch::~FocusWatch()
{
    if (m_listener) {
        // Deregistering comes first, while m_last still exists, so that no later event is
        // delivered to a destroyed object.
        atspi_event_listener_deregister(m_listener, focusEvent, nullptr);
        g_object_unref(m_listener);
    }
}

atspi::Object<AtspiAccessible> FocusWatch::last() const
{
    // The caller gets a reference of its own, so the object returned stays valid when a later
    // event replaces m_last.
    return atspi::Object<AtspiAccessible>(m_last ? ATSPI_ACCESSIBLE(g_object_ref(m_last.get())) : nullptr);
}

void FocusWatch::onEvent(AtspiEvent *event, void *self)
{
    auto *watch = static_cast<FocusWatch *>(self);
    // detail1 is 1 when the focus is gained and 0 when it is lost. Losses are ignored, so m_last
    // keeps the last object focused even after the focus has left the process.
    if (event->source && event->detail1 != 0
        && atspi_accessible_get_process_id(event->source, nullptr) == static_cast<guint>(watch->m_pid))
        watch->m_last.reset(ATSPI_ACCESSIBLE(g_object_ref(event->source)));
    // The callback owns the event and frees it whether or not it was of interest. The source
    // survives in m_last through the extra reference taken just before.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

Program::Program(const QString &program, const QStringList &arguments, const QStringList &environment,
                 Output output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Entries are split at the first equals sign only: "A=b=c" sets A to "b=c". They are added to
    // this process's environment and replace variables of the same name.
    for (const QString &entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    m_process.setProcessEnvironment(env);
    if (output == Output::keep) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Sending standard output to the null device keeps the program from blocking on a full
        // pipe and this process from buffering text nobody reads.
        m_process.setStandardOutputFile(QProcess::nullDevice());
    }
    m_process.start(program, arguments);
    // Gives pid() a value by the time the constructor returns. A failed start is not reported
    // here; running() shows it.
    m_process.waitForStarted(5000);
}

QByteArray Program::output()
{
    // readAll empties the process's buffer, so the pieces are gathered in m_output and each call
    // returns everything since the start.
    m_output += m_process.readAll();
    return m_output;
}

int Program::waitForEnd(std::chrono::milliseconds limit)
{
    // QProcess learns of the end through the event loop, which waitFor() keeps running; a plain
    // sleep would never see the state change.
    const bool ended = waitFor([this] { return m_process.state() == QProcess::NotRunning; }, limit);
    return ended && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

Program::~Program()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The program is first asked to end, with three seconds to clean up, and is killed only if
        // it does not. The second wait collects the killed process before m_process is destroyed.
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString writeFile(const QString &folder, const QString &name, const QString &text)
{
    const QString path = folder + u'/' + name;
    QFile out(path);
    // Opening for writing empties a file that already exists. The folder has to exist, as it is
    // not created here. The file is closed on return, so the path handed back names a complete
    // file.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0)
        return QString();
    return path;
}

bool grabbedElsewhere(quint32 keysym, quint16 modifiers)
{
    // The attempt is made on a connection of its own, so a grab held by this same process over
    // another connection counts as held elsewhere too. TheGrabFollowsTheKeyboardMap depends on
    // that.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // A keysym can sit on several keys and only the first key code is tried. A keysym missing from
    // the keyboard map gives 0, no grab is attempted and the answer is false.
    const xcb_keycode_t key = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    bool refused = false;
    if (key != 0) {
        // The checked request waits for the server's verdict, and any error counts as refused. The
        // modifiers are matched exactly, so a combination with Num Lock or Caps Lock on is a
        // separate grab and needs its own call.
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        refused = error != nullptr;
        std::free(error);
        if (!refused)
            xcb_ungrab_key(c, key, root, modifiers);
    }
    xcb_disconnect(c);
    return refused;
}

} // namespace parlo::probe

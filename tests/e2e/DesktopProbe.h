#pragma once

#include "AtspiHandles.h"

#include <QList>
#include <QProcess>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <utility>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// What the end-to-end tests use to look at and drive other applications: AT-SPI reads
// and selections, xdotool for keys, and started programs that end with the test.
namespace parlo::probe {

using namespace std::chrono_literals;

// Runs the event loop until condition holds or the time is up; returns the condition.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = 10s);

// Runs xdotool with the arguments; true when it succeeded.
bool xdotool(const QStringList &arguments);

// Whether another X client holds a grab of the key with the modifiers on the root window,
// found by trying to grab it ourselves: the server refuses a grab that someone else holds.
// A grab we get is let go at once.
bool grabbedElsewhere(quint32 keysym, quint16 modifiers);
// What a command of the session prints, or an empty string when it failed.
QString output(const QString &program, const QStringList &arguments);

// The AT-SPI application of a process (never this one), once it has registered.
atspi::Object<AtspiAccessible> application(qint64 pid);
// The first object below root with the role, depth first.
atspi::Object<AtspiAccessible> find(AtspiAccessible *root, AtspiRole role);
// The first object below root, depth first, that is showing on the screen and has the role
// and the accessible name; only showing objects are searched through. Names compare as a
// person reads them: a line break or a run of spaces counts as one space (a label wraps).
atspi::Object<AtspiAccessible> findShowing(AtspiAccessible *root, AtspiRole role, const QString &name);
// The names of the objects that label this one (its AT-SPI "labelled-by" relation): what a
// screen reader says a control is for, where the control's own name is its value.
QStringList labels(AtspiAccessible *accessible);
// As findShowing, but for an object labelled by an object of that name.
atspi::Object<AtspiAccessible> findShowingLabelled(AtspiAccessible *root, AtspiRole role, const QString &label);
// The names of the showing objects below root with the role, depth first.
QStringList showingNames(AtspiAccessible *root, AtspiRole role);
// The first object of the process with the role, waiting for it to appear.
atspi::Object<AtspiAccessible> waitForObject(qint64 pid, AtspiRole role, std::chrono::milliseconds limit = 10s);
// Waits until the process has the active frame.
bool waitUntilActive(qint64 pid, std::chrono::milliseconds limit = 10s);
// The first child of the process, once it has one; 0 when none comes.
qint64 waitForChild(qint64 pid);

QString text(AtspiAccessible *accessible);
QString name(AtspiAccessible *accessible);
bool select(AtspiAccessible *accessible, int start, int end);
// The first selected range of the text object as start and end offsets; (-1, -1) for none.
std::pair<int, int> selection(AtspiAccessible *accessible);
bool focus(AtspiAccessible *accessible);
// Gives the focus to the index-th object with the AT-SPI role name ("text", "password
// text") of the process, from another process, and returns once it has it. This process
// handles no event meanwhile, so it has not heard of the move when this returns.
bool focusFromOutside(qint64 pid, const QString &roleName, int index = 0);
// Screen rectangle of the object.
QRect extents(AtspiAccessible *accessible);
// The same relative to the object's top-level window: what a Wayland client knows of its place.
QRect extentsInWindow(AtspiAccessible *accessible);
// Screen rectangle of the characters start…end of a text object.
QRect rangeExtents(AtspiAccessible *accessible, int start, int end);
// Screen rectangle of the active X window, from the X server.
QRect activeWindowGeometry();
// Moves the pointer to the point and clicks the left button there, through XTest.
bool click(QPoint point);
// The pointer's position, from the X server.
QPoint pointer();
// Saves a picture of the whole desktop (every screen) as a PNG file; true when it was written.
bool screenshot(const QString &path);

// The mapped X windows that xdotool finds with the criteria ("--classname", pattern …).
QList<quint32> visibleWindows(const QStringList &criteria);
// The window's rectangle on the screen, from the X server.
QRect windowGeometry(quint32 window);
// The window's bounding shape in its own pixels, as the X server keeps it; a window without
// a shape of its own reports its whole rectangle.
QRegion windowShape(quint32 window);
// Whether a tray host owns the system tray selection of the first screen.
bool trayHostRuns();

// Notes the object of a process that last took the focus, as a screen reader hears of it:
// the way to objects outside the process's accessible tree, such as a pop-up menu without a
// parent window. Events arrive while this process runs its event loop (waitFor).
class FocusWatch {
public:
    explicit FocusWatch(qint64 pid);
    ~FocusWatch();
    FocusWatch(const FocusWatch &) = delete;
    FocusWatch &operator=(const FocusWatch &) = delete;
    // The object, or none before any took the focus.
    atspi::Object<AtspiAccessible> last() const;

private:
    static void onEvent(AtspiEvent *event, void *self);

    qint64 m_pid;
    AtspiEventListener *m_listener = nullptr;
    atspi::Object<AtspiAccessible> m_last;
};

// A program of the session that is killed (by its pid) when the test ends.
class Program {
public:
    // What becomes of what the program prints: its standard error passed on to this
    // process's (standard output dropped), or both kept for output().
    enum class Output { forward, keep };

    Program(const QString &program, const QStringList &arguments, const QStringList &environment = {},
            Output output = Output::forward);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Everything printed on either channel so far, with Output::keep.
    QByteArray output();
    // Waits until the program has ended by itself; its exit code, or -1 when it crashed or
    // still runs at the limit.
    int waitForEnd(std::chrono::milliseconds limit = 20s);

private:
    QProcess m_process;
    QByteArray m_output;
};

// Writes text (UTF-8) into a new file of that name in folder; its path, or an empty string
// when it could not be written.
QString writeFile(const QString &folder, const QString &name, const QString &text);

} // namespace parlo::probe

#include "AtspiSelectionService.h"

#include "AccessibilitySettings.h"
#include "AtspiBatch.h"
#include "AtspiCalls.h"
#include "AtspiCapture.h"
#include "AtspiElement.h"
#include "AtspiHandles.h"
#include "PasteInsertion.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Putting a field back may first have to wait for a call of ours that the other
// application is still working through.
constexpr int restoreTimeoutMs = 2500;
constexpr int dbusTimeoutMs = 1000;
// Text compared on either side of a selection to tell that a field is as it was.
constexpr gint marginUnits = 32;

using atspi::Error;
using atspi::Object;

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
                return holds(text, m_selected, budget) ? InsertResult::unwritable : InsertResult::altered;
            const QByteArray utf8 = m_selected.toUtf8();
            if (budget.next())
                atspi_editable_text_insert_text(editable, m_start, utf8.constData(),
                                                static_cast<gint>(ToolkitText::insertLength(m_selected, m_units)),
                                                error.out());
            if (!holds(text, m_selected, budget))
                return InsertResult::altered;
        }
        select(text, m_start, m_end, budget);
        // The field did not take the text as given.
        return InsertResult::unwritable;
    }

    const QString &selected() const { return m_selected; }
    const QString &before() const { return m_before; }
    const QString &after() const { return m_after; }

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

// The captured element as a paste sees it. Its states are asked afresh: libatspi may hold
// older ones, and the focus moves while the paste waits.
class AtspiPasteField final : public PasteField {
    // How far above the captured element the focus may sit: a paragraph in a section in a
    // table cell is as deep as rich text goes in practice.
    static constexpr int maxFocusAncestors = 6;

    // Asked afresh, not from libatspi's cache. An ancestor counts only when it can itself be
    // written: a focused document around a read-only paragraph does not take the paste.
    static bool focusedNow(AtspiAccessible *accessible, bool mustBeEditable)
    {
        atspi::PendingCall state =
            atspi::PendingCall::send(accessible, "org.a11y.atspi.Accessible", "GetState", callTimeoutMs);
        const atspi::Message &answer = state.reply();
        return stateAnswerHas(answer, ATSPI_STATE_FOCUSED).value_or(false) &&
               (!mustBeEditable || stateAnswerHas(answer, ATSPI_STATE_EDITABLE).value_or(false));
    }

    bool fieldFocused()
    {
        if (focusedNow(m_accessible, false))
            return true;
        // In rich text (a browser's contenteditable) the selection lies in a paragraph while
        // the focus is on the editable section around it.
        const Budget budget;
        atspi::Object<AtspiAccessible> node(budget.next() ? atspi_accessible_get_parent(m_accessible, nullptr) : nullptr);
        for (int depth = 0; node && depth < maxFocusAncestors; ++depth) {
            if (focusedNow(node.get(), true)) {
                m_section = std::move(node);
                return true;
            }
            if (!budget.next())
                return false;
            node.reset(atspi_accessible_get_parent(node.get(), nullptr));
        }
        return false;
    }

public:
    AtspiPasteField(AtspiAccessible *accessible, AtspiText *text, const Field &field, const Selection &selection,
                    const X11ActiveWindow &windows, quint32 window, std::optional<quint32> previous)
        : m_accessible(accessible)
        , m_text(text)
        , m_field(field)
        , m_selection(selection)
        , m_windows(windows)
        , m_window(window)
        , m_previous(previous)
    {
    }

    bool mayBePassword() override { return ::parlo::mayBePassword(m_accessible, Budget()); }
    void activate() override { m_windows.activate(m_window); }
    bool focused() override
    {
        const std::optional<X11ActiveWindow::Window> active = m_windows.active();
        if (active && active->id != m_window)
            return false;
        return fieldFocused();
    }
    bool selectionAsCaptured() override
    {
        const std::optional<Selection> now = readSelection(m_text, Budget());
        return now && now->start == m_selection.start && now->end == m_selection.end && now->text == m_selection.text;
    }
    Content content(const QString &text) override
    {
        const Budget budget;
        if (m_field.holds(m_text, text, budget) || (m_section && sectionHolds(text, budget)))
            return Content::replaced;
        return m_field.holds(m_text, m_field.selected(), budget) ? Content::asCaptured : Content::other;
    }
    void returnFocus() override
    {
        if (m_previous && *m_previous != 0 && *m_previous != m_window)
            m_windows.activate(*m_previous);
    }

private:
    // A paste of several lines into rich text makes paragraphs of them, so the new text is
    // looked for across the section's paragraphs, one line break between two, with the
    // captured text's surroundings on either side.
    bool sectionHolds(const QString &text, const Budget &budget) const
    {
        QStringList paragraphs;
        for (const atspi::Object<AtspiAccessible> &child : children(m_section.get(), budget)) {
            const atspi::Object<AtspiText> childText(atspi_accessible_get_text_iface(child.get()));
            const std::optional<gint> length = childText ? characterCount(childText.get(), budget) : std::nullopt;
            const std::optional<QString> content =
                length ? textBetween(childText.get(), 0, *length, budget) : std::nullopt;
            if (!content)
                return false;
            paragraphs.append(*content);
        }
        return paragraphs.join(u'\n').contains(m_field.before() + text + m_field.after());
    }

    AtspiAccessible *m_accessible;
    AtspiText *m_text;
    const Field &m_field;
    const Selection &m_selection;
    const X11ActiveWindow &m_windows;
    quint32 m_window;
    std::optional<quint32> m_previous;
    atspi::Object<AtspiAccessible> m_section; // the focused editable section around the element, if any
};

// Runs the event loop without the user's input: the target of a paste asks this process
// for the clipboard, and a click must not act on the panel in the middle of an insertion.
void letEventsRun(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// How long a toolkit that reported a write as done may take to show it.
constexpr std::chrono::milliseconds writeSettles{150};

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
    , m_capture(std::make_unique<AtspiCapture>(m_activeWindow ? &*m_activeWindow : nullptr, m_ownPid))
{
}

AtspiSelectionService::~AtspiSelectionService() = default;

void AtspiSelectionService::ensureConnected()
{
    if (m_connected)
        return;
    atspi_init();
    atspi_set_timeout(callTimeoutMs, callTimeoutMs);
    m_connected = true;
    if (m_cacheFocus)
        m_capture->listen();
}

void AtspiSelectionService::prepare()
{
    ensureConnected();
    const Budget budget(std::chrono::milliseconds(2 * callTimeoutMs));
    if (Object<AtspiAccessible> desktop{atspi_get_desktop(0)})
        children(desktop.get(), budget);
    m_capture->prepare(budget);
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
    Budget budget(AtspiCapture::captureTime);
    // The switch is asked first and its answer taken last, so that its round trip overlaps
    // the reading; nothing read is handed out unless it is on.
    const QDBusPendingCall access = askTrusted(budget.left());
    if (!m_connected) {
        // Joining the accessibility bus happens once, not with every capture.
        ensureConnected();
        budget.restart(AtspiCapture::captureTime);
    }
    Capture found = m_capture->read(budget);
    if (!trustedAnswer(access))
        return {};
    return found;
}

InsertResult AtspiSelectionService::insert(const QString &newText, const SelectionContext &context)
{
    const auto *element = dynamic_cast<const AtspiElement *>(context.element.get());
    if (!element || context.pid == m_ownPid || !context.writable || !isTrusted())
        return InsertResult::unwritable;
    ensureConnected();
    const Budget budget;
    AtspiAccessible *accessible = element->accessible();
    if (mayBePassword(accessible, budget) || !processRuns(context.pid) || processId(accessible, budget) != context.pid)
        return InsertResult::unwritable;

    Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return InsertResult::unwritable;
    const std::optional<Selection> selection = readSelection(text.get(), budget);
    if (!selection || selection->text != context.text)
        return InsertResult::changed; // the user changed the selection after the ring opened
    if (context.range && *context.range != TextRange{selection->start, selection->end - selection->start})
        return InsertResult::changed;
    if (!hasState(accessible, ATSPI_STATE_EDITABLE, budget))
        return InsertResult::unwritable;
    const std::optional<Field> field = Field::read(text.get(), *selection, element->units(), budget);
    if (!field) {
        const std::optional<Selection> now = readSelection(text.get(), budget);
        return now && now->start == selection->start && now->text == selection->text ? InsertResult::unwritable
                                                                                      : InsertResult::changed;
    }

    std::optional<quint32> previous;
    if (m_activeWindow && element->window()) {
        if (const std::optional<X11ActiveWindow::Window> active = m_activeWindow->active())
            previous = active->id;
    }
    // The window that had the focus (the draft's panel) gets it back after a failure, so
    // that the draft the person is now asked to copy stays in front of them rather than
    // closing as if they had clicked elsewhere.
    const auto giveFocusBack = [&] {
        if (previous && *previous != 0 && *previous != element->window())
            m_activeWindow->activate(*previous);
    };

    if (Object<AtspiEditableText> editable{atspi_accessible_get_editable_text_iface(accessible)}) {
        if (m_activeWindow && element->window())
            m_activeWindow->activate(element->window());
        // There is no atomic compare-and-replace: replace right after the check.
        const QByteArray utf8 = newText.toUtf8();
        const auto insertLength = static_cast<gint>(ToolkitText::insertLength(newText, element->units()));
        Error error;
        const bool replaced =
            budget.next()
            && atspi_editable_text_delete_text(editable.get(), selection->start, selection->end, error.out())
            && !error.failed() && budget.next()
            && atspi_editable_text_insert_text(editable.get(), selection->start, utf8.constData(), insertLength,
                                               error.out())
            && !error.failed();
        // Only what reads back counts: a field may cut the text short, and a call that
        // timed out here may have run there all the same.
        if (replaced && field->holds(text.get(), newText, budget))
            return InsertResult::inserted;
        // A toolkit may say yes to both calls and do nothing (Gecko does); such a field
        // still takes a paste. What it shows a moment later decides.
        bool untouched = false;
        if (replaced) {
            letEventsRun(writeSettles);
            if (field->holds(text.get(), newText, budget))
                return InsertResult::inserted;
            untouched = field->holds(text.get(), field->selected(), budget);
            // Its selection may have gone with the calls; the text under it is as it was.
            if (untouched)
                select(text.get(), selection->start, selection->end, budget);
        }
        if (!untouched) {
            const InsertResult result = field->restore(text.get(), editable.get());
            giveFocusBack();
            return result;
        }
    }

    // Pasting needs the window to be brought forward and keys to be sent to it.
    if (!m_pasteKeys || !m_pasteClipboard || !m_activeWindow || !element->window()) {
        giveFocusBack();
        return InsertResult::unwritable;
    }
    AtspiPasteField target(accessible, text.get(), *field, *selection, *m_activeWindow, element->window(), previous);
    return PasteInsertion::run(newText, target, *m_pasteKeys, *m_pasteClipboard, letEventsRun);
}

void AtspiSelectionService::usePaste(PasteKeys *keys, PasteClipboard *clipboard)
{
    m_pasteKeys = keys;
    m_pasteClipboard = clipboard;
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

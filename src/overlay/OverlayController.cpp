#include "OverlayController.h"

#include "L10n.h"
#include "MenuSurface.h"
#include "OverlayPlacement.h"
#include "OverlayStage.h"
#include "ParloPanel.h"
#include "ResultView.h"
#include "SnippetEditorView.h"
#include "WheelLayout.h"
#include "WheelView.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QUuid>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

using OverlayPlacement::ScreenSpace;

ScreenSpace screenSpace()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return ScreenSpace(primary ? QRectF(primary->geometry()) : QRectF());
}

QRect toQtRect(const QRectF &yUp)
{
    return screenSpace().toQt(yUp).toRect();
}

// An opening normally completes within a frame of the ring's map; a window manager that
// never maps the ring must not leave it without a capture and the focus.
constexpr std::chrono::milliseconds openingLimit{200};

} // namespace

OverlayController::OverlayController(AppModel &model, SelectionService *selection, OverlayStage *stage,
                                     QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_selection(selection)
    , m_stage(stage)
    , m_wheel(std::make_unique<ParloPanel>(ParloPanel::wheelTitle()))
    , m_editor(std::make_unique<ParloPanel>(ParloPanel::editorTitle()))
    , m_result(std::make_unique<ParloPanel>(ParloPanel::resultTitle()))
{
    for (ParloPanel *panel : {m_wheel.get(), m_result.get()})
        panel->escape = [this] { close(); };
    // Escape in the editor ends the editing only, also from inside its fields, and leaves the
    // ring with the focus: nothing typed next reaches the application below.
    m_editor->escape = [this] { closeEditor(); };
    m_editor->escapeOverText = true;

    m_wheel->acceptsDigits = true;
    m_wheel->digit = [this](int index) { activateDigit(index); };
    m_wheel->navigate = [this](int step) { navigateSlots(step); };
    m_wheel->confirm = [this] {
        if (m_model.savedVisible)
            m_model.activateSnippet(m_model.hoveredSnippet());
    };

    m_wheelView = new WheelView;
    m_wheel->setContent(m_wheelView);
    m_wheel->outline = [this] {
        const WheelMetrics metrics = WheelMetrics::of(m_wheelView->state(), QSizeF(m_wheelView->size()));
        QPainterPath path;
        path.addEllipse(metrics.centre, metrics.radius, metrics.radius);
        QPainterPath strip;
        strip.addRoundedRect(statusStrip(QSizeF(m_wheelView->size())), 11, 11);
        return path.united(strip).translated(m_wheelView->pos());
    };

    m_wheelView->title = [this](const QString &key) { return L10n::text(key, m_model.prefs().locale); };
    m_wheelView->closeMenu = [this] { close(); };
    m_wheelView->settings = [this] {
        if (m_model.showMenuSettings)
            m_model.showMenuSettings();
    };
    m_wheelView->savedHover = [this] {
        if (isOpen())
            showSaved(m_userTime);
    };
    m_wheelView->hoverSnippet = [this](int index) {
        m_model.setHoveredSnippet(index);
        // The slot under the pointer takes the status line back from a message.
        if (std::exchange(m_messageOnRing, false))
            redraw();
    };
    m_wheelView->activateSnippet = [this](int index) { m_model.activateSnippet(index); };
    m_wheelView->editSnippet = [this](int index) { openEditor(index); };
    m_wheelView->deleteSnippet = [this](int index) { m_model.deleteSnippet(index); };
    m_wheelView->undoSnippet = [this] { m_model.undoSnippet(); };
    m_wheelView->choose = [this](ParloAction action) { chooseAction(action); };

    m_model.closeOverlays = [this] { close(); };
    m_model.showResult = [this] { showResult(); };
    m_model.editSnippet = [this](qsizetype index) { openEditor(index); };
    m_model.closeSnippetEditor = [this] { closeEditor(); };

    // Redrawn after the model's operation has finished, not in the middle of it.
    const auto redrawWhenOpen = [this] {
        if (isOpen())
            redraw();
    };
    connect(&m_model, &AppModel::prefsChanged, this, redrawWhenOpen, Qt::QueuedConnection);
    connect(&m_model, &AppModel::messageChanged, this, [this] { m_messageOnRing = !m_model.message().isEmpty(); });
    connect(&m_model, &AppModel::messageChanged, this, redrawWhenOpen, Qt::QueuedConnection);
    connect(&m_model, &AppModel::shortcutActiveChanged, this, redrawWhenOpen, Qt::QueuedConnection);

    connect(&m_outside, &OutsideClickWatch::outsideClick, this, &OverlayController::close);
    // An insertion brings the target's window forward and may wait there for a paste: the
    // panel losing the focus then is no click elsewhere. Armed again, the watch counts
    // only a loss after the panel has had the focus back.
    connect(&m_model, &AppModel::insertingChanged, this, [this] {
        if (m_model.inserting())
            m_outside.disarm();
        else if (isOpen())
            m_outside.arm();
    });
    m_openingLimit.setSingleShot(true);
    m_openingLimit.setInterval(openingLimit);
    connect(&m_openingLimit, &QTimer::timeout, this, &OverlayController::finishOpening);
    m_wheelView->installEventFilter(this);
    watchScreens();
    if (m_stage) {
        for (ParloPanel *panel : {m_wheel.get(), m_editor.get(), m_result.get()})
            m_stage->host(*panel);
        connect(m_stage, &OverlayStage::pointerAt, this, &OverlayController::pointerFound);
        connect(m_stage, &OverlayStage::outsideClick, this, &OverlayController::close);
    }
}

OverlayController::~OverlayController()
{
    // The model outlives the overlay: it must not call into it any more.
    m_model.closeOverlays = nullptr;
    m_model.showResult = nullptr;
    m_model.editSnippet = nullptr;
    m_model.closeSnippetEditor = nullptr;
}

void OverlayController::watchScreens()
{
    const auto closeLater = [this] { QMetaObject::invokeMethod(this, &OverlayController::close, Qt::QueuedConnection); };
    const auto watch = [this, closeLater](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, closeLater);
        connect(screen, &QScreen::availableGeometryChanged, this, closeLater);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, closeLater](QScreen *screen) {
        watch(screen);
        closeLater();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, closeLater);
}

bool OverlayController::eventFilter(QObject *watched, QEvent *event)
{
    // Queued, so that it runs after the painted ring has been flushed to the window.
    if (watched == m_wheelView && event->type() == QEvent::Paint && (m_openingPending || m_refreshPending))
        QMetaObject::invokeMethod(this, &OverlayController::finishOpening, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void OverlayController::finishOpening()
{
    completeOpening();
    startPendingRefresh();
}

void OverlayController::completeOpening()
{
    if (!m_openingPending)
        return;
    m_openingPending = false;
    m_openingLimit.stop();
    if (m_captureAfterPaint)
        captureSelection();
    activateWheel();
}

void OverlayController::startPendingRefresh()
{
    if (!m_refreshPending)
        return;
    m_refreshPending = false;
    m_model.startRefresh();
}

void OverlayController::prepare()
{
    // The panels' native windows are made here rather than at construction, which comes
    // before the tray icon at start-up.
    for (ParloPanel *panel : {m_wheel.get(), m_editor.get(), m_result.get()})
        panel->makeNative();
    m_outside.prepare();
    if (isOpen())
        return;
    redraw();
    m_wheelView->grab();
    resultView().grab();
}

ResultView &OverlayController::resultView()
{
    // Made on first need, or by prepare(): building it is most of the overlay's start-up.
    if (!m_resultView) {
        m_resultView = new ResultView(m_model);
        m_result->setContent(m_resultView);
    }
    return *m_resultView;
}

bool OverlayController::isOpen() const
{
    return m_wheel->isVisible() || m_awaitingPointer;
}

void OverlayController::toggle(quint32 userTime)
{
    // The shortcut waits until an insertion has ended (a forwarded --toggle could come).
    if (m_model.inserting())
        return;
    if (isOpen()) {
        close();
        return;
    }
    m_userTime = userTime;
    m_model.savedVisible = false;
    m_model.setHoveredSnippet(0);
    // A message belongs to the moment it was made: the new opening starts without one.
    m_model.setMessage(QString());
    if (m_stage) {
        // The selection is read before anything of ours maps: the stage's surface takes the
        // focus, and with it the application's active frame. Where the selection lies is
        // known only relative to its window there, which places nothing.
        m_captureAfterPaint = false;
        captureSelection();
        if (m_pendingContext)
            m_pendingContext->bounds.reset();
        m_awaitingPointer = true;
        m_guessedPointer = false;
        m_stage->open();
        return;
    }
    m_anchor = QCursor::pos();
    m_screen = QGuiApplication::screenAt(m_anchor.toPoint());
    if (!m_screen)
        m_screen = QGuiApplication::primaryScreen();
    // A ring placed at the selection needs its bounds first. Anywhere else it is painted
    // before the selection is read, and the editor keeps the focus until the capture is done:
    // the ring asks for it only then.
    m_captureAfterPaint = m_model.prefs().menu.normalized().position != u"selection";
    if (!m_captureAfterPaint) {
        captureSelection();
        // A ring placed at the selection goes on the selection's screen, wherever the pointer
        // rests: clamped into the pointer's screen it would be at neither.
        if (m_pendingContext && m_pendingContext->bounds) {
            if (QScreen *screen = QGuiApplication::screenAt(m_pendingContext->bounds->center().toPoint()))
                m_screen = screen;
        }
    }
    openRing();
}

void OverlayController::openRing()
{
    redraw();
    m_wheel->reveal(m_wheel->frame());
    m_openingPending = true;
    m_openingLimit.start();
    // The refresh reads the keyring and the accessibility bus before its first wait, which
    // takes longer than drawing the ring: it starts once the ring is on the screen.
    m_refreshPending = true;
    m_outside.arm();
}

void OverlayController::pointerFound(QPointF position, QScreen *screen, bool exact)
{
    if (m_awaitingPointer) {
        m_awaitingPointer = false;
        m_guessedPointer = !exact;
        m_anchor = position;
        m_screen = screen;
        openRing();
        return;
    }
    // The ring at the fallback place follows the pointer's first motion, unless a panel
    // beside it has opened meanwhile.
    if (!std::exchange(m_guessedPointer, false) || !exact || !m_wheel->isVisible() || m_result->isVisible()
        || m_editor->isVisible())
        return;
    m_anchor = position;
    m_screen = screen;
    redraw();
    m_wheel->reveal(m_wheel->frame());
    activateWheel();
}

void OverlayController::close()
{
    // A ring closed before its paint reads nothing and takes no focus.
    m_openingPending = false;
    m_openingLimit.stop();
    startPendingRefresh();
    m_wheelView->cancelHover();
    m_model.savedVisible = false;
    m_model.overlayEpoch = QUuid::createUuid();
    m_outside.disarm();
    m_wheel->hide();
    m_editor->hide();
    m_result->hide();
    m_awaitingPointer = false;
    m_guessedPointer = false;
    if (m_stage)
        m_stage->close();
    m_pendingContext.reset();
    m_pendingTooLong = false;
}

void OverlayController::showSaved(quint32 userTime)
{
    if (!isOpen())
        toggle(userTime);
    completeOpening();
    m_model.savedVisible = true;
    m_result->hide();
    redraw();
    presentWheel();
}

void OverlayController::captureSelection()
{
    Capture found = m_selection ? m_selection->inspect() : Capture{};
    m_pendingContext = std::move(found.context);
    m_pendingTooLong = found.tooLong;
    // A captured selection proves the access. Otherwise asking costs a bus round trip; the
    // refresh that starts once the ring is on the screen reads it (the ring does not show it).
    if (m_pendingContext)
        m_model.setAccessibility(true);
}

void OverlayController::presentWheel()
{
    m_wheel->reveal(m_wheel->frame());
    activateWheel();
}

void OverlayController::activateWheel()
{
    ParloPanel::requestActivation(m_wheel.get(), m_userTime);
    m_wheelView->setFocus(Qt::ActiveWindowFocusReason);
}

void OverlayController::chooseAction(ParloAction action)
{
    if (action == ParloAction::saved) {
        showSaved(m_userTime);
        return;
    }
    if (m_model.busy())
        return;
    // A click that came before the ring's paint still acts on the selection.
    completeOpening();
    m_editor->hide();
    m_model.savedVisible = false;
    m_model.overlayEpoch = QUuid::createUuid();
    m_model.context = m_pendingContext;
    m_model.selectionTooLong = m_pendingTooLong;
    m_model.setSource(m_pendingContext ? m_pendingContext->text : QString());
    redraw();
    m_model.choose(action);
}

void OverlayController::showResult()
{
    m_editor->hide();
    m_model.savedVisible = false;
    m_model.overlayEpoch = QUuid::createUuid();
    redraw();
    resultView().refresh();
    m_result->present(companionFrame(OverlayPlacement::resultSize, m_model.action()), m_userTime);
}

void OverlayController::openEditor(qsizetype index)
{
    if (index < 0 || index >= Snippet::slotCount)
        return;
    showSaved(m_userTime);
    auto *view = new SnippetEditorView(m_model, index, true);
    m_editor->setContent(view);
    // Typing starts in the label, also when a key opened the editor.
    view->focusFirstField();
    m_editor->present(companionFrame(OverlayPlacement::editorSize, ParloAction::saved), m_userTime);
}

void OverlayController::closeEditor()
{
    // The ring asks for the focus before the editor goes, so that the window manager never
    // hands it to the application below in between.
    if (isOpen())
        presentWheel();
    m_editor->hide();
}

void OverlayController::activateDigit(int index)
{
    if (index >= m_model.savedCount())
        return;
    showSaved(m_userTime);
    m_model.activateSnippet(index);
}

void OverlayController::navigateSlots(int step)
{
    if (!m_model.savedVisible)
        return;
    m_model.setHoveredSnippet(OverlayPlacement::navigate(m_model.hoveredSnippet(), step, m_model.savedCount()));
    m_messageOnRing = false;
    redraw();
}

QScreen *OverlayController::currentScreen() const
{
    return m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
}

void OverlayController::redraw()
{
    const Preferences &prefs = m_model.prefs();
    const RingPreferences ring = prefs.menu.normalized();
    const qsizetype savedCount = m_model.savedCount();
    const QSizeF size = OverlayPlacement::dimensions(m_model.savedVisible, savedCount, ring.scale);

    const ScreenSpace space = screenSpace();
    const QScreen *screen = currentScreen();
    const QRectF visible = screen ? space.fromQt(QRectF(screen->availableGeometry())) : QRectF();
    std::optional<QRectF> selection;
    if (m_pendingContext && m_pendingContext->bounds)
        selection = space.fromQt(*m_pendingContext->bounds);
    const QRectF frame =
        OverlayPlacement::ringFrame(ring.position, space.fromQt(m_anchor), selection, visible, size);
    m_wheel->setFrame(toQtRect(frame));

    WheelState state = wheelState(m_model);
    if (!m_messageOnRing)
        state.status.clear();
    m_wheelView->setState(state);

    if (m_editor->isVisible())
        m_editor->setFrame(companionFrame(OverlayPlacement::editorSize, ParloAction::saved));
}

WheelState OverlayController::wheelState(const AppModel &model)
{
    const Preferences &prefs = model.prefs();
    const qsizetype savedCount = model.savedCount();
    WheelState state;
    state.ring = prefs.menu.normalized();
    state.rows = Snippet::normalized(prefs.snippets);
    state.count = static_cast<int>(std::clamp<qsizetype>(savedCount, Snippet::minimumVisible, Snippet::maximumVisible));
    state.saved = model.savedVisible;
    state.displayNames = prefs.snippetDisplay == u"labels";
    // The add slot follows the last slot shown, unless all of them are.
    const qsizetype lastSlot = savedCount >= Snippet::maximumVisible ? state.count - 1 : state.count;
    state.hoveredSlot = static_cast<int>(std::min(model.hoveredSnippet(), lastSlot));
    state.canUndo = model.deletedSnippet().has_value();
    state.status = model.message();
    // A desktop that lets no program take a key is no fault: the ring came from the user's binding.
    if (!model.shortcutActive() && model.shortcutGrabbable())
        state.notice = L10n::text(u"shortcutOff", prefs.locale);
    state.previewFactor = 1;
    return state;
}

QRect OverlayController::companionFrame(QSizeF size, ParloAction preferred) const
{
    const ScreenSpace space = screenSpace();
    const QScreen *screen = currentScreen();
    const QRectF visible = screen ? space.fromQt(QRectF(screen->availableGeometry())) : QRectF();
    const QRectF ring = space.fromQt(QRectF(m_wheel->frame()));
    return toQtRect(OverlayPlacement::companion(size, preferred, m_model.prefs().menu.normalized(), ring, visible));
}

} // namespace parlo

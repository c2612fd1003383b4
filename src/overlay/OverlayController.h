#pragma once

#include "AppModel.h"
#include "DesktopServices.h"
#include "OutsideClickWatch.h"
#include "ParloAction.h"
#include "SelectionContext.h"
#include "SelectionService.h"
#include "WheelLayout.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>

class QScreen;

namespace parlo {

class OverlayStage;
class ParloPanel;
class ResultView;
class WheelView;

// What the user sees after pressing the shortcut: the ring at the pointer (or below the
// selection, or in a bottom corner), and beside it either the result panel or the
// quick-insert editor. The controller owns the three floating panels, made once at start-up
// with their native windows so that opening the ring creates nothing; it captures the
// selection when the ring opens, places every panel, routes keys and clicks to the model,
// and closes everything on Escape, a second press of the shortcut, a click into another
// application or any change of the screens.
class OverlayController : public QObject {
    Q_OBJECT
public:
    // selection may be null (no desktop): the ring then opens without a captured selection.
    // stage, when given, holds the panels and tells where the pointer is (a Wayland session);
    // it outlives the controller. Without one each panel is a window of its own.
    OverlayController(AppModel &model, SelectionService *selection, OverlayStage *stage = nullptr,
                      QObject *parent = nullptr);
    ~OverlayController() override;

    // Opens the ring, or closes the whole overlay when the ring is open. userTime is the X
    // time of the key press or click that asked for it; 0 when there is none.
    void toggle(quint32 userTime = 0);
    void close();
    // Opens the ring if needed and shows the quick-insert slots around it.
    void showSaved(quint32 userTime = 0);

    // Makes the panels' native windows and draws the panels once off screen, so that their
    // windows, glyphs and icons are ready before the first opening; meant for when the
    // program is idle after its start.
    void prepare();

    bool isOpen() const;
    // What the ring shows for the model's current state.
    static WheelState wheelState(const AppModel &model);
    ParloPanel &wheelPanel() const { return *m_wheel; }
    ParloPanel &resultPanel() const { return *m_result; }
    ParloPanel &editorPanel() const { return *m_editor; }
    WheelView &wheelView() const { return *m_wheelView; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the ring at m_anchor on m_screen.
    void openRing();
    // The stage found the pointer (or a place for it) for the opening or the open ring.
    void pointerFound(QPointF position, QScreen *screen, bool exact);
    void startPendingRefresh();
    // What the opening leaves until the ring has been painted: the capture and the focus.
    void finishOpening();
    void completeOpening();
    void redraw();
    void showResult();
    void openEditor(qsizetype index);
    void closeEditor();
    void chooseAction(ParloAction action);
    void activateDigit(int index);
    void navigateSlots(int step);
    void presentWheel();
    void activateWheel();
    // Reads the selection of the application that has the focus, for the ring being opened.
    void captureSelection();
    ResultView &resultView();
    // The companion frame of a panel of `size` beside the ring, in Qt's coordinates.
    QRect companionFrame(QSizeF size, ParloAction preferred) const;
    QScreen *currentScreen() const;
    void watchScreens();

    AppModel &m_model;
    SelectionService *m_selection;
    OverlayStage *m_stage;
    std::unique_ptr<ParloPanel> m_wheel;
    std::unique_ptr<ParloPanel> m_editor;
    std::unique_ptr<ParloPanel> m_result;
    WheelView *m_wheelView = nullptr; // owned by m_wheel
    ResultView *m_resultView = nullptr; // owned by m_result
    std::optional<SelectionContext> m_pendingContext;
    bool m_pendingTooLong = false;  // the opening found a selection too long to take
    // The ring's status line shows the model's message from when it is made until the
    // hovered slot changes; otherwise the ring's own line.
    bool m_messageOnRing = false;
    QPointF m_anchor;               // the pointer when the ring opened, Qt's coordinates
    QPointer<QScreen> m_screen;     // the screen it opened on
    quint32 m_userTime = 0;
    bool m_refreshPending = false; // asked for by the last opening, started after the ring's paint
    bool m_openingPending = false; // the ring is mapped, not yet focused
    bool m_captureAfterPaint = false; // the opening's capture waits for the ring's paint
    QTimer m_openingLimit;         // finishes an opening whose paint never comes
    OutsideClickWatch m_outside;
    bool m_awaitingPointer = false; // the stage is up, the ring waits for the pointer's place
    bool m_guessedPointer = false;  // the ring stands at the stage's fallback place
};

} // namespace parlo

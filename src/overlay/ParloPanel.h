#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWindow>
#include <QRegion>
#include <QWidget>

#include <functional>

class QKeyEvent;

// The floating window that carries the ring, the result panel or the quick-insert editor.
//
// On X11 it is a managed, frameless Qt::Tool window that stays on top and takes focus when
// shown, not an override-redirect popup with keyboard and pointer grabs. The overlay shows
// up to two panels side by side (the ring with the result panel or the editor), and the
// user clicks and types in both: Qt's popup stack would close the ring on a click into its
// companion, and a grab would send the editor's keys and input-method traffic through the
// grabbing window. A managed window also gives the window manager what it needs to keep
// the panel above every window, on every workspace, out of the taskbar and pager
// (_NET_WM_STATE ABOVE, STICKY, SKIP_TASKBAR, SKIP_PAGER and _NET_WM_DESKTOP = all). A
// focused panel also lifts it over a full-screen window, which EWMH window managers keep
// on top only while it has focus. The application that owned the selection loses focus
// but keeps its selection (GTK and Qt both do), and insertion works on an unfocused
// window. Focus-stealing prevention is met by showing with the X time of the key press that
// opened the overlay as the user time and asking for activation with that same time. A
// click into another application moves activation there; OutsideClickWatch turns that into
// the overlay's close.
//
// The native window is made in the constructor with an ARGB visual, so showing a panel
// never creates a window. With a compositing manager the panel is translucent with smooth
// edges; without one it is shaped to its content's outline with an X shape mask, set in the
// screen's pixels so that the edge is as fine as the drawing at any device pixel ratio.
namespace parlo {

class ParloPanel : public QWidget {
    Q_OBJECT
public:
    static QString wheelTitle();
    static QString editorTitle();
    static QString resultTitle();

    // What a key press in a panel does.
    enum class KeyAction {
        pass,     // to the focused widget, as usual
        escape,   // the escape callback; consumed even without one
        digit,    // the digit callback with the slot index
        navigate, // the navigate callback with -1 or +1
        confirm,  // the confirm callback
    };
    struct KeyRoute {
        KeyAction action = KeyAction::pass;
        int value = 0;
        bool operator==(const KeyRoute &) const = default;
    };
    // Pure routing: a text field that has focus gets every key, Escape too unless
    // escapeOverText; otherwise Escape is always the panel's; digits, arrows and Return are
    // the panel's only when it accepts digits and none of Shift, Control, Alt or Meta is held.
    static KeyRoute route(int key, Qt::KeyboardModifiers modifiers, QStringView text, bool acceptsDigits,
                          bool textFieldFocused, bool escapeOverText = false);
    // Whether the widget edits text, so that it keeps the keys the panel would take.
    static bool editsText(const QWidget *widget);

    explicit ParloPanel(const QString &title, QWidget *parent = nullptr);

    std::function<void(int)> digit;
    std::function<void()> escape;
    std::function<void(int)> navigate;
    std::function<void()> confirm;
    bool acceptsDigits = false;
    // Escape is the panel's also while a text field has the focus.
    bool escapeOverText = false;

    // The panel's content fills it. A MenuSurface brings its outline for the shape mask.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // The content's outline in the panel's coordinates; unset means the whole rectangle.
    std::function<QPainterPath()> outline;

    // Shows the panel at the frame (Qt global coordinates) above other windows and asks for
    // focus with userTime, the X time of the key press or click that opened the overlay;
    // 0 takes the X server's time now.
    void present(const QRect &frame, quint32 userTime = 0);
    // Shows the panel at the frame above other windows and leaves the focus where it is: the
    // window manager maps it while this process goes on. `requestActivation` asks for the
    // focus afterwards.
    void reveal(const QRect &frame);
    // Makes the native window, once: called ahead of the first show, so that showing creates
    // none. A panel shown without it makes the window then.
    void makeNative();
    // Asks the window manager to make a shown top-level window the active one, with the X time
    // of the user's action (0: the X server's time now). Qt's own request carries the time of
    // the last event this process saw, which a window manager with focus-stealing prevention
    // refuses when the user acted elsewhere (a key grab, another program's start).
    static void requestActivation(QWidget *window, quint32 userTime = 0);
    // Moves and resizes the panel, shown or not.
    void setFrame(const QRect &frame);
    // The panel's frame in Qt global coordinates.
    QRect frame() const;
    // From now on the panel is a part of the surface (a stage's, where a client cannot place
    // windows of its own), whose top-left corner is at origin in Qt global coordinates.
    // Frames stay global. Hides the panel.
    void hostIn(QWidget *surface, QPoint origin);
    bool hosted() const { return m_hosted; }
    // Whether the panel is shaped to its outline, because no compositing manager runs.
    bool shaped() const { return m_shaped; }
    // Whether the widget is drawn in a shaped panel, where translucency would only darken
    // it: backgrounds are then drawn opaque.
    static bool drawsOpaque(const QWidget *widget);
    // The outline (in the panel's coordinates) as the window's shape in the screen's own
    // pixels, at ratio of those to the panel's: a shape made in the panel's coordinates
    // would follow the drawn edge in steps of `ratio` pixels.
    static QRegion shapeRegion(const QPainterPath &outline, qreal ratio);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void updateShape();
    void setNativeShape(const QRegion &region);
    void prepareNativeWindow();

    QWidget *m_content = nullptr;
    bool m_native = false;
    bool m_hosted = false;
    QPoint m_hostOrigin;
    // Where the keys of a hosted panel arrive first: the surface's window.
    QPointer<QWindow> m_keySource;
    bool m_shaped = false;
    // Whether the native window carries a shape of ours now.
    bool m_hasShape = false;
    // Looked up once: the selection a compositor of this window's screen owns.
    quint32 m_compositorSelection = 0;
};

} // namespace parlo

// The floor of the road benchmark: the least a Qt Widgets tray program does. At start it
// puts an icon with a one-item menu into the system tray and maps a plain main window with
// a menu bar, of the settings window's size; it grabs Ctrl+Alt+Space on the root window and, on
// the press, shows a frameless, stay-on-top tool window of the ring's size filled with one
// colour. Escape or a second press hides it again. Like the overlay's panels, its native
// window is made before the first show, so a show creates nothing.
//
// Built as bench_library_floor, it also uses each library the program needs once
// (LibraryUse.h): the footprint of those libraries, without the program's own.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

#ifdef PARLO_LIBRARY_FLOOR
#include "LibraryUse.h"
#endif

using namespace Qt::StringLiterals;

namespace {

class Panel : public QWidget {
public:
    Panel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setWindowTitle(u"Parlo floor panel"_s);
        setFixedSize(196, 238);
        move(500, 300);
        winId();
    }

    void toggle()
    {
        if (isVisible()) {
            hide();
            return;
        }
        show();
        raise();
        activateWindow();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0x2b, 0x2d, 0x31)); }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            hide();
    }
};

// Ctrl+Alt+Space grabbed on the root window, with every combination of Caps Lock and Num Lock.
class HotKey : public QAbstractNativeEventFilter {
public:
    explicit HotKey(Panel &panel)
        : m_panel(panel)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(symbols, XK_space),
                                                                   &std::free);
        xcb_key_symbols_free(symbols);
        if (!codes)
            return;
        m_space = *codes;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        constexpr quint16 capsLock = XCB_MOD_MASK_LOCK;
        constexpr quint16 numLock = XCB_MOD_MASK_2;
        for (const quint16 locks : {quint16(0), capsLock, numLock, quint16(capsLock | numLock)}) {
            xcb_grab_key(m_connection, 0, root, quint16(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks), m_space,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || m_space == 0)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (press->detail != m_space || (press->state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1))
                                             != (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1))
            return false;
        // Left to Qt as well, which takes the press's time as the user's last action, so that
        // the window manager lets the panel have the focus (and Escape); the panel follows.
        QMetaObject::invokeMethod(&m_panel, [this] { m_panel.toggle(); }, Qt::QueuedConnection);
        return false;
    }

private:
    Panel &m_panel;
    xcb_connection_t *m_connection = nullptr;
    xcb_keycode_t m_space = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Panel panel;
    HotKey hotKey(panel);
    app.installNativeEventFilter(&hotKey);

    QMenu menu;
    menu.addAction(u"Quit"_s, &app, &QCoreApplication::quit);
    QPixmap pixels(22, 22);
    pixels.fill(QColor(0x2b, 0x2d, 0x31));
    QSystemTrayIcon tray{QIcon(pixels)};
    tray.setToolTip(u"Parlo floor"_s);
    tray.setContextMenu(&menu);
    tray.show();

    QMainWindow window;
    window.setWindowTitle(u"Parlo floor settings"_s);
    window.menuBar()->addMenu(u"Parlo floor"_s)->addAction(u"Quit"_s, &app, &QCoreApplication::quit);
    window.setCentralWidget(new QLabel(u"Settings"_s));
    window.resize(650, 730);
    window.show();
#ifdef PARLO_LIBRARY_FLOOR
    parlo::bench::LibraryUse libraries(parlo::bench::serviceBase(argc, argv));
#endif
    return QApplication::exec();
}

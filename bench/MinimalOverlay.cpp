// The floor of the Wayland road benchmark: the least a Qt program on the wayland platform does
// to show a ring at the pointer when the compositor's binding runs it with --toggle.
//
// The running instance holds a name on the session bus; `--toggle` asks it to show or hide,
// with no connection to the display of its own. A show maps a transparent, frameless window of
// the output's size (sway floats a window of fixed size centred on its output, so it covers
// the output, as the program's stage does there) and, once the pointer's enter event tells
// where the pointer is, paints one disc of the ring's size at it. The window is made before
// the first show, so a show creates nothing.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString serviceName = u"org.kestrin.ParloBenchFloor"_s;
const QString objectPath = u"/"_s;

class Overlay : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kestrin.ParloBenchFloor")
public:
    Overlay()
        : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setWindowTitle(u"Parlo floor overlay"_s);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        winId();
    }

public Q_SLOTS:
    Q_SCRIPTABLE void Toggle()
    {
        if (isVisible()) {
            hide();
            return;
        }
        m_pointer.reset();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            setFixedSize(screen->geometry().size());
        show();
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        m_pointer = event->position().toPoint();
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        if (!m_pointer)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2b, 0x2d, 0x31));
        painter.drawEllipse(QPointF(*m_pointer), 98, 98);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            hide();
    }

private:
    std::optional<QPoint> m_pointer;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--toggle") == 0) {
        QCoreApplication app(argc, argv);
        const QDBusMessage answer = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, u"Toggle"_s));
        return answer.type() == QDBusMessage::ReplyMessage ? 0 : 1;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Overlay overlay;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(objectPath, &overlay, QDBusConnection::ExportScriptableSlots)
        || !bus.registerService(serviceName))
        return 1;
    return QApplication::exec();
}

#include "MinimalOverlay.moc"

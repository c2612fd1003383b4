// A picture of a KWin session's screen, pointer drawn in, saved as PNG:
//
//   parlo_kwin_screenshot FILE.png
//
// KWin gives it through org.kde.KWin.ScreenShot2 as raw pixels written into a pipe, with their
// size and QImage format in the reply. The session lets any client ask
// (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QVariantMap>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace {

// Everything written into the pipe until its last writer closes it.
QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            data.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: parlo_kwin_screenshot FILE.png\n";
        return 2;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return 1;
    // KWin writes from a thread of its own, possibly before its reply: read meanwhile.
    QByteArray pixels;
    std::thread reader([&] { pixels = readAll(fds[0]); });

    QDBusMessage reply;
    {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.kde.KWin"_s, u"/org/kde/KWin/ScreenShot2"_s,
                                                          u"org.kde.KWin.ScreenShot2"_s, u"CaptureActiveScreen"_s);
        const QVariantMap options{{u"include-cursor"_s, true}, {u"native-resolution"_s, true}};
        call << options << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        ::close(fds[1]);
        reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    } // every copy of the write end is closed here, so the reader sees the end
    reader.join();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        std::cerr << "parlo_kwin_screenshot: " << reply.errorMessage().toStdString() << '\n';
        return 1;
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const int width = results.value(u"width"_s).toInt();
    const int height = results.value(u"height"_s).toInt();
    const qsizetype stride = results.value(u"stride"_s).toLongLong();
    const auto format = static_cast<QImage::Format>(results.value(u"format"_s).toInt());
    if (results.value(u"type"_s).toString() != u"raw"_s || width <= 0 || height <= 0
        || pixels.size() < stride * height) {
        std::cerr << "parlo_kwin_screenshot: an unexpected picture (" << pixels.size() << " bytes)\n";
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar *>(pixels.constData()), width, height, stride, format);
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}

// A picture of a headless mutter's monitor, for the end-to-end tests' steps: mutter has no
// screenshot interface of its own (GNOME Shell's lives in the shell), so this records the
// monitor through its screen cast API, with the pointer drawn in, and keeps the first whole
// frame that PipeWire carries.
//
//   parlo_mutter_screenshot FILE.png
//
// No session manager runs beside PipeWire in the test session, so the link from mutter's
// stream to ours is made here, through PipeWire's link factory.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/buffers.h>
#include <spa/utils/result.h>

#include <array>
#include <cstdio>
#include <functional>

#ifdef __clang__
// PipeWire's and SPA's inline API is made of GNU statement expressions.
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

using namespace Qt::StringLiterals;

namespace {

// Serves as bus name and interface name, and as the prefix of the Session and Stream interfaces.
const QString screenCast = u"org.gnome.Mutter.ScreenCast"_s;

// The state that main and the stream callbacks share; it reaches the callbacks as their data
// pointer, so it has to outlive the stream. The source comes from the D-Bus signal and the format
// from negotiation, while the two flags keep a second link and a second picture from being made.
struct Capture {
    QString path;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    pw_proxy *link = nullptr;
    uint32_t source = SPA_ID_INVALID;
    spa_video_info_raw format{};
    bool linked = false;
    bool saved = false;
};

// SPA names the bytes in memory order, while RGB32 and ARGB32 are 32-bit words with blue in the
// lowest byte, so BGRx and BGRA match them on a little-endian machine. The RGBX8888 and RGBA8888
// formats are already in byte order. Format_Invalid makes onProcess pass the frame over.
QImage::Format imageFormat(spa_video_format format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: return QImage::Format_RGB32;
    case SPA_VIDEO_FORMAT_BGRA: return QImage::Format_ARGB32;
    case SPA_VIDEO_FORMAT_RGBx: return QImage::Format_RGBX8888;
    case SPA_VIDEO_FORMAT_RGBA: return QImage::Format_RGBA8888;
    default: return QImage::Format_Invalid;
    }
}

void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
{
    auto *capture = static_cast<Capture *>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "parlo_mutter_screenshot: stream failed: %s\n", error ? error : "");
        QCoreApplication::exit(1);
        return;
    }
    // Our node has its id once it is paused; mutter's node then feeds it.
    if (state != PW_STREAM_STATE_PAUSED || capture->linked)
        return;
    // The stream can pause more than once, for instance around a format change, and the flag keeps
    // that from creating another link.
    capture->linked = true;
    const QByteArray output = QByteArray::number(capture->source);
    const QByteArray input = QByteArray::number(pw_stream_get_node_id(capture->stream));
    // The link is named by its two node ids, mutter's as output and ours as input. Without
    // lingering, it goes away with this client's connection.
    pw_properties *properties = pw_properties_new(PW_KEY_LINK_OUTPUT_NODE, output.constData(),
                                                  PW_KEY_LINK_INPUT_NODE, input.constData(),
                                                  PW_KEY_OBJECT_LINGER, "false", nullptr);
    capture->link = static_cast<pw_proxy *>(pw_core_create_object(capture->core, "link-factory",
                                                                  PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                                                  &properties->dict, 0));
    pw_properties_free(properties);
}

void onParamChanged(void *data, uint32_t id, const spa_pod *param)
{
    auto *capture = static_cast<Capture *>(data);
    // A null param means the format was cleared, which leaves nothing to parse.
    if (id != SPA_PARAM_Format || !param)
        return;
    spa_video_info_raw format{};
    if (spa_format_video_raw_parse(param, &format) < 0)
        return;
    capture->format = format;
    // Memory this process can map: a frame on a GPU buffer would need EGL to read.
    std::array<uint8_t, 256> buffer{};
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer.data(), buffer.size());
    // The data types are a bit mask indexed by SPA's type numbers: MemFd is 2 and MemPtr is 1, so
    // the mask is 4 + 2 = 6, without the DMA-BUF bit. The pod lies in the local array, which must
    // stay alive until the update call below.
    const auto *buffers = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(capture->stream, &buffers, 1);
}

void onProcess(void *data)
{
    auto *capture = static_cast<Capture *>(data);
    pw_buffer *buffer = pw_stream_dequeue_buffer(capture->stream);
    if (!buffer)
        return;
    const spa_data &plane = buffer->buffer->datas[0];
    const QImage::Format format = imageFormat(capture->format.format);
    const auto width = static_cast<int>(capture->format.size.width);
    const auto height = static_cast<int>(capture->format.size.height);
    // Rows may be padded, so the stride can exceed width * 4. A 1280 x 800 frame needs a stride of
    // at least 5120 bytes, and at that stride a chunk of at least 5120 * 800 = 4096000 bytes.
    const int stride = plane.chunk->stride;
    // A buffer that only moves the pointer, or one mutter could not fill, holds no picture.
    if (!capture->saved && plane.data && plane.chunk->size > 0 && !(plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)
        && format != QImage::Format_Invalid && stride >= width * 4
        && plane.chunk->size >= static_cast<uint32_t>(stride) * static_cast<uint32_t>(height)) {
        const auto *pixels = static_cast<const uchar *>(plane.data) + plane.chunk->offset;
        // QImage wraps these pixels without copying them, so the frame has to be converted and
        // saved before the buffer goes back to the stream.
        const QImage frame(pixels, width, height, stride, format);
        capture->saved = frame.convertToFormat(QImage::Format_RGB32).save(capture->path, "PNG");
        // This only asks the event loop to end; the function still runs on and returns the buffer.
        QCoreApplication::exit(capture->saved ? 0 : 1);
    }
    // Skipped buffers are returned too, otherwise the stream would run out of them while waiting
    // for a whole frame.
    pw_stream_queue_buffer(capture->stream, buffer);
}

// The listener keeps a pointer to this table, so it lives at namespace scope. Callbacks not set
// here stay null.
const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

// Takes the id of mutter's PipeWire node from the stream's signal.
class NodeWatch : public QObject {
    Q_OBJECT
public:
    // Has to be set before the signal is connected, because onAdded calls it without a check.
    std::function<void(uint32_t)> added;

public Q_SLOTS:
    void onAdded(uint node) { added(node); }
};

} // namespace

// Session and recording are created first, but recording starts only after PipeWire is connected
// and the stream's signal is watched, so the node id cannot be missed. Qt's event loop then drives
// both D-Bus and PipeWire until a callback or the timer ends it with the exit status.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: parlo_mutter_screenshot FILE.png\n");
        return 2;
    }
    Capture capture;
    capture.path = app.arguments().at(1);

    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface casts(screenCast, u"/org/gnome/Mutter/ScreenCast"_s, screenCast, bus);
    const QDBusReply<QDBusObjectPath> session = casts.call(u"CreateSession"_s, QVariantMap{});
    if (!session.isValid()) {
        std::fprintf(stderr, "parlo_mutter_screenshot: no screen cast: %s\n", qPrintable(session.error().message()));
        return 1;
    }
    QDBusInterface control(screenCast, session.value().path(), screenCast + u".Session"_s, bus);
    // The primary monitor, the pointer drawn into the picture as a person sees it.
    const QDBusReply<QDBusObjectPath> stream =
        control.call(u"RecordMonitor"_s, QString(), QVariantMap{{u"cursor-mode"_s, QVariant::fromValue(1u)}});
    if (!stream.isValid()) {
        std::fprintf(stderr, "parlo_mutter_screenshot: no stream: %s\n", qPrintable(stream.error().message()));
        return 1;
    }

    pw_init(nullptr, nullptr);
    pw_loop *loop = pw_loop_new(nullptr);
    pw_context *context = pw_context_new(loop, nullptr, 0);
    capture.core = pw_context_connect(context, nullptr, 0);
    if (!capture.core) {
        std::fprintf(stderr, "parlo_mutter_screenshot: PipeWire is not running\n");
        return 1;
    }
    pw_loop_enter(loop);
    // PipeWire's loop has no thread of its own here: its descriptor becomes readable when work is
    // pending, and an iteration with timeout 0 handles that work without blocking Qt. The
    // callbacks therefore run on the main thread.
    QSocketNotifier events(pw_loop_get_fd(loop), QSocketNotifier::Read);
    QObject::connect(&events, &QSocketNotifier::activated, [loop] { pw_loop_iterate(loop, 0); });

    // Declared outside the lambda because the hook stays linked into the stream after the lambda
    // returns.
    spa_hook listener{};
    auto connectStream = [&](uint32_t node) {
        // Stored before the stream connects, since onStateChanged reads it to make the link.
        capture.source = node;
        capture.stream = pw_stream_new(capture.core, "parlo-screenshot",
                                       pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                         "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        pw_stream_add_listener(capture.stream, &listener, &streamEvents, &capture);
        std::array<uint8_t, 1024> buffer{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer.data(), buffer.size());
        // Preferred, smallest and largest size: the preference does not fix the result, and a
        // monitor of any size between 1 x 1 and 16384 x 16384 can be agreed on.
        spa_rectangle size{1280, 800}, smallest{1, 1}, largest{16384, 16384};
        spa_fraction rate{0, 1}, slowest{0, 1}, fastest{1000, 1};
        // The first of the five format values is the default and is repeated among the four
        // alternatives. Those four are the ones imageFormat can map, so a format added here needs
        // a case there.
        const auto *format = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
        // Without the autoconnect flag the stream just gets a node and waits for the link from
        // onStateChanged. MAP_BUFFERS makes PipeWire map the memory, which gives onProcess its
        // data pointer.
        const int result = pw_stream_connect(capture.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                                             PW_STREAM_FLAG_MAP_BUFFERS, &format, 1);
        if (result < 0) {
            std::fprintf(stderr, "parlo_mutter_screenshot: %s\n", spa_strerror(result));
            QCoreApplication::exit(1);
        }
    };
    // The node's id comes in a signal of the stream, once the session runs.
    NodeWatch watch;
    watch.added = connectStream;
    if (!bus.connect(screenCast, stream.value().path(), screenCast + u".Stream"_s, u"PipeWireStreamAdded"_s, &watch,
                     SLOT(onAdded(uint)))) {
        std::fprintf(stderr, "parlo_mutter_screenshot: the stream cannot be watched\n");
        return 1;
    }
    const QDBusMessage started = control.call(u"Start"_s);
    if (started.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "parlo_mutter_screenshot: %s\n", qPrintable(started.errorMessage()));
        return 1;
    }
    // Ends the run with status 1 if no usable frame arrives within ten seconds, for example when
    // the node is never announced or the link carries nothing.
    QTimer::singleShot(10000, &app, [] {
        std::fprintf(stderr, "parlo_mutter_screenshot: no frame came\n");
        QCoreApplication::exit(1);
    });
    const int status = QCoreApplication::exec();

    control.call(u"Stop"_s);
    // Link and stream go before the core they belong to, then the context, and the loop last.
    // Either pointer is still null if the event loop ended before that object was made.
    if (capture.link)
        pw_proxy_destroy(capture.link);
    if (capture.stream)
        pw_stream_destroy(capture.stream);
    pw_core_disconnect(capture.core);
    pw_context_destroy(context);
    pw_loop_leave(loop);
    pw_loop_destroy(loop);
    pw_deinit();
    return status;
}

#include "MutterScreenshot.moc"

/*
 * Runs the parlo-render program as a separate process and examines the files it leaves behind. One
 * test expects exit code 0 and an exact set of PNG pictures, built from the tables of scenes and
 * styles; the other expects a refusal that leaves the folder untouched. Each run gets its own
 * temporary folder, so no picture of an earlier case can satisfy a later one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Runs parlo-render with arguments and no display or platform chosen, as on a build server.
int runRender(const QStringList &arguments)
{
    // Starts from the system environment so that library paths and the like stay as they are; only
    // the variables that select a display are taken out.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    // Passes the tool's error output on to the test's own, where it explains a failed run.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(PARLO_RENDER_PATH), arguments);
    // Waits without a time limit. A program that could not be started or that crashed gives -1,
    // which is never mistaken for success.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

struct Scene {
    const char16_t *prefix;
    int width, height; // logical pixels, the panel with its backdrop
};

// Every scene is drawn in each style, named PREFIX-STYLE. The sizes are the panel's plus 24
// pixels of backdrop on each side: the ring 196 × (196 + 42), with six quick inserts
// 300 × (300 + 42), the result panel 360 × 430 and the editor 310 × 310.
const Scene scenes[] = {
    {u"ring", 244, 286},        {u"ring-slots", 348, 390}, {u"result", 408, 478},
    {u"result-busy", 408, 478}, {u"fix-layout", 408, 478}, {u"editor", 358, 358},
};
const char16_t *const styles[] = {u"original", u"glass", u"light", u"dark"};

// Names must be a prefix and a style from the tables above joined by a hyphen; any other name
// would never be looked for.
const QSet<QString> readmePictures{u"ring-original"_s,   u"ring-dark"_s,        u"ring-slots-glass"_s,
                                   u"result-original"_s, u"result-busy-dark"_s, u"fix-layout-light"_s,
                                   u"editor-original"_s};

TEST(RenderTool, WritesEveryPictureAsAPngOfItsSize)
{
    const struct {
        const char *name;
        QStringList options;
        int scale;
        bool readmeOnly;
    } cases[] = {
        {"defaults", {}, 1, false},
        {"HiDPI in Ukrainian", {u"--scale"_s, u"2"_s, u"--locale"_s, u"uk"_s}, 2, false},
        {"the README's pictures", {u"--readme"_s}, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A folder that does not exist yet: the tool makes it.
        const QString out = dir.filePath(u"pictures/new"_s);
        ASSERT_EQ(runRender(c.options + QStringList{out}), 0);

        // Filled as the pictures are checked: 6 scenes in 4 styles make 24 files, or 7 with
        // --readme.
        QSet<QString> expectedFiles;
        for (const Scene &scene : scenes) {
            for (const char16_t *style : styles) {
                const QString name = QString::fromUtf16(scene.prefix) + u'-' + QString::fromUtf16(style);
                if (c.readmeOnly && !readmePictures.contains(name))
                    continue;
                SCOPED_TRACE(name.toStdString());
                const QString path = out + u'/' + name + u".png"_s;
                expectedFiles.insert(name + u".png"_s);
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                // The eight bytes that open every PNG file, so the content and not just the file
                // name is checked.
                EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
                file.close();
                QImageReader reader(path);
                EXPECT_EQ(reader.format(), QByteArray("png"));
                const QImage image = reader.read();
                ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
                // The scale multiplies both sides: the ring's 244 × 286 becomes 488 × 572 at scale
                // 2.
                EXPECT_EQ(image.size(), QSize(scene.width, scene.height) * c.scale);
                // The panel was drawn: the middle of the picture is not the backdrop of its corner.
                EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), image.pixel(1, 1));
                EXPECT_EQ(image.pixelColor(1, 1).alpha(), 255) << "the backdrop is opaque";
            }
        }
        const QStringList written = QDir(out).entryList(QDir::Files);
        // Equality works both ways: a picture too many fails as well as a missing one.
        EXPECT_EQ(QSet<QString>(written.begin(), written.end()), expectedFiles);
    }
}

TEST(RenderTool, RefusesBadArgumentsAndWritesNothing)
{
    const struct {
        const char *name;
        QStringList arguments;
    } cases[] = {
        {"no folder", {}},
        {"two folders", {u"a"_s, u"b"_s}},
        {"scale below 1", {u"--scale"_s, u"0.5"_s, u"out"_s}},
        {"scale not a number", {u"--scale"_s, u"big"_s, u"out"_s}},
        {"unknown locale", {u"--locale"_s, u"de"_s, u"out"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QStringList arguments;
        // Folder arguments, here single letters and "out", are moved into the temporary folder, so
        // anything written by mistake is found below. An option value of one character would be
        // taken for a folder too.
        for (const QString &a : c.arguments)
            arguments.append(a.size() == 1 || a == u"out" ? dir.filePath(a) : a);
        EXPECT_NE(runRender(arguments), 0);
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

} // namespace

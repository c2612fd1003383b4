// parlo-render: pictures of the ring and the panels, drawn offscreen into PNG files.
//
//   parlo-render [--locale uk] [--scale 2] [--readme] FOLDER
//
// Draws every scene in each of the four styles (or, with --readme, only the pictures the
// README shows) into FOLDER/NAME.png.

#include "Pictures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Whether the command line or the environment already chose a Qt platform.
bool platformRequested(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0
            || std::strncmp(arg, "-platform=", 10) == 0 || std::strncmp(arg, "--platform=", 11) == 0)
            return true;
    }
    return false;
}

int fail(const QString &text)
{
    QTextStream(stderr) << "parlo-render: " << text << '\n';
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Pictures need no display: draw offscreen unless a platform was asked for.
    if (!platformRequested(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"parlo-render"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Draws the ring and the panels offscreen into PNG files."_s);
    parser.addHelpOption();
    const QCommandLineOption locale(u"locale"_s, u"Interface language: en, es, uk or ru (default en)."_s,
                                    u"code"_s, u"en"_s);
    const QCommandLineOption scale(u"scale"_s, u"Device pixel ratio of the pictures, 1 to 4 (default 1)."_s,
                                   u"ratio"_s, u"1"_s);
    const QCommandLineOption readme(u"readme"_s, u"Only the pictures the README shows."_s);
    parser.addOptions({locale, scale, readme});
    parser.addPositionalArgument(u"folder"_s, u"Where the PNG files go; made when missing."_s);
    parser.process(app);

    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1)
        return fail(u"give exactly one output folder (see --help)"_s);
    bool isNumber = false;
    const double ratio = parser.value(scale).toDouble(&isNumber);
    if (!isNumber || ratio < 1 || ratio > 4)
        return fail(u"--scale takes a number from 1 to 4"_s);
    const QString language = parser.value(locale);
    if (!QStringList{u"en"_s, u"es"_s, u"uk"_s, u"ru"_s}.contains(language))
        return fail(u"--locale takes en, es, uk or ru"_s);

    const QDir folder(folders.first());
    if (!QDir().mkpath(folder.path()))
        return fail(u"cannot make the folder "_s + folder.path());

    for (const parlo::PicturePlan &plan : parlo::allPictures()) {
        if (parser.isSet(readme) && !plan.readme)
            continue;
        const QString path = folder.filePath(plan.name + u".png"_s);
        const QImage picture = parlo::drawPicture(plan, language, ratio);
        if (picture.isNull() || !picture.save(path, "PNG", 0))
            return fail(u"cannot write "_s + path);
    }
    return 0;
}

// Looks the application's icon up by name through the icon theme, as a desktop shell does.
// Run with XDG_DATA_DIRS pointing into an unpacked package: the name must resolve to the
// package's files, at every size a panel or a launcher asks for.
//
//   parlo-icon-lookup <icon name> <size>…
//
// Prints one line per fault and exits 1 when there is any.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: parlo-icon-lookup <icon name> <size>…\n");
        return 2;
    }

    // The icon folders a desktop searches, from the XDG data folders, in the fallback theme
    // every desktop has; the platform theme of a headless run would search none.
    QStringList searchPaths;
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        searchPaths.append(data + QStringLiteral("/icons"));
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(QStringLiteral("hicolor"));

    const QString name = arguments.at(1);
    int faults = 0;
    const auto fault = [&faults](const QString &text) {
        std::printf("%s\n", qUtf8Printable(text));
        ++faults;
    };

    if (!QIcon::hasThemeIcon(name))
        fault(QStringLiteral("the icon theme has no icon named %1 (searched %2)")
                  .arg(name, QIcon::themeSearchPaths().join(QLatin1Char(':'))));
    // No fallback: a null icon here means the theme lookup failed.
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        fault(QStringLiteral("QIcon::fromTheme(\"%1\") is null").arg(name));

    for (qsizetype i = 2; i < arguments.size() && !icon.isNull(); ++i) {
        const int size = arguments.at(i).toInt();
        const QImage image = icon.pixmap(size, size).toImage();
        if (image.size() != QSize(size, size)) {
            fault(QStringLiteral("%1 px: drawn at %2 × %3").arg(size).arg(image.width()).arg(image.height()));
            continue;
        }
        // The tile fills the middle of the icon: a transparent middle is an empty drawing.
        if (qAlpha(image.pixel(size / 2, size / 2)) < 200)
            fault(QStringLiteral("%1 px: the middle of the icon is transparent").arg(size));
    }
    return faults == 0 ? 0 : 1;
}

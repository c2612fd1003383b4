/*
 * Checks how the menu looks, from colour values up to painted pixels. The theme tests turn each
 * QColor into an Rgba with rgba() and compare it with tables of literal values. The surface test
 * renders a card off screen and takes its expected palette from a MenuTheme built from the same
 * preferences, so it relies on those tables for the accent. The symbol tests look for ink in small
 * pixmaps, and compare the application icon pixel by pixel with a reference from drawnAt(). Each
 * test builds its own objects, so their order does not matter.
 */
#include "MenuSurface.h"
#include "MenuTheme.h"
#include "Symbols.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Colours as 8-bit components with alpha in thousandths, so that a table reads like the design.
struct Rgba {
    // Red, green and blue run from 0 to 255, alpha from 0 to 1000: 35 is 3.5 % opaque. Equality is
    // exact, with no tolerance.
    int r, g, b, alphaMille;
    bool operator==(const Rgba &) const = default;
};

// Alpha is read as a fraction because 8 bits are too coarse for the tables: 0.95 stored as 242 of
// 255 would come back as 949, not 950.
Rgba rgba(const QColor &c)
{
    const QColor s = c.toRgb();
    return {s.red(), s.green(), s.blue(), qRound(s.alphaF() * 1000)};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Rgba;
// without it a failed comparison prints raw bytes.
void PrintTo(const Rgba &c, std::ostream *os)
{
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ", a " << c.alphaMille << "‰)";
}

// A decimal component as the 8-bit value it is stored as.
int byte(double fraction)
{
    // Rounds rather than truncates: 0.07 * 255 is 17.85, which gives 18, where a plain cast would
    // give 17.
    return qRound(fraction * 255);
}

TEST(MenuTheme, RolesPerStyle)
{
    const struct {
        const char16_t *style;
        Rgba background, foreground, border, field;
    } cases[] = {
        {u"original", {byte(0.07), byte(0.11), byte(0.12), 950}, {255, 255, 255, 1000}, {255, 255, 255, 90},
         {255, 255, 255, 35}},
        {u"dark", {23, 35, 39, 1000}, {237, 243, 244, 1000}, {73, 97, 104, 1000}, {37, 55, 61, 1000}},
        {u"light", {244, 250, 246, 1000}, {33, 60, 53, 1000}, {201, 219, 209, 1000}, {255, 255, 255, 800}},
        {u"glass", {244, 250, 246, 830}, {33, 60, 53, 1000}, {201, 219, 209, 1000}, {255, 255, 255, 800}},
        // Unknown styles, and a "dark" that differs in case, are themed like light.
        {u"", {244, 250, 246, 1000}, {33, 60, 53, 1000}, {201, 219, 209, 1000}, {255, 255, 255, 800}},
        {u"Dark", {244, 250, 246, 1000}, {33, 60, 53, 1000}, {201, 219, 209, 1000}, {255, 255, 255, 800}},
    };
    for (const auto &c : cases) {
        // The accent stays at mint because this table covers only the roles that depend on the
        // style.
        const MenuTheme theme(QString::fromUtf16(c.style), u"mint"_s);
        const std::string name = QString::fromUtf16(c.style).toStdString();
        EXPECT_EQ(rgba(theme.background()), c.background) << name;
        EXPECT_EQ(rgba(theme.foreground()), c.foreground) << name;
        EXPECT_EQ(rgba(theme.border()), c.border) << name;
        EXPECT_EQ(rgba(theme.field()), c.field) << name;
    }
    // "original" counts as dark as well as "dark" itself, while "glass" goes with light although
    // its background is translucent.
    EXPECT_TRUE(MenuTheme(u"original"_s, u"mint"_s).isDark());
    EXPECT_TRUE(MenuTheme(u"dark"_s, u"mint"_s).isDark());
    EXPECT_FALSE(MenuTheme(u"glass"_s, u"mint"_s).isDark());
}

TEST(MenuTheme, AccentPerStyleAndName)
{
    const Rgba originalMint{byte(0.56), byte(0.94), byte(0.80), 1000};
    const struct {
        const char16_t *style;
        const char16_t *accent;
        Rgba expected;
    } cases[] = {
        {u"original", u"mint", originalMint},
        {u"original", u"blue", {0xA8, 0xD2, 0xFF, 1000}},
        {u"dark", u"mint", {0x9D, 0xE4, 0xC3, 1000}},
        {u"dark", u"violet", {0xD0, 0xBD, 0xFF, 1000}},
        {u"dark", u"amber", {0xF1, 0xD2, 0x8C, 1000}},
        {u"light", u"mint", {0x28, 0x6B, 0x50, 1000}},
        {u"glass", u"blue", {0x24, 0x5F, 0xA3, 1000}},
        {u"light", u"violet", {0x68, 0x50, 0xA5, 1000}},
        {u"light", u"amber", {0x81, 0x5B, 0x17, 1000}},
        // An accent no table knows is the light mint in every style.
        {u"original", u"pink", {0x28, 0x6B, 0x50, 1000}},
        {u"dark", u"", {0x28, 0x6B, 0x50, 1000}},
        {u"light", u"Blue", {0x28, 0x6B, 0x50, 1000}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rgba(MenuTheme(QString::fromUtf16(c.style), QString::fromUtf16(c.accent)).accent()), c.expected)
            << QString::fromUtf16(c.style).toStdString() << " / " << QString::fromUtf16(c.accent).toStdString();
    }
}

TEST(MenuSurface, PaintsTheCardInTheThemeWithRoundCorners)
{
    MenuSurface surface;
    RingPreferences ring;
    ring.style = u"dark"_s;
    surface.setRing(ring);
    surface.resize(120, 80);
    QImage image(surface.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corner check below needs them to start at alpha
    // 0.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which would otherwise fill the whole
    // rectangle, corners included.
    surface.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(rgba(image.pixelColor(60, 40)), (Rgba{23, 35, 39, 1000})) << "the card's fill";
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "outside the rounded corner";
    // toRgb() on both sides matters because QColor's equality also compares the colour model, not
    // just the visible colour.
    EXPECT_EQ(surface.palette().color(QPalette::WindowText).toRgb(), MenuTheme(ring).foreground().toRgb());
    EXPECT_EQ(surface.palette().color(QPalette::Highlight).toRgb(), MenuTheme(ring).accent().toRgb());
}

TEST(Symbols, EverySymbolTheProgramNamesIsDrawn)
{
    const char16_t *names[] = {u"bubble.left", u"character.bubble", u"pencil", u"text.alignleft", u"keyboard",
                               u"bookmark", u"gearshape", u"xmark", u"xmark.circle", u"arrow.uturn.backward",
                               u"arrow.left.arrow.right"};
    for (const char16_t *name : names) {
        const QPixmap drawn = Symbols::pixmap(QString::fromUtf16(name), QColor(255, 0, 0), 24);
        // A null pixmap has no pixels to examine, so the test stops at the first name that yields
        // one.
        ASSERT_FALSE(drawn.isNull()) << QString::fromUtf16(name).toStdString();
        const QImage image = drawn.toImage();
        int inked = 0;
        // Only pixels more than half opaque count, since red recovered from a faint antialiased
        // edge is imprecise.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 128) {
                    ++inked;
                    EXPECT_GT(image.pixelColor(x, y).red(), 200);
                }
        // A pixmap can be non-null and still blank, which only the count of inked pixels reveals.
        EXPECT_GT(inked, 10) << QString::fromUtf16(name).toStdString();
    }
    EXPECT_TRUE(Symbols::pixmap(u"no.such.symbol"_s, Qt::red, 24).isNull());
}

// The picture drawn straight at that many pixels, as the sharpest the icon can be.
QImage drawnAt(int pixels)
{
    QSvgRenderer renderer(u":/icons/kestrin-parlo.svg"_s);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The callers compare for exact equality, so changing this hint, the format or the target
    // rectangle changes what the icon has to match.
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

// The tray and the window ask for the icon in points at the screen's device pixel ratio; it
// comes in the screen's pixels, drawn at that size rather than scaled from a neighbour.
TEST(Symbols, TheApplicationIconIsDrawnAtTheScreensPixels)
{
    const QIcon icon = Symbols::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    // Pixels are points times ratio: 22 * 2 = 44 and 32 * 1.5 = 48. Neither 44 nor 56 is among the
    // sizes offered at the end, so those rows would expose a scaled neighbour.
    const struct {
        int points;
        qreal ratio;
        int pixels;
    } rows[] = {{16, 1, 16}, {22, 1, 22}, {22, 2, 44}, {24, 2, 48}, {32, 1.5, 48}, {28, 2, 56}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.points << " points at " << row.ratio);
        const QPixmap pixmap = icon.pixmap(QSize(row.points, row.points), row.ratio);
        EXPECT_EQ(pixmap.size(), QSize(row.pixels, row.pixels));
        EXPECT_EQ(pixmap.devicePixelRatio(), row.ratio);
        // QImage's equality includes the format, hence the conversion to the one drawnAt() uses.
        EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawnAt(row.pixels));

        // Painted into a surface of that ratio (the tray's window), the same pixels.
        QImage surface(row.pixels, row.pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter starts, so that it works in points: a rectangle of 22 points then
        // covers all 44 pixels.
        surface.setDevicePixelRatio(row.ratio);
        surface.fill(Qt::transparent);
        QPainter painter(&surface);
        icon.paint(&painter, QRect(0, 0, row.points, row.points));
        // The painter has to let go of the image before the image is changed and compared.
        painter.end();
        surface.setDevicePixelRatio(1);
        EXPECT_EQ(surface, drawnAt(row.pixels));
    }
    // A window's icon property is filled from the sizes offered.
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
}

} // namespace

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own line icons, named after the symbols they stand for ("bubble.left",
// "gearshape" …) and drawn in any colour.
namespace parlo::Symbols {

// Whether an icon of that name exists.
bool exists(const QString &name);
// The icon drawn in `color` at `size` logical pixels for a screen of `ratio`; a null pixmap
// for an unknown name.
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal ratio = 1.0);
QIcon icon(const QString &name, const QColor &color, int size);

// The program's own icon (the tile with two speech bubbles) at the usual sizes.
QIcon applicationIcon();

} // namespace parlo::Symbols

/*
 * Thin adapters from the Clipboard and Browser interfaces to Qt's clipboard and URL opening, with
 * no state of their own.
 */
#include "SystemServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>

namespace parlo {

std::optional<QString> SystemClipboard::text() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // A clipboard holding only an image gives nothing, not an empty string.
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void SystemClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool SystemBrowser::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace parlo

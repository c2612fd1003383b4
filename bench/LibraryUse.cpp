/*
 * Calls each library once from the event loop and throws the results away. The constructor only
 * sets a timer; when it fires, the bus, keyring and drawing work runs synchronously on that
 * thread, and just the HTTP request is left to finish later.
 */
#include "LibraryUse.h"

#include "ParloAPI.h"
#include "TokenVault.h"

#include <QDBusConnection>
#include <QNetworkReply>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTimer>

#define SECRET_API_SUBJECT_TO_CHANGE
#include <atspi/atspi.h>
#include <libsecret/secret.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace parlo::bench {

// The network manager is the timer's context object, so destroying this object within the 100 ms
// cancels the call instead of running it on a dead one.
LibraryUse::LibraryUse(QString serviceBase)
    : m_base(std::move(serviceBase))
{
    // After the first windows, as the program's own use comes after them.
    QTimer::singleShot(100, &m_network, [this] { run(); });
}

void LibraryUse::run()
{
    QDBusConnection::sessionBus().registerService(u"org.kestrin.ParloLibraryFloor"_s);

    atspi_init();
    if (AtspiAccessible *desktop = atspi_get_desktop(0)) {
        atspi_accessible_get_child_count(desktop, nullptr);
        g_object_unref(desktop);
    }

    if (SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr)) {
        const QByteArray name = ParloAPI::vaultService(QUrl(m_base)).toUtf8();
        const QByteArray account = TokenVault::account.toUtf8();
        // The table has no free functions and keeps bare pointers, so name and account must
        // outlive it.
        GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(name.constData()));
        g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(account.constData()));
        GList *found = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_LOAD_SECRETS, nullptr,
                                                  nullptr);
        g_list_free_full(found, g_object_unref);
        g_hash_table_unref(attributes);
        g_object_unref(service);
    }

    QSvgRenderer picture(u":/icons/kestrin-parlo.svg"_s);
    QPixmap pixels(22, 22);
    // A new pixmap's content is undefined until it is filled.
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    picture.render(&painter);
    painter.end();

    if (!m_base.isEmpty()) {
        QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(m_base + u"api/status"_s)));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
}

QString serviceBase(int argc, char **argv)
{
    // Stopping one short of the end means a trailing --test-server without a value is ignored; the
    // first one with a value wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--test-server") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

} // namespace parlo::bench

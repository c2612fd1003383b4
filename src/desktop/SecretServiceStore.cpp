#include "SecretServiceStore.h"

#include "PromptlessSecretService.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace parlo {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct ItemListFree {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// How one attempt ended. `broken` means the conversation with the service failed (no service
// on the bus, a daemon that went away, a closed bus, an error reply); the connection is then
// rebuilt and the attempt made once more. `timedOut` means the service did not answer in time:
// asking again would only make the caller wait once more, so it is a refusal.
enum class Outcome { success, notFound, refused, broken, timedOut };

// The keyring answers in milliseconds. One that takes longer is hung or busy with something
// else, and the thread that asked (the main thread) must not wait with it.
constexpr std::chrono::milliseconds operationLimit{2000};

// Frees the error of a failed libsecret call and says how it ended the attempt.
Outcome failure(GError *error)
{
    const bool late = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
    g_error_free(error);
    return late ? Outcome::timedOut : Outcome::broken;
}

// Cancels every keyring call of one store operation once its time is up. The calls block the
// thread that makes them, so a thread of the deadline's own does the cancelling; each
// operation has a cancellable of its own, so a cancellation that comes just too late touches
// nothing else.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(g_cancellable_new())
        , m_watch([cancellable = m_cancellable.get(), limit](std::stop_token finished) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            if (!wake.wait_for(lock, finished, limit, [&finished] { return finished.stop_requested(); }))
                g_cancellable_cancel(cancellable);
        })
    {
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable.get(); }
    bool expired() const { return g_cancellable_is_cancelled(m_cancellable.get()); }

private:
    Owned<GCancellable> m_cancellable;
    std::jthread m_watch; // declared last: stopped and joined before the cancellable goes
};

// Items are keyed by the two attributes alone, so an item made by another tool under the same
// service and account is the same item.
const SecretSchema *sessionSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "ai.kestrin.parlo.Session";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

constexpr const char *itemLabel = "Kestrin Parlo session";
constexpr const char *contentType = "text/plain";

Attributes attributesFor(const QString &service, const QString &account)
{
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return attributes;
}

Value valueFor(const QByteArray &data)
{
    return Value(secret_value_new(data.constData(), data.size(), contentType));
}

// The default collection, only when it exists and is unlocked. A locked or missing one is a
// refusal: unlocking or creating it would prompt.
struct DefaultCollection {
    Outcome outcome = Outcome::refused;
    Owned<SecretCollection> collection;
};

DefaultCollection openDefaultCollection(SecretService *service, GCancellable *cancellable)
{
    GError *error = nullptr;
    Owned<SecretCollection> collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, cancellable, &error));
    if (error)
        return {failure(error), nullptr};
    if (!collection || secret_collection_get_locked(collection.get()))
        return {Outcome::refused, nullptr};
    return {Outcome::success, std::move(collection)};
}

struct Matches {
    Outcome outcome = Outcome::refused;
    ItemList items;
};

// Every item under the key in the unlocked default collection; `notFound` when there is none.
Matches findMatches(SecretService *service, GCancellable *cancellable, const QString &serviceName,
                    const QString &account)
{
    DefaultCollection opened = openDefaultCollection(service, cancellable);
    if (opened.outcome != Outcome::success)
        return {opened.outcome, nullptr};
    const Attributes attributes = attributesFor(serviceName, account);
    GError *error = nullptr;
    ItemList items(secret_collection_search_sync(opened.collection.get(), sessionSchema(), attributes.get(),
                                                 SECRET_SEARCH_ALL, cancellable, &error));
    if (error)
        return {failure(error), nullptr};
    if (!items)
        return {Outcome::notFound, nullptr};
    return {Outcome::success, std::move(items)};
}

SecretItem *itemAt(GList *node)
{
    return static_cast<SecretItem *>(node->data);
}

bool anyLocked(GList *items)
{
    for (GList *node = items; node; node = node->next) {
        if (secret_item_get_locked(itemAt(node)))
            return true;
    }
    return false;
}

Outcome findData(SecretService *service, GCancellable *cancellable, const QString &serviceName,
                 const QString &account, QByteArray &data)
{
    const Matches matches = findMatches(service, cancellable, serviceName, account);
    if (matches.outcome != Outcome::success)
        return matches.outcome;
    SecretItem *item = itemAt(matches.items.get());
    if (secret_item_get_locked(item))
        return Outcome::refused;
    GError *error = nullptr;
    const bool loaded = secret_item_load_secret_sync(item, cancellable, &error);
    if (error)
        return failure(error);
    if (!loaded)
        return Outcome::broken;
    const Value value(secret_item_get_secret(item));
    if (!value)
        return Outcome::refused;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    data = QByteArray(bytes, qsizetype(length));
    return Outcome::success;
}

Outcome updateData(SecretService *service, GCancellable *cancellable, const QString &serviceName,
                   const QString &account, const QByteArray &data)
{
    const Matches matches = findMatches(service, cancellable, serviceName, account);
    if (matches.outcome != Outcome::success)
        return matches.outcome;
    if (anyLocked(matches.items.get()))
        return Outcome::refused;
    // Duplicates made by other tools all get the new data, so whichever is read agrees.
    const Value value = valueFor(data);
    for (GList *node = matches.items.get(); node; node = node->next) {
        GError *error = nullptr;
        const bool set = secret_item_set_secret_sync(itemAt(node), value.get(), cancellable, &error);
        if (error)
            return failure(error);
        if (!set)
            return Outcome::broken;
    }
    return Outcome::success;
}

Outcome addData(SecretService *service, GCancellable *cancellable, const QString &serviceName,
                const QString &account, const QByteArray &data)
{
    const DefaultCollection opened = openDefaultCollection(service, cancellable);
    if (opened.outcome != Outcome::success)
        return opened.outcome;
    const Attributes attributes = attributesFor(serviceName, account);
    const Value value = valueFor(data);
    GError *error = nullptr;
    // Replacing keeps a single item even if another process added one since the update.
    const Owned<SecretItem> item(secret_item_create_sync(opened.collection.get(), sessionSchema(), attributes.get(),
                                                         itemLabel, value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                         cancellable, &error));
    if (error)
        return failure(error);
    if (!item)
        return Outcome::broken;
    return Outcome::success;
}

Outcome removeItems(SecretService *service, GCancellable *cancellable, const QString &serviceName,
                    const QString &account)
{
    const Matches matches = findMatches(service, cancellable, serviceName, account);
    if (matches.outcome != Outcome::success)
        return matches.outcome;
    Outcome outcome = Outcome::success;
    for (GList *node = matches.items.get(); node; node = node->next) {
        if (secret_item_get_locked(itemAt(node))) {
            outcome = Outcome::refused;
            continue;
        }
        GError *error = nullptr;
        const bool deleted = secret_item_delete_sync(itemAt(node), cancellable, &error);
        if (error)
            return failure(error);
        if (!deleted)
            return Outcome::broken;
    }
    return outcome;
}

SecretStatus statusFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::success: return SecretStatus::success;
    case Outcome::notFound: return SecretStatus::notFound;
    case Outcome::refused:
    case Outcome::broken:
    case Outcome::timedOut: break;
    }
    return SecretStatus::refused;
}

} // namespace

// Our own SecretService proxy, not libsecret's process-wide one, so that a failure can drop
// it and the next call starts over on whatever service and bus are there now.
class SecretServiceStore::Connection {
public:
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs `attempt` on the service, once more on a fresh connection if it broke, all within
    // one time limit. A service that did not answer in time is not asked again.
    template <typename Attempt>
    Outcome run(Attempt attempt)
    {
        const Deadline deadline(operationLimit);
        for (int round = 0; round < 2; ++round) {
            Outcome outcome = connect(deadline.cancellable());
            if (outcome == Outcome::success)
                outcome = attempt(m_service.get(), deadline.cancellable());
            // Whatever a call reports once its time is up, the time is what ended it.
            if (outcome == Outcome::broken && deadline.expired())
                outcome = Outcome::timedOut;
            if (outcome != Outcome::broken)
                return outcome;
            m_service.reset();
        }
        return Outcome::broken;
    }

private:
    // A service that timed out is kept: a hang says nothing about the connection, and one that
    // really broke is noticed by the next call.
    Outcome connect(GCancellable *cancellable)
    {
        if (m_service && g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service.get()))))
            m_service.reset();
        if (m_service)
            return Outcome::success;

        // GLib ends the whole process when its session-bus connection closes; a tray
        // application should rather refuse and reach the new bus on a later call. A closed
        // connection is still GLib's shared one until its pending callbacks have run on the
        // event loop; until then there is nothing to talk to.
        GError *error = nullptr;
        const Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error));
        if (error)
            return failure(error);
        if (!bus || g_dbus_connection_is_closed(bus.get()))
            return Outcome::broken;
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

        Owned<SecretService> service(secret_service_open_sync(promptlessSecretServiceType(), nullptr,
                                                              SECRET_SERVICE_NONE, cancellable, &error));
        if (error)
            return failure(error);
        if (!service)
            return Outcome::broken;
        m_service = std::move(service);
        return Outcome::success;
    }

    Owned<SecretService> m_service;
};

SecretServiceStore::SecretServiceStore() : m_connection(std::make_unique<Connection>()) {}

SecretServiceStore::~SecretServiceStore() = default;

SecretLookup SecretServiceStore::find(const QString &service, const QString &account)
{
    QByteArray data;
    const Outcome outcome = m_connection->run(
        [&](SecretService *secretService, GCancellable *cancellable) {
            return findData(secretService, cancellable, service, account, data);
        });
    const SecretStatus status = statusFor(outcome);
    return {status, status == SecretStatus::success ? data : QByteArray()};
}

SecretStatus SecretServiceStore::update(const QString &service, const QString &account, const QByteArray &data)
{
    return statusFor(m_connection->run(
        [&](SecretService *secretService, GCancellable *cancellable) {
            return updateData(secretService, cancellable, service, account, data);
        }));
}

SecretStatus SecretServiceStore::add(const QString &service, const QString &account, const QByteArray &data)
{
    return statusFor(m_connection->run(
        [&](SecretService *secretService, GCancellable *cancellable) {
            return addData(secretService, cancellable, service, account, data);
        }));
}

void SecretServiceStore::removeAll(const QString &service, const QString &account)
{
    m_connection->run([&](SecretService *secretService, GCancellable *cancellable) {
        return removeItems(secretService, cancellable, service, account);
    });
}

} // namespace parlo

#include "SecretServiceStore.h"

#include "PromptlessSecretService.h"

// The D-Bus path calls read without making a proxy per call.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace parlo {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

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

struct StrvFree {
    void operator()(gchar **strings) const { g_strfreev(strings); }
};
using Paths = std::unique_ptr<gchar *, StrvFree>;

struct VariantUnref {
    void operator()(GVariant *variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Item proxies for the paths that were read, kept for the connection's life. Every proxy made
// by a synchronous libsecret call leaves some memory behind for good, and the token is read
// several times per request; reading it through a kept proxy leaves nothing.
class ItemCache {
public:
    SecretItem *item(SecretService *service, const char *path, GCancellable *cancellable, GError **error)
    {
        const auto found = m_items.find(path);
        if (found != m_items.end())
            return found->second.get();
        Owned<SecretItem> item(secret_item_new_for_dbus_path_sync(service, path, SECRET_ITEM_NONE, cancellable, error));
        if (!item)
            return nullptr;
        return m_items.emplace(path, std::move(item)).first->second.get();
    }
    void forget(const std::string &path) { m_items.erase(path); }
    void clear() { m_items.clear(); }

private:
    std::map<std::string, Owned<SecretItem>> m_items;
};

// The default collection's path, when there is one; a missing one is a refusal, as creating
// it would prompt.
struct DefaultCollection {
    Outcome outcome = Outcome::refused;
    std::string path;
};

DefaultCollection findDefaultCollection(SecretService *service, GCancellable *cancellable)
{
    GError *error = nullptr;
    const std::unique_ptr<gchar, decltype(&g_free)> path(
        secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, cancellable, &error), &g_free);
    if (error)
        return {failure(error), {}};
    if (!path)
        return {Outcome::refused, {}};
    return {Outcome::success, path.get()};
}

// `success` when the collection is unlocked, a refusal when it is locked: unlocking it would
// prompt. Read through a plain D-Bus call rather than a collection proxy, for the reason
// `ItemCache` gives.
Outcome unlockedState(SecretService *service, const std::string &collection, GCancellable *cancellable)
{
    GError *error = nullptr;
    const Variant reply(g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), g_dbus_proxy_get_name(G_DBUS_PROXY(service)),
        collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, &error));
    if (error)
        return failure(error);
    GVariant *value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    const Variant locked(value);
    if (!g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(locked.get()))
        return Outcome::refused;
    return Outcome::success;
}

// The paths of every item under the key in the default collection: `notFound` when there is
// none and the collection is unlocked, a refusal when it is locked. `locked` says whether some
// of the items are locked.
struct Matches {
    Outcome outcome = Outcome::refused;
    std::vector<std::string> unlocked;
    bool locked = false;
};

Matches findMatches(SecretService *service, GCancellable *cancellable, const QString &serviceName,
                    const QString &account)
{
    const DefaultCollection collection = findDefaultCollection(service, cancellable);
    if (collection.outcome != Outcome::success)
        return {collection.outcome, {}, false};
    const Attributes attributes = attributesFor(serviceName, account);
    GError *error = nullptr;
    gchar **unlocked = nullptr;
    gchar **locked = nullptr;
    secret_service_search_for_dbus_paths_sync(service, sessionSchema(), attributes.get(), cancellable, &unlocked,
                                              &locked, &error);
    const Paths unlockedPaths(unlocked);
    const Paths lockedPaths(locked);
    if (error)
        return {failure(error), {}, false};
    // The search covers every collection; only the default one is ours.
    const std::string prefix = collection.path + '/';
    const auto inCollection = [&prefix](const gchar *path) { return std::string_view(path).starts_with(prefix); };
    Matches matches{Outcome::success, {}, false};
    for (gchar **path = unlocked; path && *path; ++path) {
        if (inCollection(*path))
            matches.unlocked.emplace_back(*path);
    }
    for (gchar **path = locked; path && *path; ++path)
        matches.locked = matches.locked || inCollection(*path);
    // Items of a locked collection come back locked. Only when nothing matched does its lock
    // state decide between a refusal and absence, so that a read that finds the token takes
    // one call fewer.
    if (matches.unlocked.empty() && !matches.locked) {
        const Outcome state = unlockedState(service, collection.path, cancellable);
        matches.outcome = state == Outcome::success ? Outcome::notFound : state;
    }
    return matches;
}

Outcome findData(SecretService *service, ItemCache &items, GCancellable *cancellable, const QString &serviceName,
                 const QString &account, QByteArray &data)
{
    const Matches matches = findMatches(service, cancellable, serviceName, account);
    if (matches.outcome != Outcome::success)
        return matches.outcome;
    if (matches.locked)
        return Outcome::refused;
    GError *error = nullptr;
    SecretItem *item = items.item(service, matches.unlocked.front().c_str(), cancellable, &error);
    if (error)
        return failure(error);
    if (!item)
        return Outcome::broken;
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

Outcome updateData(SecretService *service, ItemCache &items, GCancellable *cancellable, const QString &serviceName,
                   const QString &account, const QByteArray &data)
{
    const Matches matches = findMatches(service, cancellable, serviceName, account);
    if (matches.outcome != Outcome::success)
        return matches.outcome;
    if (matches.locked)
        return Outcome::refused;
    // Duplicates made by other tools all get the new data, so whichever is read agrees.
    const Value value = valueFor(data);
    for (const std::string &path : matches.unlocked) {
        GError *error = nullptr;
        SecretItem *item = items.item(service, path.c_str(), cancellable, &error);
        if (error)
            return failure(error);
        if (!item)
            return Outcome::broken;
        const bool set = secret_item_set_secret_sync(item, value.get(), cancellable, &error);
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
    const DefaultCollection found = findDefaultCollection(service, cancellable);
    if (found.outcome != Outcome::success)
        return found.outcome;
    if (const Outcome state = unlockedState(service, found.path, cancellable); state != Outcome::success)
        return state;
    GError *error = nullptr;
    const Owned<SecretCollection> collection(secret_collection_new_for_dbus_path_sync(
        service, found.path.c_str(), SECRET_COLLECTION_NONE, cancellable, &error));
    if (error)
        return failure(error);
    if (!collection)
        return Outcome::broken;
    const Attributes attributes = attributesFor(serviceName, account);
    const Value value = valueFor(data);
    // Replacing keeps a single item even if another process added one since the update.
    const Owned<SecretItem> item(secret_item_create_sync(collection.get(), sessionSchema(), attributes.get(),
                                                         itemLabel, value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                         cancellable, &error));
    if (error)
        return failure(error);
    if (!item)
        return Outcome::broken;
    return Outcome::success;
}

Outcome removeItems(SecretService *service, ItemCache &items, GCancellable *cancellable, const QString &serviceName,
                    const QString &account)
{
    const Matches matches = findMatches(service, cancellable, serviceName, account);
    if (matches.outcome != Outcome::success)
        return matches.outcome;
    for (const std::string &path : matches.unlocked) {
        GError *error = nullptr;
        items.forget(path);
        const bool deleted = secret_service_delete_item_dbus_path_sync(service, path.c_str(), cancellable, &error);
        if (error)
            return failure(error);
        if (!deleted)
            return Outcome::broken;
    }
    return matches.locked ? Outcome::refused : Outcome::success;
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
                outcome = attempt(m_service.get(), m_items, deadline.cancellable());
            // Whatever a call reports once its time is up, the time is what ended it.
            if (outcome == Outcome::broken && deadline.expired())
                outcome = Outcome::timedOut;
            if (outcome != Outcome::broken)
                return outcome;
            reset();
        }
        return Outcome::broken;
    }

private:
    // A service that timed out is kept: a hang says nothing about the connection, and one that
    // really broke is noticed by the next call.
    Outcome connect(GCancellable *cancellable)
    {
        if (m_service && g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service.get()))))
            reset();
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

    // The item proxies belong to the service they were made on.
    void reset()
    {
        m_items.clear();
        m_service.reset();
    }

    Owned<SecretService> m_service;
    ItemCache m_items;
};

SecretServiceStore::SecretServiceStore() : m_connection(std::make_unique<Connection>()) {}

SecretServiceStore::~SecretServiceStore() = default;

SecretLookup SecretServiceStore::find(const QString &service, const QString &account)
{
    QByteArray data;
    const Outcome outcome = m_connection->run(
        [&](SecretService *secretService, ItemCache &items, GCancellable *cancellable) {
            return findData(secretService, items, cancellable, service, account, data);
        });
    const SecretStatus status = statusFor(outcome);
    return {status, status == SecretStatus::success ? data : QByteArray()};
}

SecretStatus SecretServiceStore::update(const QString &service, const QString &account, const QByteArray &data)
{
    return statusFor(m_connection->run(
        [&](SecretService *secretService, ItemCache &items, GCancellable *cancellable) {
            return updateData(secretService, items, cancellable, service, account, data);
        }));
}

SecretStatus SecretServiceStore::add(const QString &service, const QString &account, const QByteArray &data)
{
    return statusFor(m_connection->run(
        [&](SecretService *secretService, ItemCache &, GCancellable *cancellable) {
            return addData(secretService, cancellable, service, account, data);
        }));
}

void SecretServiceStore::removeAll(const QString &service, const QString &account)
{
    m_connection->run([&](SecretService *secretService, ItemCache &items, GCancellable *cancellable) {
        return removeItems(secretService, items, cancellable, service, account);
    });
}

} // namespace parlo

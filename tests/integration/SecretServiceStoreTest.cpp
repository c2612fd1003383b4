#include "PrivateSessionBus.h"
#include "PromptlessSecretService.h"
#include "SecretServiceStore.h"
#include "TokenVault.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <libsecret/secret.h>

#include "VaultChecks.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <memory>
#include <optional>

// The token vault on a real gnome-keyring, reached through libsecret on a private session bus.
// Each suite needs a session of its own, and GLib keeps its session-bus connection until the
// event loop has run its pending callbacks, so ctest runs every suite in a process of its own.

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

const QByteArray keyringPassword = "correct horse battery staple";
const QString lockedText = u"Unlock your login keyring and try connecting again."_s;

// A vault name of the test's own, so the cases of a suite never share an item.
QString vaultName()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return u"ai.kestrin.parlo.mac.test."_s + QString::fromUtf8(info->test_suite_name()) + u'.'
        + QString::fromUtf8(info->name());
}

struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs a command-line tool inside the private session, as a user at a terminal would.
ToolResult runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput()};
}

// What `secret-tool lookup service <name> account device-session` prints; none when it fails.
std::optional<QByteArray> lookUpWithSecretTool(const QString &service)
{
    const ToolResult result =
        runTool(u"secret-tool"_s, {u"lookup"_s, u"service"_s, service, u"account"_s, u"device-session"_s});
    if (result.exitCode != 0)
        return std::nullopt;
    return result.output;
}

// How many items `secret-tool search --all` finds under the vault's key.
int countWithSecretTool(const QString &service)
{
    const ToolResult result = runTool(
        u"secret-tool"_s, {u"search"_s, u"--all"_s, u"service"_s, service, u"account"_s, u"device-session"_s});
    int items = 0;
    for (const QByteArray &line : result.output.split('\n'))
        items += line.startsWith('[') ? 1 : 0;
    return items;
}

bool storeWithSecretTool(const QString &service, const QByteArray &secret)
{
    return runTool(u"secret-tool"_s,
                   {u"store"_s, u"--label=stored by hand"_s, u"service"_s, service, u"account"_s,
                    u"device-session"_s},
                   secret)
               .exitCode
        == 0;
}

// One private session per suite, started before anything in the process talks to the bus. A
// second suite in the same process would find GLib still attached to the first bus: it skips.
class SessionSuite : public ::testing::Test {
protected:
    static void startSession(bool withKeyring)
    {
        const std::string suite = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
        static const std::string owner = suite;
        if (suite != owner)
            return;
        session = std::make_unique<PrivateSessionBus>();
        if (withKeyring && session->isRunning())
            session->startKeyring(keyringPassword);
    }

    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override
    {
        if (!session)
            GTEST_SKIP() << "each suite needs a process of its own: run it through ctest or with --gtest_filter";
        ASSERT_TRUE(session->isRunning()) << session->errorString().toStdString();
    }

    static inline std::unique_ptr<PrivateSessionBus> session;
    std::shared_ptr<SecretServiceStore> store = std::make_shared<SecretServiceStore>();
};

class UnlockedKeyring : public SessionSuite {
protected:
    static void SetUpTestSuite() { startSession(true); }

    void SetUp() override
    {
        SessionSuite::SetUp();
        if (!IsSkipped()) {
            ASSERT_EQ(session->defaultCollectionLocked(), false) << session->errorString().toStdString();
        }
    }
};

TEST_F(UnlockedKeyring, ReadBeforeAnySaveIsNone)
{
    const TokenVault vault(vaultName(), store);
    EXPECT_EQ(vault.read(), std::nullopt);
    EXPECT_EQ(store->find(vault.service(), TokenVault::account).status, SecretStatus::notFound);
}

TEST_F(UnlockedKeyring, SaveCreatesOneItemWhereSecretToolFindsItAndReplacesItsData)
{
    const TokenVault vault(vaultName(), store);

    ASSERT_EQ(vault.save(u"first-token"_s), std::nullopt);
    EXPECT_EQ(countWithSecretTool(vault.service()), 1);
    EXPECT_EQ(lookUpWithSecretTool(vault.service()), QByteArray("first-token"));

    ASSERT_EQ(vault.save(u"sécond-token"_s), std::nullopt);
    EXPECT_EQ(countWithSecretTool(vault.service()), 1);
    EXPECT_EQ(lookUpWithSecretTool(vault.service()), QByteArray("s\xc3\xa9" "cond-token"));
    EXPECT_EQ(vault.read(), u"sécond-token"_s);

    // A new store, as after a restart of the application, reads the same item.
    EXPECT_EQ(TokenVault(vault.service(), std::make_shared<SecretServiceStore>()).read(), u"sécond-token"_s);
}

TEST_F(UnlockedKeyring, UpdateWithoutAnItemIsNotFoundAndAddsNothing)
{
    const QString name = vaultName();
    EXPECT_EQ(store->update(name, TokenVault::account, "data"), SecretStatus::notFound);
    EXPECT_EQ(countWithSecretTool(name), 0);
}

TEST_F(UnlockedKeyring, RemoveDeletesTheItemAndIsSilentWithoutOne)
{
    const TokenVault vault(vaultName(), store);
    vault.remove();

    ASSERT_EQ(vault.save(u"token"_s), std::nullopt);
    vault.remove();
    EXPECT_EQ(vault.read(), std::nullopt);
    EXPECT_EQ(lookUpWithSecretTool(vault.service()), std::nullopt);
    EXPECT_EQ(countWithSecretTool(vault.service()), 0);

    vault.remove();
    EXPECT_EQ(vault.read(), std::nullopt);
}

TEST_F(UnlockedKeyring, EmptyTokenRoundTrips)
{
    const TokenVault vault(vaultName(), store);
    ASSERT_EQ(vault.save(QString()), std::nullopt);

    EXPECT_EQ(store->find(vault.service(), TokenVault::account).data, QByteArray());
    const auto token = vault.read();
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(token->isEmpty());
}

TEST_F(UnlockedKeyring, VaultNamesDoNotSeeEachOther)
{
    expectVaultsIsolated(TokenVault(vaultName() + u".production"_s, store),
                         TokenVault(vaultName() + u".test-server"_s, store));
}

TEST_F(UnlockedKeyring, ItemStoredByHandIsTheSameItem)
{
    const TokenVault vault(vaultName(), store);
    ASSERT_TRUE(storeWithSecretTool(vault.service(), "from the terminal"));

    EXPECT_EQ(vault.read(), u"from the terminal"_s);
    ASSERT_EQ(vault.save(u"from the vault"_s), std::nullopt);
    EXPECT_EQ(countWithSecretTool(vault.service()), 1);
    EXPECT_EQ(lookUpWithSecretTool(vault.service()), QByteArray("from the vault"));
}

TEST_F(UnlockedKeyring, DataThatIsNotUtf8ReadsAsNone)
{
    const TokenVault byHand(vaultName() + u".by-hand"_s, store);
    ASSERT_TRUE(storeWithSecretTool(byHand.service(), "a\xff\xfe" "b"));
    EXPECT_EQ(store->find(byHand.service(), TokenVault::account).data, QByteArray("a\xff\xfe" "b"));
    EXPECT_EQ(byHand.read(), std::nullopt);

    const TokenVault throughStore(vaultName() + u".through-store"_s, store);
    ASSERT_EQ(store->add(throughStore.service(), TokenVault::account, "\xc3\x28"), SecretStatus::success);
    EXPECT_EQ(throughStore.read(), std::nullopt);
}

// The token is read several times for every request, all day long. Every read must give back
// what it took: libsecret leaves a little behind for each proxy a synchronous call makes,
// which over a day's requests added up to megabytes.
TEST_F(UnlockedKeyring, ReadingOverAndOverKeepsNoMemory)
{
    const TokenVault vault(vaultName(), store);
    ASSERT_EQ(vault.save(u"token"_s), std::nullopt);
    const auto readMany = [&](int times) {
        for (int round = 0; round < times; ++round)
            ASSERT_EQ(store->find(vault.service(), TokenVault::account).data, QByteArray("token"));
    };
    readMany(50);
    const size_t before = mallinfo2().uordblks;
    readMany(1000);
    const size_t after = mallinfo2().uordblks;
    // A few bytes per read are allocator noise; the leak was about 300.
    EXPECT_LT(after > before ? after - before : 0, size_t(64 * 1024));
}

// The login collection holds an item and is then locked, as after the screen locker locked it.
class LockedKeyring : public SessionSuite {
protected:
    static inline const QString name = u"ai.kestrin.parlo.mac.session"_s;

    static void SetUpTestSuite()
    {
        startSession(true);
        if (!session || !session->isRunning())
            return;
        storeWithSecretTool(name, "stored before locking");
        session->lockDefaultCollection();
    }

    void SetUp() override
    {
        SessionSuite::SetUp();
        if (!IsSkipped()) {
            ASSERT_EQ(session->defaultCollectionLocked(), true) << session->errorString().toStdString();
        }
    }

    void TearDown() override
    {
        // Nothing here may unlock the collection, not even as a side effect.
        if (session) {
            EXPECT_EQ(session->defaultCollectionLocked(), true);
        }
    }
};

TEST_F(LockedKeyring, ReadIsNoneAndSaveFailsWithTheLockedText)
{
    const TokenVault vault(name, store);
    EXPECT_EQ(vault.read(), std::nullopt);

    const auto error = vault.save(u"new token"_s);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(), lockedText);

    vault.remove();
}

TEST_F(LockedKeyring, EveryStoreCallIsRefused)
{
    EXPECT_EQ(store->find(name, TokenVault::account).status, SecretStatus::refused);
    EXPECT_EQ(store->update(name, TokenVault::account, "x"), SecretStatus::refused);
    EXPECT_EQ(store->add(name, TokenVault::account, "x"), SecretStatus::refused);
    // A missing item cannot be told from a locked one, and a locked keyring refuses an add.
    EXPECT_EQ(store->update(vaultName(), TokenVault::account, "x"), SecretStatus::refused);
    EXPECT_EQ(store->add(vaultName(), TokenVault::account, "x"), SecretStatus::refused);
}

// Unlocking the collection needs a prompt. The store's service type dismisses it and fails at
// once instead of showing it, which on a desktop would block until someone answered.
TEST_F(LockedKeyring, PromptsAreRefusedNotShown)
{
    GError *error = nullptr;
    SecretService *service =
        secret_service_open_sync(promptlessSecretServiceType(), nullptr, SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection *collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "");
    GList *objects = g_list_append(nullptr, collection);

    const int unlocked = secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);

    EXPECT_EQ(unlocked, -1);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)) << error->message;
    g_error_free(error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
}

class NoSecretService : public SessionSuite {
protected:
    static void SetUpTestSuite() { startSession(false); }
};

TEST_F(NoSecretService, ReadIsNoneSaveFailsWithTheLockedTextRemoveIsSilent)
{
    const TokenVault vault(vaultName(), store);
    EXPECT_EQ(vault.read(), std::nullopt);

    const auto error = vault.save(u"token"_s);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(), lockedText);

    vault.remove();
    EXPECT_EQ(store->find(vault.service(), TokenVault::account).status, SecretStatus::refused);
    EXPECT_EQ(store->update(vault.service(), TokenVault::account, "x"), SecretStatus::refused);
    EXPECT_EQ(store->add(vault.service(), TokenVault::account, "x"), SecretStatus::refused);
}

// The keyring daemon goes away and comes back while the application keeps its store.
class KeyringRestart : public SessionSuite {
protected:
    static void SetUpTestSuite() { startSession(true); }
};

TEST_F(KeyringRestart, FirstCallAfterAnIdleRestartFindsTheItem)
{
    const TokenVault vault(vaultName(), store);
    ASSERT_EQ(vault.save(u"before"_s), std::nullopt);

    session->stopKeyring();
    ASSERT_TRUE(session->startKeyring(keyringPassword)) << session->errorString().toStdString();

    EXPECT_EQ(vault.read(), u"before"_s);
}

TEST_F(KeyringRestart, StoreRefusesWhileGoneAndFindsTheKeyringAgain)
{
    const TokenVault vault(vaultName(), store);
    ASSERT_EQ(vault.save(u"before"_s), std::nullopt);

    session->stopKeyring();
    EXPECT_EQ(vault.read(), std::nullopt);
    EXPECT_EQ(vault.save(u"while gone"_s), VaultError{});

    ASSERT_TRUE(session->startKeyring(keyringPassword)) << session->errorString().toStdString();
    EXPECT_EQ(vault.read(), u"before"_s);
    ASSERT_EQ(vault.save(u"after"_s), std::nullopt);
    EXPECT_EQ(lookUpWithSecretTool(vault.service()), QByteArray("after"));
}

// The keyring daemon hangs: it keeps the Secret Service name and its connections but answers
// nothing. D-Bus would wait 25 seconds for each call, so every store call must give up long
// before that on its own and report the refusal, on a store that was already talking to the
// daemon and on one that never reached it.
class HungKeyring : public SessionSuite {
protected:
    static void SetUpTestSuite() { startSession(true); }
};

TEST_F(HungKeyring, EveryCallGivesUpSoonAsRefusedAndTheKeyringAnswersAgainAfterwards)
{
    const QString name = vaultName();
    const QString account = TokenVault::account;
    ASSERT_EQ(store->add(name, account, "stored before the hang"), SecretStatus::success);
    ASSERT_TRUE(session->pauseKeyring());

    const auto neverConnected = std::make_shared<SecretServiceStore>();
    struct Case {
        const char *call;
        std::function<std::optional<SecretStatus>()> run; // none: the call reports nothing
    };
    const Case cases[] = {
        {"find", [&] { return std::optional(store->find(name, account).status); }},
        {"update", [&] { return std::optional(store->update(name, account, "during the hang")); }},
        {"add", [&] { return std::optional(store->add(name, account, "during the hang")); }},
        {"removeAll", [&]() -> std::optional<SecretStatus> { store->removeAll(name, account); return std::nullopt; }},
        {"find on a new store", [&] { return std::optional(neverConnected->find(name, account).status); }},
    };
    // Far above any sensible limit and far below what D-Bus would wait: no slow machine reaches it.
    constexpr qint64 farBelowTheDBusTimeoutMs = 10000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        QElapsedTimer clock;
        clock.start();
        const std::optional<SecretStatus> status = c.run();
        EXPECT_LT(clock.elapsed(), farBelowTheDBusTimeoutMs);
        if (status) {
            EXPECT_EQ(*status, SecretStatus::refused);
        }
    }

    // Nothing that was given up has changed or removed the item, and the stores work again.
    session->resumeKeyring();
    EXPECT_EQ(store->find(name, account).data, QByteArray("stored before the hang"));
    EXPECT_EQ(neverConnected->find(name, account).data, QByteArray("stored before the hang"));
    EXPECT_EQ(lookUpWithSecretTool(name), QByteArray("stored before the hang"));
}

// The session bus itself goes away and a new one takes its place while the application keeps
// its store: calls are refused meanwhile and reach the new bus once the event loop has run.
class SessionBusReplaced : public SessionSuite {
protected:
    static void SetUpTestSuite() { startSession(true); }
};

TEST_F(SessionBusReplaced, StoreReachesTheNewBus)
{
    const TokenVault vault(vaultName(), store);
    ASSERT_EQ(vault.save(u"first bus"_s), std::nullopt);

    session.reset();
    EXPECT_EQ(vault.read(), std::nullopt);
    EXPECT_EQ(vault.save(u"no bus"_s), VaultError{});

    session = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(session->startKeyring(keyringPassword)) << session->errorString().toStdString();
    std::optional<VaultError> error = vault.save(u"second bus"_s);
    for (const QDeadlineTimer deadline(20000); error && !deadline.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        error = vault.save(u"second bus"_s);
    }
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(vault.read(), u"second bus"_s);
    EXPECT_EQ(lookUpWithSecretTool(vault.service()), QByteArray("second bus"));
}

} // namespace

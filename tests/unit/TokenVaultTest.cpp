/*
 * Checks how TokenVault turns saving, reading and removing a session token into calls on a
 * SecretStore, and how it turns the store's answers back into a token, nothing or an error. The
 * tests with ScriptedStore fix the calls and script the answers, while those with
 * MemorySecretStore run whole sequences and look at what the store is left holding. Test and vault
 * hold the same store through a shared_ptr, so a test can inspect or change it between two calls
 * on the vault. Items are found by the vault's name together with the fixed name device-session.
 */
#include "MemorySecretStore.h"
#include "TokenVault.h"

#include <gmock/gmock.h>
#include "VaultChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace parlo;
using namespace Qt::StringLiterals;
using ::testing::_;
using ::testing::Return;

namespace {

const QString productionName = u"ai.kestrin.parlo.mac.session"_s;
const QString testServerName =
    u"ai.kestrin.parlo.mac.test.9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;

class ScriptedStore : public SecretStore {
public:
    MOCK_METHOD(SecretLookup, find, (const QString &, const QString &), (override));
    MOCK_METHOD(SecretStatus, update, (const QString &, const QString &, const QByteArray &), (override));
    MOCK_METHOD(SecretStatus, add, (const QString &, const QString &, const QByteArray &), (override));
    MOCK_METHOD(void, removeAll, (const QString &, const QString &), (override));
};

const char *statusName(SecretStatus status)
{
    switch (status) {
    case SecretStatus::success: return "success";
    case SecretStatus::notFound: return "notFound";
    case SecretStatus::refused: return "refused";
    }
    return "?";
}

struct SaveCase {
    SecretStatus update;
    std::optional<SecretStatus> add; // none: add must not be called
    bool saved;
};

TEST(TokenVault, SaveUpdatesFirstAndAddsOnlyWhenNoItemExists)
{
    const SaveCase cases[] = {
        {SecretStatus::success, std::nullopt, true},
        {SecretStatus::notFound, SecretStatus::success, true},
        {SecretStatus::notFound, SecretStatus::refused, false},
        {SecretStatus::notFound, SecretStatus::notFound, false},
        {SecretStatus::refused, std::nullopt, false},
    };
    const QString token = u"tök-€-1"_s;
    // The token's UTF-8 form, spelled out in bytes: 7 characters become 10 bytes, as ö takes two
    // and € three.
    const QByteArray bytes = "t\xc3\xb6k-\xe2\x82\xac-1";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("update ") + statusName(c.update) + ", add " + (c.add ? statusName(*c.add) : "-"));
        // StrictMock makes a call without an expectation fail the test, which is how a row with no
        // add status proves that add stays uncalled.
        auto store = std::make_shared<::testing::StrictMock<ScriptedStore>>();
        ::testing::InSequence order;
        EXPECT_CALL(*store, update(productionName, u"device-session"_s, bytes)).WillOnce(Return(c.update));
        if (c.add)
            EXPECT_CALL(*store, add(productionName, u"device-session"_s, bytes)).WillOnce(Return(*c.add));

        const auto error = TokenVault(productionName, store).save(token);

        // Only success counts from add: notFound there is a failure like refused, and both give
        // the same message as a refused update.
        EXPECT_EQ(error.has_value(), !c.saved);
        if (error) {
            EXPECT_EQ(error->description(), u"Unlock your login keyring and try connecting again."_s);
        }
    }
}

struct ReadCase {
    const char *name;
    SecretLookup answer;
    std::optional<QString> token;
};

TEST(TokenVault, ReadGivesTextOnlyForSuccessWithValidUtf8)
{
    const ReadCase cases[] = {
        {"plain token", {SecretStatus::success, "abc.DEF-123"}, u"abc.DEF-123"_s},
        {"multibyte", {SecretStatus::success, "\xd0\xbf\xf0\x9f\x91\x8d"}, u"п👍"_s},
        {"empty data", {SecretStatus::success, ""}, QString()},
        {"byte-order mark kept", {SecretStatus::success, "\xef\xbb\xbfx"}, u"\ufeffx"_s},
        {"embedded nul", {SecretStatus::success, QByteArray("a\0b", 3)}, QString(u"a\0b"_s)},
        {"invalid byte", {SecretStatus::success, "abc\xff"}, std::nullopt},
        {"truncated sequence", {SecretStatus::success, "abc\xc3"}, std::nullopt},
        {"overlong encoding", {SecretStatus::success, "\xc0\xaf"}, std::nullopt},
        {"encoded surrogate", {SecretStatus::success, "\xed\xa0\x80"}, std::nullopt},
        {"not found", {SecretStatus::notFound, "ignored"}, std::nullopt},
        {"refused", {SecretStatus::refused, "ignored"}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<ScriptedStore>();
        EXPECT_CALL(*store, find(testServerName, u"device-session"_s)).WillOnce(Return(c.answer));

        // The notFound and refused rows carry data too, so a read that ignored the status would
        // show up here as a token.
        const auto token = TokenVault(testServerName, store).read();

        // The assertion ends the test on a mismatch, so *c.token below is reached only when it
        // holds a value.
        ASSERT_EQ(token.has_value(), c.token.has_value());
        if (token) {
            EXPECT_EQ(*token, *c.token);
        }
    }
}

TEST(TokenVault, RemoveDeletesEveryMatchingItem)
{
    // Strict, so remove may not look the item up first or touch it through another call.
    auto store = std::make_shared<::testing::StrictMock<ScriptedStore>>();
    EXPECT_CALL(*store, removeAll(productionName, u"device-session"_s));
    TokenVault(productionName, store).remove();
}

TEST(TokenVault, RoundTripsThroughAStore)
{
    auto store = std::make_shared<MemorySecretStore>();
    const TokenVault vault(productionName, store);

    EXPECT_EQ(vault.read(), std::nullopt);
    EXPECT_EQ(vault.save(u"first"_s), std::nullopt);
    EXPECT_EQ(vault.save(u"second"_s), std::nullopt);
    EXPECT_EQ(vault.read(), u"second"_s);
    // The second save must replace the item, not add another beside it.
    EXPECT_EQ(store->itemCount(), 1);

    // Nothing is cached: the next read sees what the store holds now.
    ASSERT_EQ(store->update(productionName, u"device-session"_s, "changed elsewhere"), SecretStatus::success);
    EXPECT_EQ(vault.read(), u"changed elsewhere"_s);

    vault.remove();
    EXPECT_EQ(vault.read(), std::nullopt);
    // A second remove finds no item and must leave the count at 0.
    vault.remove();
    EXPECT_EQ(store->itemCount(), 0);
}

TEST(TokenVault, EmptyTokenIsStoredAsEmptyData)
{
    auto store = std::make_shared<MemorySecretStore>();
    const TokenVault vault(productionName, store);

    EXPECT_EQ(vault.save(QString()), std::nullopt);

    EXPECT_EQ(store->stored(productionName, u"device-session"_s), QByteArray());
    const auto token = vault.read();
    // An empty token is still a token: read must give an empty string, not the nullopt that stands
    // for no stored item.
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(token->isEmpty());
}

TEST(TokenVault, ProductionAndTestServerNamesNeverSeeEachOther)
{
    auto store = std::make_shared<MemorySecretStore>();
    expectVaultsIsolated(TokenVault(productionName, store), TokenVault(testServerName, store));
}

TEST(TokenVault, RefusingStoreReadsAsNoneAndLeavesTheItemAlone)
{
    auto store = std::make_shared<MemorySecretStore>();
    const TokenVault vault(productionName, store);
    ASSERT_EQ(vault.save(u"kept"_s), std::nullopt);

    store->setRefusing(true);
    EXPECT_EQ(vault.read(), std::nullopt);
    EXPECT_EQ(vault.save(u"new"_s), VaultError{VaultError::Kind::locked});
    // The call reports no result, so a refusal shows only in the item still being there once the
    // store answers again.
    vault.remove();

    store->setRefusing(false);
    EXPECT_EQ(vault.read(), u"kept"_s);
}

} // namespace

/*
 * Pins down the parts of ParloAPI that turn one value into another: hashing, verifiers, the choice
 * of the base URL, vault names, endpoint URLs and the check of verification links. Most tests are
 * tables of input and expected result, walked by a loop that prints the input on failure. Where an
 * instance is needed, it gets a base URL and a new in-memory store, so one test leaves no secrets
 * to the next.
 */
#include "MemorySecretStore.h"
#include "ParloAPI.h"

#include <gtest/gtest.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Each call makes a new store, so the ParloAPI objects built here share none.
std::shared_ptr<SecretStore> secrets()
{
    return std::make_shared<MemorySecretStore>();
}

TEST(ParloAPIHelpers, DigestOfKnownVectors)
{
    EXPECT_EQ(ParloAPI::digest(u""_s), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    // The digest is 64 hex digits for the 32 bytes of SHA-256. QString compares case-sensitively,
    // so upper-case output would fail as well.
    EXPECT_EQ(ParloAPI::digest(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    // UTF-8 bytes, not UTF-16 units.
    EXPECT_EQ(ParloAPI::digest(u"é"_s), QString::fromLatin1(QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Sha256).toHex()));
}

TEST(ParloAPIHelpers, VerifierShape)
{
    const QString a = ParloAPI::verifier();
    const QString b = ParloAPI::verifier();
    EXPECT_EQ(a.size(), 64);
    // Two calls are compared because a constant of the right shape would pass every other check
    // here.
    EXPECT_NE(a, b);
    for (QChar c : a)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << a.toStdString();
}

TEST(ParloAPIHelpers, BaseFromArguments)
{
    const QUrl production = ParloAPI::production();
    // In these rows the switch takes effect only with plain http and a loopback host; a host that
    // merely starts with the loopback address gets production. An upper-case scheme passes because
    // QUrl lower-cases it, but the switch itself is case-sensitive. When it appears twice the
    // first one decides: a refused first value is not rescued by a good second one.
    const std::pair<QStringList, QUrl> cases[] = {
        {{u"parlo"_s}, production},
        {{u"parlo"_s, u"--test-server"_s, u"http://127.0.0.1:8787/parlo/"_s}, QUrl(u"http://127.0.0.1:8787/parlo/"_s)},
        {{u"parlo"_s, u"--test-server"_s, u"http://localhost:9/"_s}, QUrl(u"http://localhost:9/"_s)},
        {{u"parlo"_s, u"--test-server"_s, u"https://localhost:9/"_s}, production},
        {{u"parlo"_s, u"--test-server"_s, u"http://example.com/"_s}, production},
        {{u"parlo"_s, u"--test-server"_s, u"HTTP://127.0.0.1/"_s}, QUrl(u"http://127.0.0.1/"_s)},
        {{u"parlo"_s, u"--test-server"_s, u"http://127.0.0.1.evil.test/"_s}, production},
        {{u"parlo"_s, u"--test-server"_s, u"not a url at all"_s}, production},
        {{u"parlo"_s, u"--test-server"_s}, production},
        {{u"parlo"_s, u"--Test-Server"_s, u"http://127.0.0.1/"_s}, production},
        {{u"parlo"_s, u"--test-server"_s, u"http://example.com/"_s, u"--test-server"_s, u"http://127.0.0.1/"_s},
         production},
    };
    for (const auto &[arguments, expected] : cases)
        EXPECT_EQ(ParloAPI::baseFromArguments(arguments), expected) << arguments.join(u' ').toStdString();
    // The top-level name "invalid" is reserved by the DNS standards, so it does not resolve.
    EXPECT_TRUE(production.host().endsWith(u".invalid"_s)) << "a default build never reaches a real host";
    EXPECT_EQ(production.path(), u"/parlo/"_s);
}

// Without the switch the user's own local service is the base; the switch always wins, even
// when what follows it is refused.
TEST(ParloAPIHelpers, BaseFromArgumentsWithALocalService)
{
    const QUrl production = ParloAPI::production();
    const QUrl local(u"http://127.0.0.1:21000/parlo/"_s);
    const struct {
        QStringList arguments;
        // Empty when no local service was found; the result is then the same as from the call with
        // one argument.
        std::optional<QUrl> localService;
        // The local service is held to the same limits as the switch: the last two rows offer
        // another host and https, and both end at production. An unrelated argument such as
        // --toggle does not count as the switch.
        QUrl expected;
    } cases[] = {
        {{u"parlo"_s}, local, local},
        {{u"parlo"_s, u"--toggle"_s}, local, local},
        {{u"parlo"_s}, std::nullopt, production},
        {{u"parlo"_s, u"--test-server"_s, u"http://127.0.0.1:9/"_s}, local, QUrl(u"http://127.0.0.1:9/"_s)},
        {{u"parlo"_s, u"--test-server"_s, u"http://example.com/"_s}, local, production},
        {{u"parlo"_s, u"--test-server"_s}, local, production},
        {{u"parlo"_s}, QUrl(u"http://example.com:21000/parlo/"_s), production},
        {{u"parlo"_s}, QUrl(u"https://127.0.0.1:21000/parlo/"_s), production},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParloAPI::baseFromArguments(c.arguments, c.localService), c.expected)
            << c.arguments.join(u' ').toStdString();
}

TEST(ParloAPIHelpers, VaultNamesPerBase)
{
    const QUrl local(u"http://127.0.0.1:8787/parlo/"_s);
    EXPECT_EQ(ParloAPI::vaultService(ParloAPI::production()), u"ai.kestrin.parlo.mac.session"_s);
    // Every base but production gets its own name, made from the digest of its URL, so a test
    // server's session cannot overwrite the real one.
    EXPECT_EQ(ParloAPI::vaultService(local),
              u"ai.kestrin.parlo.mac.test."_s + ParloAPI::digest(u"http://127.0.0.1:8787/parlo/"_s));
    ParloAPI api(local, secrets());
    // The instance has to use the same name as the static function, or a session stored by one
    // would not be found through the other.
    EXPECT_EQ(api.vault().service(), ParloAPI::vaultService(local));
}

TEST(ParloAPIHelpers, EndpointsLieBelowApi)
{
    // The base may lack its trailing slash or have no path; "api/" still comes in exactly once.
    // The path is literal text, not URL syntax: "?" turns into %3F and "#" into %23, so neither
    // starts a query or fragment, "%" turns into %25, and the slashes stay separators.
    const std::tuple<QString, QString, QString> cases[] = {
        {u"http://127.0.0.1:8787/parlo/"_s, u"me"_s, u"http://127.0.0.1:8787/parlo/api/me"_s},
        {u"http://127.0.0.1:8787/parlo"_s, u"me"_s, u"http://127.0.0.1:8787/parlo/api/me"_s},
        {u"http://127.0.0.1:8787"_s, u"auth/desktop/start"_s, u"http://127.0.0.1:8787/api/auth/desktop/start"_s},
        {u"http://127.0.0.1:8787/parlo/"_s, u"jobs/a b?c#d%"_s, u"http://127.0.0.1:8787/parlo/api/jobs/a%20b%3Fc%23d%25"_s},
        {u"http://localhost/parlo/"_s, u"profiles/привіт"_s, u"http://localhost/parlo/api/profiles/%D0%BF%D1%80%D0%B8%D0%B2%D1%96%D1%82"_s},
    };
    for (const auto &[base, path, expected] : cases) {
        ParloAPI api(QUrl(base), secrets());
        // The default form of toString decodes characters such as the Cyrillic letters, which
        // would hide whether they were encoded.
        EXPECT_EQ(api.endpoint(path).toString(QUrl::FullyEncoded), expected) << path.toStdString();
    }
    EXPECT_EQ(ParloAPI(ParloAPI::production(), secrets()).endpoint(u"me"_s).path(), u"/parlo/api/me"_s);
}

TEST(ParloAPIHelpers, TrustedVerificationURL)
{
    ParloAPI api(QUrl(u"http://127.0.0.1:8787/parlo/"_s), secrets());
    // Scheme, host, port and decoded path have to match the base. A trailing slash, a query or a
    // fragment makes no difference. Hosts are compared as names, so localhost does not match the
    // loopback address.
    const std::pair<QString, bool> cases[] = {
        {u"http://127.0.0.1:8787/parlo/"_s, true},
        {u"http://127.0.0.1:8787/parlo"_s, true},
        {u"http://127.0.0.1:8787/parlo/?request=abc&code=123456"_s, true},
        {u"http://127.0.0.1:8787/parlo/#confirm"_s, true},
        {u"http://127.0.0.1:8787/%70arlo/"_s, true}, // decoded path compared
        {u"http://localhost:8787/parlo/"_s, false},
        {u"https://127.0.0.1:8787/parlo/"_s, false},
        {u"http://127.0.0.1:8788/parlo/"_s, false},
        {u"http://127.0.0.1/parlo/"_s, false},
        {u"http://127.0.0.1:8787/parlo/confirm"_s, false},
        {u"http://127.0.0.1:8787/"_s, false},
        {u"http://user@127.0.0.1:8787/parlo/"_s, true},
        {u"javascript:alert(1)"_s, false},
        {u""_s, false},
    };
    for (const auto &[text, trusted] : cases)
        EXPECT_EQ(api.trustedVerificationURL(text).has_value(), trusted) << text.toStdString();

    // QUrl reports port -1 when none is written and does not fill in 80 for http, so the two
    // spellings of the same server compare as different.
    ParloAPI noPort(QUrl(u"http://localhost/parlo/"_s), secrets());
    EXPECT_FALSE(noPort.trustedVerificationURL(u"http://localhost:80/parlo/"_s)) << "an explicit default port differs";
    EXPECT_TRUE(noPort.trustedVerificationURL(u"http://localhost/parlo?x=1"_s));
}

} // namespace

// parlo-service's sessions file: issued sessions outlive the service, the file holds only a
// hash of each token, owner-only, and anything wrong with it signs sessions out instead of
// failing; expiry on the wall clock, the limit, revocation and reset.

#include "DemoAccounts.h"
#include "ReferenceState.h"
#include "SessionFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

using namespace Qt::StringLiterals;
using namespace parlo;
using namespace std::chrono_literals;

namespace {

using WallClock = StoredSession::Clock;

// 2026-01-01T00:00:00Z
const WallClock::time_point newYear{std::chrono::seconds(1767225600)};

// Returns 0 when stat fails. That matches none of the modes the tests expect (0600, 0644, 0700),
// so a missing file fails the comparison instead of slipping through.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // st_mode also carries the file type. The mask drops it, so a regular file's 0100600 compares
    // equal to 0600.
    return info.st_mode & 07777;
}

// A missing or unreadable file gives the same empty bytes as an empty one, so a test that goes on
// to say what the bytes lack must first assert that there are some.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The result of mkpath is not looked at, because opening the file fails anyway when its folder
// could not be made. The file gets the process's default mode here, not the owner-only one that
// the service sets.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Drops fractions of a second and writes UTC with a closing Z, so newYear becomes
// 2026-01-01T00:00:00Z. The damaged-file test cuts that Z off to get a local time.
QString iso(WallClock::time_point time)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// A restart is played by starting another state on the same path. Earlier states may still be
// alive then, and all of them read the same hand-moved clock.
class SessionsOnDisk : public ::testing::Test {
protected:
    // Must stay above path, whose initializer calls dir.filePath: members are initialized in the
    // order of their declaration.
    QTemporaryDir dir;
    // None of these folders exists in the fresh temporary folder, so the first write has to make
    // them.
    QString path = dir.filePath(u"data/kestrin-parlo/parlo-service-sessions.json"_s);
    WallClock::time_point now = newYear;

    // What a service starting now on the file would know.
    std::unique_ptr<ReferenceState> start(ReferenceLimits limits = {})
    {
        // The state takes two clocks: the real steady one here, and for sessions the hand-moved
        // wall clock below. Moving `now` therefore leaves the steady one alone.
        auto state = std::make_unique<ReferenceState>(&std::chrono::steady_clock::now, limits);
        // The accounts go in before the sessions file is named, because an entry whose account the
        // state does not know is ignored.
        state->addAccount(DemoAccounts::demo());
        state->addAccount(DemoAccounts::other());
        // The lambda reads `now` at each call, so a later change reaches states that are already
        // running. It holds the fixture's address, so a state must not outlive the test.
        state->keepSessions({path, [this] { return now; }});
        return state;
    }
    QList<StoredSession> onDisk() const
    {
        // Accepts whatever account an entry names, so the result shows the file's content and not
        // what one particular state knows.
        return SessionFile::decode(readAll(path), [](const QString &) { return true; }, now);
    }
    static ServiceReply logout(ReferenceState &state, const QString &token) { return state.logout(token); }
};

TEST_F(SessionsOnDisk, anIssuedSessionSurvivesARestartAndALogoutEndsItForGood)
{
    // `before` stays alive to the end of the test. What `after` finds must have been written when
    // the sessions were issued or ended, not when the first state was destroyed.
    const auto before = start();
    const QString demo = before->issueToken(DemoAccounts::demoId());
    const QString other = before->issueToken(DemoAccounts::otherId());
    const QString leaving = before->issueToken(DemoAccounts::demoId());
    EXPECT_EQ(logout(*before, leaving).status, 200);

    const auto after = start();
    EXPECT_EQ(after->accountOf(demo), DemoAccounts::demoId());
    EXPECT_EQ(after->accountOf(other), DemoAccounts::otherId());
    EXPECT_EQ(after->me(demo).status, 200);
    // A token that was logged out gets the same error as an expired one; nothing tells the caller
    // that it was once good.
    EXPECT_EQ(after->me(leaving).body.value(u"error"_s).toString(), u"sign_in_required"_s);

    // A logout after the restart holds across the next one as well.
    EXPECT_EQ(logout(*after, demo).status, 200);
    const auto third = start();
    EXPECT_FALSE(third->accountOf(demo).has_value());
    EXPECT_EQ(third->accountOf(other), DemoAccounts::otherId());
}

TEST_F(SessionsOnDisk, theFileHoldsTheTokensHashButNeverTheToken)
{
    // The state is a temporary that is gone after this statement, so the checks below rest on the
    // file alone.
    const QString token = start()->issueToken(DemoAccounts::demoId());
    const QByteArray bytes = readAll(path);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains(token.toUtf8()));
    // Comparing both sides in lower case also catches a token that was stored with the case of its
    // letters changed.
    EXPECT_FALSE(bytes.toLower().contains(token.toLower().toUtf8()));
    EXPECT_TRUE(bytes.contains(SessionFile::hashOf(token).toUtf8()));
    // Exactly one entry, with no token in it. The clock has not moved, so the expiry is newYear
    // plus one full lifetime.
    EXPECT_EQ(onDisk(), (QList<StoredSession>{{SessionFile::hashOf(token), DemoAccounts::demoId(),
                                               newYear + StoredSession::lifetime}}));
    // The hash is SHA-256 of the token's text, as `sha256sum` would print it.
    EXPECT_EQ(SessionFile::hashOf(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
}

TEST_F(SessionsOnDisk, theFileAndTheFolderItMakesAreTheOwnersOnly)
{
    start()->issueToken(DemoAccounts::demoId());
    EXPECT_EQ(modeOf(path), 0600u);
    // Checks the innermost folder only, kestrin-parlo, which is the one that holds the file.
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);

    // A file left readable by others is replaced by an owner-only one at the next write.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    // Makes sure that the looser mode took effect. Without this the 0600 check below could pass on
    // a file that had never been changed.
    ASSERT_EQ(modeOf(path), 0644u);
    // This new state reads the first session, adds its own and writes both, which is why two
    // entries are expected although the file was replaced.
    start()->issueToken(DemoAccounts::demoId());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(onDisk().size(), 2);
}

TEST_F(SessionsOnDisk, aSessionEndsAtItsExpiryAndLeavesTheFileAtTheNextWrite)
{
    const auto state = start();
    const QString token = state->issueToken(DemoAccounts::demoId());
    // One second before the end the session must still hold, both in the state that issued it and
    // in one that reads it from the file.
    now += StoredSession::lifetime - 1s;
    EXPECT_EQ(state->accountOf(token), DemoAccounts::demoId());
    EXPECT_EQ(start()->accountOf(token), DemoAccounts::demoId());

    // The clock now stands exactly at the expiry. The session is already over at that instant, not
    // one second later.
    now += 1s;
    const auto restarted = start();
    // The first state has the session from issuing it, the second could only have it from the
    // file; both must apply the expiry.
    for (ReferenceState *s : {state.get(), restarted.get()}) {
        EXPECT_FALSE(s->accountOf(token).has_value());
        EXPECT_EQ(s->me(token).status, 401);
        // The request is empty as well, but the answer is about signing in: the token is checked
        // before the missing content matters.
        EXPECT_EQ(s->generate(token, {}, {}).body.value(u"error"_s).toString(), u"sign_in_required"_s);
        EXPECT_EQ(s->logout(token).status, 401);
    }
    // Issuing through the state that has been running all along shows that it drops the expired
    // session itself when it writes, without needing a restart.
    const QString next = state->issueToken(DemoAccounts::demoId());
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(onDisk().first().tokenHash, SessionFile::hashOf(next));
}

TEST_F(SessionsOnDisk, anExpiryFurtherOutThanOneLifetimeIsBroughtBack)
{
    const QString far = SessionFile::hashOf(u"far"_s);
    // Written by hand instead of through SessionFile::encode, so the test also pins the names and
    // types of the fields in the stored format.
    const QByteArray file = QJsonDocument(QJsonObject{
        {u"version"_s, 1},
        {u"sessions"_s, QJsonArray{QJsonObject{{u"tokenSha256"_s, far},
                                               {u"account"_s, u"demo"_s},
                                               {u"expiresAt"_s, u"9999-12-31T23:59:59Z"_s}}}}}).toJson();
    ASSERT_TRUE(writeAll(path, file));
    const auto state = start();
    EXPECT_EQ(state->accountOf(u"far"_s), DemoAccounts::demoId());
    // Read at newYear, the year 9999 is cut to newYear plus one lifetime, and the clock is moved
    // exactly there. An expiry taken as written would still be good.
    now += StoredSession::lifetime;
    EXPECT_FALSE(state->accountOf(u"far"_s).has_value());
}

TEST_F(SessionsOnDisk, atTheLimitTheSessionThatEndsFirstGoes)
{
    // The third token exceeds the limit of two. The clock moves one second after each, so the
    // expiries differ and the first token is clearly the one that ends first.
    const auto state = start({.sessions = 2});
    QStringList tokens;
    for (int n = 0; n < 3; ++n) {
        tokens.append(state->issueToken(DemoAccounts::demoId()));
        now += 1s;
    }
    EXPECT_FALSE(state->accountOf(tokens[0]).has_value());
    EXPECT_EQ(onDisk().size(), 2);
    // Started with the same limit, so both remaining sessions fit and the first one must not come
    // back from the file.
    const auto after = start({.sessions = 2});
    EXPECT_FALSE(after->accountOf(tokens[0]).has_value());
    for (const QString &token : {tokens[1], tokens[2]})
        EXPECT_EQ(after->accountOf(token), DemoAccounts::demoId());
}

TEST_F(SessionsOnDisk, seededTokensLiveInMemoryOnlyAndForgettingSparesThem)
{
    const auto state = start();
    state->addToken(u"seed"_s, DemoAccounts::demoId());
    const QString issued = state->issueToken(DemoAccounts::demoId());
    // Checked after a session was issued, because that write is the one that could have carried
    // the seeded token along.
    EXPECT_FALSE(readAll(path).contains(SessionFile::hashOf(u"seed"_s).toUtf8()));
    EXPECT_FALSE(start()->accountOf(u"seed"_s).has_value());

    state->forgetSessions();
    // The seeded token survives in this state only; the check above has shown that a newly started
    // one does not know it.
    EXPECT_EQ(state->accountOf(u"seed"_s), DemoAccounts::demoId());
    EXPECT_FALSE(state->accountOf(issued).has_value());
    EXPECT_TRUE(onDisk().isEmpty());
    EXPECT_FALSE(start()->accountOf(issued).has_value());
}

// A state that is not told where to keep its sessions (every other unit test) keeps them in
// memory and never goes near the user's data folder.
TEST_F(SessionsOnDisk, withoutAPathNothingIsWritten)
{
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    // Points the user's data folder at the empty temporary one, so that a stray write would land
    // where the last check can see it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    ReferenceState state;
    state.addAccount(DemoAccounts::demo());
    const QString token = state.issueToken(DemoAccounts::demoId());
    EXPECT_EQ(state.accountOf(token), DemoAccounts::demoId());
    EXPECT_EQ(logout(state, token).status, 200);
    state.forgetSessions();
    qputenv("XDG_DATA_HOME", before);
    // Hidden entries count too; otherwise a file or folder whose name begins with a dot would go
    // unnoticed.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// Everything that can be wrong with the file: the sessions it damages are signed out, the
// service starts all the same and its next write leaves a good file.
TEST_F(SessionsOnDisk, aDamagedFileSignsOutAndTheNextWriteRepairsIt)
{
    const QString good = u"good-token"_s;
    const QString later = iso(newYear + 30 * 24h);
    // Takes plain JSON values, not strings, so that a row can put a number where text belongs.
    const auto entry = [&](const QJsonValue &hash, const QJsonValue &account, const QJsonValue &expires) {
        return QJsonObject{{u"tokenSha256"_s, hash}, {u"account"_s, account}, {u"expiresAt"_s, expires}};
    };
    const QJsonObject goodEntry = entry(SessionFile::hashOf(good), u"demo"_s, later);
    const auto withEntries = [&](const QJsonArray &entries) {
        return QJsonDocument(QJsonObject{{u"version"_s, 1}, {u"sessions"_s, entries}}).toJson();
    };
    // The good entry beside a bad one: only the bad one is ignored.
    const auto besideGood = [&](const QJsonValue &bad) { return withEntries({bad, goodEntry}); };
    // The inner lambda keeps its own copy of the content, since it runs in the loop below, long
    // after this parameter is gone.
    const auto bytes = [](QByteArray content) {
        return [content](const QString &file) { return writeAll(file, content); };
    };
    const QString hash = SessionFile::hashOf(u"other-token"_s);

    // Damage to the file as a whole costs the good session too, damage to one entry costs only
    // that entry. The row "too large" is valid JSON followed by largestFile spaces, so its size
    // alone is what rules it out.
    const struct {
        const char *name;
        // Returns false when the damage could not be set up, which stops the test before it can
        // judge a file that is not there.
        std::function<bool(const QString &)> prepare;
        bool goodSignedIn;
        bool repaired; // the next write leaves a good file at the path
    } cases[] = {
        {"a good file", bytes(withEntries({goodEntry})), true, true},
        {"no file", [](const QString &) { return true; }, false, true},
        {"an empty file", bytes({}), false, true},
        {"not JSON", bytes("{\"version\": 1, \"sessions\": ["), false, true},
        {"binary", bytes(QByteArray("\x00\xff\xfe{", 4)), false, true},
        {"a JSON array", bytes("[]"), false, true},
        {"no version", bytes(QJsonDocument(QJsonObject{{u"sessions"_s, QJsonArray{goodEntry}}}).toJson()), false, true},
        {"a later version",
         bytes(QJsonDocument(QJsonObject{{u"version"_s, 2}, {u"sessions"_s, QJsonArray{goodEntry}}}).toJson()), false,
         true},
        {"the version as text",
         bytes(QJsonDocument(QJsonObject{{u"version"_s, u"1"_s}, {u"sessions"_s, QJsonArray{goodEntry}}}).toJson()),
         false, true},
        {"sessions as an object",
         bytes(QJsonDocument(QJsonObject{{u"version"_s, 1}, {u"sessions"_s, goodEntry}}).toJson()), false, true},
        {"an entry that is no object", bytes(besideGood(u"entry"_s)), true, true},
        {"a hash of 63 digits", bytes(besideGood(entry(hash.left(63), u"demo"_s, later))), true, true},
        {"a hash of 65 digits", bytes(besideGood(entry(QString(hash + u'0'), u"demo"_s, later))), true, true},
        {"a hash in capitals", bytes(besideGood(entry(hash.toUpper(), u"demo"_s, later))), true, true},
        {"a hash with a non-hex digit", bytes(besideGood(entry(QString(hash.left(63) + u'g'), u"demo"_s, later))), true,
         true},
        {"the token instead of its hash", bytes(besideGood(entry(u"other-token"_s, u"demo"_s, later))), true, true},
        {"a hash as a number", bytes(besideGood(entry(12345, u"demo"_s, later))), true, true},
        {"an unknown account", bytes(besideGood(entry(hash, u"nobody"_s, later))), true, true},
        {"an account as a number", bytes(besideGood(entry(hash, 7, later))), true, true},
        {"no expiry", bytes(besideGood(QJsonObject{{u"tokenSha256"_s, hash}, {u"account"_s, u"demo"_s}})), true, true},
        {"an expiry as a number", bytes(besideGood(entry(hash, u"demo"_s, 1767225600 + 3600))), true, true},
        {"an expiry that is no date", bytes(besideGood(entry(hash, u"demo"_s, u"next spring"_s))), true, true},
        {"an expiry in local time", bytes(besideGood(entry(hash, u"demo"_s, later.chopped(1)))), true, true},
        {"an expired session", bytes(withEntries({entry(SessionFile::hashOf(good), u"demo"_s, iso(newYear))})), false,
         true},
        {"too large",
         bytes(withEntries({goodEntry}) + QByteArray(SessionFile::largestFile, ' ')), false, true},
        {"a folder", [](const QString &file) { return QDir().mkpath(file); }, false, false},
        {"a named pipe",
         [](const QString &file) {
             // mkfifo makes no parent folders. Opening a pipe for reading normally waits for a
             // writer, and there is none here, so a service that simply opened it would hang.
             QDir().mkpath(QFileInfo(file).absolutePath());
             return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
         },
         false, true},
        {"its folder is a file", [](const QString &file) { return writeAll(QFileInfo(file).absolutePath(), "x"); },
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no file, pipe or folder is left over from the case
        // before.
        QTemporaryDir scratch;
        // start() and onDisk() take the path from the fixture at each call, so changing it here
        // moves both to this case's file.
        path = scratch.filePath(u"kestrin-parlo/parlo-service-sessions.json"_s);
        ASSERT_TRUE(c.prepare(path));

        const auto state = start();
        EXPECT_EQ(state->accountOf(good).has_value(), c.goodSignedIn);
        EXPECT_FALSE(state->accountOf(u"other-token"_s).has_value());

        // Signing in still works, whatever the file was.
        const QString fresh = state->issueToken(DemoAccounts::otherId());
        EXPECT_EQ(state->accountOf(fresh), DemoAccounts::otherId());
        // The new session is found after a restart only if it could be written. The rows with a
        // folder in the file's place, or a file in the folder's place, keep it in memory only.
        const auto after = start();
        EXPECT_EQ(after->accountOf(fresh).has_value(), c.repaired);
        // The good session must have been read at the start and also written out again beside the
        // fresh one.
        EXPECT_EQ(after->accountOf(good).has_value(), c.goodSignedIn && c.repaired);
        if (c.repaired) {
            // Two entries are the good session and the fresh one; one entry is the fresh one
            // alone. The damaged entry is not carried over.
            EXPECT_EQ(onDisk().size(), c.goodSignedIn ? 2 : 1);
            EXPECT_EQ(modeOf(path), 0600u);
        }
    }
}

TEST_F(SessionsOnDisk, anUnreadableFileSignsOut)
{
    ASSERT_TRUE(writeAll(path, SessionFile::encode({{SessionFile::hashOf(u"t"_s), u"demo"_s, newYear + 24h}})));
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    // A privileged user such as root can open the file in spite of its empty mode, and then there
    // is nothing unreadable to test.
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads files whatever their mode says";
    EXPECT_FALSE(start()->accountOf(u"t"_s).has_value());
}

// QSaveFile names its temporary file after the file plus seven characters; with a name of 250
// characters that name is too long, so a write fails where a direct one would have succeeded.
class SessionsThatCannotBeWritten : public SessionsOnDisk {
protected:
    void SetUp() override
    {
        // File systems commonly allow 255 bytes in a name: 250 fits, but 250 + 7 = 257 does not.
        path = dir.filePath(QString(250, u's'));
        ASSERT_TRUE(writeAll(path, SessionFile::encode({{SessionFile::hashOf(u"t"_s), u"demo"_s, newYear + 24h}})));
        original = readAll(path);
    }
    // The file's bytes before the service touches it, for comparing after a failed write.
    QByteArray original;
};

TEST_F(SessionsThatCannotBeWritten, aFailedWriteLeavesTheOldFileWhole)
{
    // The write reports its failure to the caller, and the old content is not cut short by the
    // attempt.
    EXPECT_FALSE(SessionFile(path).write({}));
    EXPECT_EQ(readAll(path), original);

    // A session that cannot be written still signs in until the service ends.
    const auto state = start();
    const QString token = state->issueToken(DemoAccounts::demoId());
    EXPECT_EQ(state->accountOf(token), DemoAccounts::demoId());
    EXPECT_EQ(readAll(path), original);
    // The older session is still on disk and signs in after a restart; the new one was never added
    // to the file.
    EXPECT_EQ(start()->accountOf(u"t"_s), DemoAccounts::demoId());
}

TEST_F(SessionsThatCannotBeWritten, aRevocationThatCannotBeWrittenRemovesTheFile)
{
    const auto state = start();
    ASSERT_EQ(state->accountOf(u"t"_s), DemoAccounts::demoId());
    // The shorter list cannot be written, and the old file still names this session. Removing the
    // file is what keeps the session from coming back at the next start; other sessions stored
    // there would go with it.
    EXPECT_EQ(logout(*state, u"t"_s).status, 200);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(start()->accountOf(u"t"_s).has_value());
}

TEST(SessionFilePath, followsTheBaseDirectoryRules)
{
    // Only an absolute XDG_DATA_HOME is used. An empty or relative one falls back to .local/share
    // under the home folder.
    const struct {
        QString xdgDataHome;
        QString path;
    } cases[] = {
        {u"/srv/data"_s, u"/srv/data/kestrin-parlo/parlo-service-sessions.json"_s},
        {{}, u"/home/ada/.local/share/kestrin-parlo/parlo-service-sessions.json"_s},
        {u"relative/data"_s, u"/home/ada/.local/share/kestrin-parlo/parlo-service-sessions.json"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SessionFile::defaultPath(c.xdgDataHome, u"/home/ada"_s), c.path) << c.xdgDataHome.toStdString();
}

} // namespace

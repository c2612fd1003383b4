/*
 * Exercises PreferencesStore on real files in a temporary folder: reading, repairing, setting
 * aside and saving. The fixture reads and writes raw bytes beside the store, so a test can compare
 * what is on disk with what the store reports. load gives default values for both an absent and an
 * unusable file, and read().found tells the two apart. save and setAside are checked for the files
 * they leave, their modes, and what survives when a step fails.
 */
#include "PreferencesStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Gives 0 when the path cannot be examined, so an absent file fails the comparison with any
// expected mode.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type but keeps the setuid, setgid and sticky bits, so an unexpected special
    // bit fails the comparison as well.
    return info.st_mode & 07777;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty folder of its own.
class PreferencesStoreTest : public ::testing::Test {
protected:
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString file() const { return path(u"Kestrin Parlo/preferences.json"_s); }

    void write(const QByteArray &bytes) const
    {
        // Creates the folder with the process's ordinary modes. A test of the folder mode that the
        // store sets must not call this first.
        QDir().mkpath(path(u"Kestrin Parlo"_s));
        QFile f(file());
        // ASSERT leaves only this helper, not the calling test; the test is marked as failed but
        // runs on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read() const
    {
        QFile f(file());
        // An absent file and an empty one both give an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject readObject() const { return QJsonDocument::fromJson(read()).object(); }

    QTemporaryDir m_dir;
};

TEST_F(PreferencesStoreTest, MissingFileLoadsDefaultsAndCreatesNothing)
{
    const PreferencesStore store(file());
    EXPECT_EQ(store.load(), Preferences());
    EXPECT_EQ(store.read().found, PreferencesStore::Found::nothing);
    EXPECT_FALSE(QFileInfo::exists(path(u"Kestrin Parlo"_s)));
}

TEST_F(PreferencesStoreTest, OnlyAMissingFileIsAFreshStart)
{
    // One store serves the whole test while the file changes under it, so each read has to look at
    // the disk again.
    const PreferencesStore store(file());
    write(R"({"locale":"uk"})");
    EXPECT_EQ(store.read().found, PreferencesStore::Found::settings);
    EXPECT_EQ(store.read().prefs.locale, u"uk"_s);

    // Something that cannot be read at all is not a fresh start either.
    QFile::remove(file());
    // A folder at the file's path exists but cannot be read as a file. It has to count as
    // unusable, or the caller would take it for a first start.
    QDir().mkpath(file());
    EXPECT_EQ(store.read().found, PreferencesStore::Found::unusable);
    EXPECT_EQ(store.read().prefs, Preferences());
}

TEST_F(PreferencesStoreTest, SetAsideKeepsTheFileAndEveryEarlierOne)
{
    const PreferencesStore store(file());
    // The time is passed in, which makes the name predictable; using the same second twice forces
    // a name collision.
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 33, 54));
    write("first damaged");
    // The result has two layers: the outer one is empty on an error, the inner one when there was
    // no file to move. Hence the two asserts before the name is read.
    const auto first = store.setAside(now);
    ASSERT_TRUE(first);
    ASSERT_TRUE(*first);
    EXPECT_EQ(**first, path(u"Kestrin Parlo/preferences-unreadable-2026-12-16-103354.json"_s));
    EXPECT_FALSE(QFileInfo::exists(file()));

    write("second damaged");
    const auto second = store.setAside(now);
    ASSERT_TRUE(second && *second);
    // The second file gets "-2" instead of replacing the first, whose content is checked below.
    EXPECT_EQ(**second, path(u"Kestrin Parlo/preferences-unreadable-2026-12-16-103354-2.json"_s));

    QFile kept(**first);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("first damaged"));
    QFile keptToo(**second);
    ASSERT_TRUE(keptToo.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptToo.readAll(), QByteArray("second damaged"));

    // Gone in the meantime: nothing to keep, and no error.
    const auto nothing = store.setAside(now);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

TEST_F(PreferencesStoreTest, DamagedFilesLoadDefaultsAndStayOnDisk)
{
    // 100000 objects opened and none closed, 800000 bytes in all. The parser has to give up at its
    // nesting limit rather than exhaust the stack.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += R"({"menu":)";
    // One bad field spoils the whole record: the wrong type, a number out of range, a menu without
    // its rotation, an action name that is not known. An empty file is unusable too, unlike an
    // absent one.
    const QByteArray cases[] = {
        "",
        "not json at all",
        "[1,2,3]",
        "{\"locale\":\"\xff\xfe\"}",                               // invalid UTF-8
        R"({"consent":"yes"})",
        R"({"snippetCount":1e400})",
        R"({"snippetCount":123456789012345678901234567890})",
        R"({"menu":{"style":"original","accent":"mint","scale":100,"position":"cursor",
                    "order":[],"hidden":[],"layoutPair":["en","uk"]}})", // no rotation
        R"({"menu":{"style":"original","accent":"mint","scale":100,"rotation":0,"position":"cursor",
                    "order":["reply","share"],"hidden":[],"layoutPair":["en","uk"]}})",
        deep,
        "{\"locale\":\"en\"",
    };
    const PreferencesStore store(file());
    for (const QByteArray &bytes : cases) {
        write(bytes);
        // Cut to 80 bytes because the deeply nested case would flood the output.
        EXPECT_EQ(store.load(), Preferences()) << bytes.left(80).toStdString();
        EXPECT_EQ(store.read().found, PreferencesStore::Found::unusable) << bytes.left(80).toStdString();
        // The damaged bytes have to survive reading so that setAside can still keep them.
        EXPECT_EQ(read(), bytes) << "load must not touch the file";
    }
}

TEST_F(PreferencesStoreTest, LoadRepairsWhatItReads)
{
    QJsonArray thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(QJsonObject{{u"label"_s, u"s%1"_s.arg(i)}, {u"text"_s, u"t"_s}});
    // Every value has the right type, so the record is accepted and only what is out of range
    // changes: the unknown locale falls back to "en", 30 snippets are cut to 24 and a scale of 200
    // comes down to 140.
    const QJsonObject stored{
        {u"locale"_s, u"de"_s},
        {u"translationTarget"_s, u"Polski"_s},
        {u"snippets"_s, thirty},
        {u"snippetCount"_s, 2},
        {u"menu"_s, QJsonObject{{u"style"_s, u"dark"_s}, {u"accent"_s, u"mint"_s}, {u"scale"_s, 200},
                                 {u"rotation"_s, 0}, {u"position"_s, u"cursor"_s}, {u"order"_s, QJsonArray()},
                                 {u"hidden"_s, QJsonArray()}, {u"layoutPair"_s, QJsonArray{u"en"_s, u"uk"_s}}}},
    };
    write(QJsonDocument(stored).toJson());
    const Preferences prefs = PreferencesStore(file()).load();
    EXPECT_EQ(prefs.locale, u"en"_s);
    EXPECT_EQ(prefs.translationTarget, u"Polski"_s);
    EXPECT_EQ(prefs.snippets.size(), 24);
    EXPECT_EQ(prefs.snippetCount, 24); // every slot is used
    EXPECT_EQ(prefs.menu.scale, 140);
    EXPECT_EQ(prefs.menu.style, u"dark"_s);

    // The four locales that are kept as stored.
    for (const char *locale : {"en", "es", "uk", "ru"}) {
        write(QByteArray(R"({"locale":")") + locale + R"("})");
        EXPECT_EQ(PreferencesStore(file()).load().locale, QString::fromUtf8(locale));
    }
    write(R"({"snippetCount":2})");
    // 2 is below the minimum of three visible slots.
    EXPECT_EQ(PreferencesStore(file()).load().snippetCount, 3);
}

TEST_F(PreferencesStoreTest, SaveWritesANormalisedCopyWithOwnerOnlyModes)
{
    const PreferencesStore store(file());
    Preferences prefs;
    prefs.locale = u"xx"_s;
    prefs.snippetCount = 50;
    prefs.menu.scale = 1000;
    prefs.snippets = {Snippet{u"  greeting  "_s, u"Hello!"_s}};
    // save returns an optional error, so false means success.
    ASSERT_FALSE(store.save(prefs));

    EXPECT_EQ(prefs.snippetCount, 50) << "the caller's record is not changed";
    EXPECT_EQ(prefs.snippets.size(), 1);
    const QJsonObject json = readObject();
    // Ten keys are written whether or not they differ from the defaults.
    EXPECT_EQ(json.size(), 10);
    EXPECT_EQ(json.value(u"snippetCount"_s).toInteger(), 24);
    EXPECT_EQ(json.value(u"snippets"_s).toArray().size(), 24);
    EXPECT_EQ(json.value(u"locale"_s).toString(), u"xx"_s) << "locale is written as held";
    EXPECT_EQ(json.value(u"menu"_s).toObject().value(u"scale"_s).toDouble(), 140);
    EXPECT_FALSE(read().contains('\n')) << "compact";

    EXPECT_EQ(modeOf(path(u"Kestrin Parlo"_s)), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);

    Preferences loaded = store.load();
    EXPECT_EQ(loaded.snippets[0].label, u"greeting"_s);
    // The unknown locale went to disk unchanged; the repair to "en" comes with loading.
    EXPECT_EQ(loaded.locale, u"en"_s);
}

TEST_F(PreferencesStoreTest, SaveCreatesIntermediateFoldersAndKeepsExistingModes)
{
    // None of the three folders exists yet. The outermost and the innermost are checked, so
    // restricting only the last one would fail.
    const QString nested = path(u"a/b/Kestrin Parlo/preferences.json"_s);
    ASSERT_FALSE(PreferencesStore(nested).save(Preferences()));
    EXPECT_EQ(modeOf(path(u"a"_s)), 0700u);
    EXPECT_EQ(modeOf(path(u"a/b/Kestrin Parlo"_s)), 0700u);

    // Only folders that save creates get the restricted mode. The chmod that follows sets 0755
    // explicitly, since the umask could have given something else.
    QDir().mkpath(path(u"open"_s));
    ::chmod(QFile::encodeName(path(u"open"_s)).constData(), 0755);
    ASSERT_FALSE(PreferencesStore(path(u"open/preferences.json"_s)).save(Preferences()));
    EXPECT_EQ(modeOf(path(u"open"_s)), 0755u);
}

TEST_F(PreferencesStoreTest, SaveReplacesAtomicallyAndRestoresOwnerOnlyMode)
{
    // The old file is readable by others; the saved one must not inherit that mode.
    write(R"({"locale":"ru"})");
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    Preferences prefs;
    prefs.locale = u"uk"_s;
    ASSERT_FALSE(PreferencesStore(file()).save(prefs));
    EXPECT_EQ(readObject().value(u"locale"_s).toString(), u"uk"_s);
    EXPECT_EQ(modeOf(file()), 0600u);
    // Hidden files are listed too, since a temporary file may start with a dot.
    EXPECT_EQ(QDir(path(u"Kestrin Parlo"_s)).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left behind";
}

TEST_F(PreferencesStoreTest, SaveClearsTheTemporaryFilesOfKilledSavesOnly)
{
    // What a save killed before its rename leaves, and names that merely look alike.
    const struct {
        QString name;
        // In these rows only the preferences file's own name, ".tmp-" and exactly six letters or
        // digits are cleared. Five or seven characters, another base name or a further suffix
        // leave the file alone, as it may belong to someone else.
        bool removed;
    } cases[] = {
        {u"preferences.json.tmp-a1B2c3"_s, true},
        {u"preferences.json.tmp-ZZZZZZ"_s, true},
        {u"preferences.json.backup"_s, false},
        {u"preferences.json.tmp-a1B2c"_s, false},
        {u"preferences.json.tmp-a1B2c3d"_s, false},
        {u"other.json.tmp-a1B2c3"_s, false},
        {u"preferences.json.tmp-a1B2c3.old"_s, false},
    };
    for (const auto &c : cases) {
        QDir().mkpath(path(u"Kestrin Parlo"_s));
        QFile f(path(u"Kestrin Parlo/"_s + c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Half a record, as an interrupted write could leave it.
        f.write("{\"locale\":");
    }
    ASSERT_FALSE(PreferencesStore(file()).save(Preferences()));
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(path(u"Kestrin Parlo/"_s + c.name)), !c.removed) << c.name.toStdString();
    EXPECT_EQ(PreferencesStore(file()).read().found, PreferencesStore::Found::settings);
}

TEST_F(PreferencesStoreTest, FolderThatCannotBeCreatedReportsAndLeavesNoFile)
{
    // A regular file where a folder is needed makes the creation fail for root too, which a
    // permission bit would not.
    QFile blocker(path(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = path(u"blocker/Kestrin Parlo/preferences.json"_s);
    const auto error = PreferencesStore(target).save(Preferences());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->step, StoreError::Step::createFolder);
    EXPECT_TRUE(error->description().contains(path(u"blocker"_s)));
    EXPECT_FALSE(error->description().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(PreferencesStoreTest, RefusedWriteKeepsTheOldFile)
{
    // A folder standing where the file should be: the replacement cannot happen.
    QDir().mkpath(path(u"Kestrin Parlo/preferences.json/inside"_s));
    // A file cannot be renamed over a folder, so the save fails at its last step; the checks below
    // show that the folder survives and no temporary file remains.
    const auto error = PreferencesStore(file()).save(Preferences());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->step, StoreError::Step::write);
    EXPECT_TRUE(QFileInfo(path(u"Kestrin Parlo/preferences.json/inside"_s)).isDir());
    EXPECT_EQ(QDir(path(u"Kestrin Parlo"_s)).entryList(QDir::Files | QDir::Hidden).size(), 0);

    // Ends the test here for root; the checks above have already run.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    // rmpath also removes parents that have become empty; write() makes the folder again.
    QDir().rmpath(path(u"Kestrin Parlo/preferences.json/inside"_s));
    write(R"({"locale":"ru"})");
    ::chmod(QFile::encodeName(path(u"Kestrin Parlo"_s)).constData(), 0500);
    // Mode 0500 forbids new entries in the folder, so no replacement can be put there. The mode is
    // restored straight afterwards, or the temporary folder could not be cleaned up.
    EXPECT_TRUE(PreferencesStore(file()).save(Preferences()));
    ::chmod(QFile::encodeName(path(u"Kestrin Parlo"_s)).constData(), 0700);
    EXPECT_EQ(read(), QByteArray(R"({"locale":"ru"})"));
}

TEST_F(PreferencesStoreTest, DefaultLocationFollowsXdgConfigHome)
{
    // The variable belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(u"cfg"_s)));
    EXPECT_EQ(PreferencesStore().url(), path(u"cfg/Kestrin Parlo/preferences.json"_s));
    // The XDG base directory rules allow only absolute paths, so a relative one is ignored like an
    // unset variable.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(PreferencesStore().url(), QDir::homePath() + u"/.config/Kestrin Parlo/preferences.json"_s);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PreferencesStore().url(), QDir::homePath() + u"/.config/Kestrin Parlo/preferences.json"_s);
    // A null array means that the variable was not set at all, a state the qunsetenv above has
    // already restored.
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace

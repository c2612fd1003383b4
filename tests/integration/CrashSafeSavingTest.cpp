// Preferences saving survives being killed at any moment: a helper process saves versions
// in a loop and is killed with SIGKILL at random moments; after every kill the file must
// hold exactly one saved version, and the next save must leave nothing else behind.

#include "PreferencesStore.h"
#include "SavedVersions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

constexpr int rounds = 40;
// Only a guard against a helper that stopped working; no result depends on it.
constexpr int progressLimitMs = 60000;

std::uint32_t seedForThisRun()
{
    const QByteArray given = qgetenv("PARLO_KILL_SEED");
    bool ok = false;
    const std::uint32_t seed = given.toUInt(&ok);
    return ok ? seed : std::random_device()();
}

// The numbers of the "saved N" lines in out.
QList<qint64> savedVersions(const QByteArray &out)
{
    QList<qint64> versions;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("saved "))
            versions.append(line.mid(6).toLongLong());
    }
    return versions;
}

class CrashSafeSaving : public ::testing::Test {
protected:
    QString folder() const { return m_dir.filePath(u"Kestrin Parlo"_s); }
    QString file() const { return folder() + u"/preferences.json"_s; }
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

TEST_F(CrashSafeSaving, AKilledSaveLeavesOneWholeVersion)
{
    const std::uint32_t seed = seedForThisRun();
    std::cout << "seed " << seed << " (PARLO_KILL_SEED=" << seed << " repeats this run)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    const PreferencesStore store(file());
    // How long one save takes here sets the window the kills fall into.
    QElapsedTimer clock;
    clock.start();
    ASSERT_FALSE(store.save(SavedVersions::make(1)));
    const auto saveTime = std::chrono::microseconds(std::max<qint64>(clock.nsecsElapsed() / 1000, 200));
    std::optional<qint64> lastCompleted = 1;
    qint64 next = 2;
    int interrupted = 0;
    int inFlightWon = 0;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        QProcess saver;
        saver.setProgram(QStringLiteral(PARLO_PREFERENCES_SAVER_PATH));
        saver.setArguments({file(), QString::number(next)});
        saver.setProcessChannelMode(QProcess::SeparateChannels);
        saver.start();
        ASSERT_TRUE(saver.waitForStarted()) << saver.errorString().toStdString();

        // Kill after a random number of finished saves (none at all is a case too), at a
        // random point of the save that follows.
        const int wanted = std::uniform_int_distribution<int>(0, 3)(random);
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<qint64>(0, 2 * saveTime.count())(random));
        QByteArray out;
        QElapsedTimer progress;
        progress.start();
        while (savedVersions(out).size() < wanted) {
            ASSERT_LT(progress.elapsed(), progressLimitMs) << "the saver stopped: "
                                                           << saver.readAllStandardError().toStdString();
            saver.waitForReadyRead(100);
            out += saver.readAllStandardOutput();
        }
        std::this_thread::sleep_for(delay);
        saver.kill();
        ASSERT_TRUE(saver.waitForFinished());
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit) << "the saver ended by itself: "
                                                           << saver.readAllStandardError().toStdString();
        out += saver.readAllStandardOutput();

        const QList<qint64> saved = savedVersions(out);
        for (qsizetype i = 0; i < saved.size(); ++i)
            ASSERT_EQ(saved[i], next + i) << "the saver reports its versions in order";
        if (!saved.isEmpty())
            lastCompleted = saved.last();
        const qint64 inFlight = saved.isEmpty() ? next : saved.last() + 1;

        const PreferencesStore::Loaded loaded = store.read();
        ASSERT_EQ(loaded.found, PreferencesStore::Found::settings)
            << "a save had finished, so the file must load";
        const std::optional<qint64> version = SavedVersions::versionOf(loaded.prefs);
        ASSERT_TRUE(version) << "the file is not one saved version but holds \""
                             << loaded.prefs.translationTarget.toStdString() << "\"";
        EXPECT_TRUE(*version == *lastCompleted || *version == inFlight)
            << "found version " << *version << ", last finished " << *lastCompleted << ", in flight "
            << inFlight;
        if (*version == inFlight)
            ++inFlightWon;
        if (entries().size() > 1)
            ++interrupted;

        // The next save finds whatever the killed one left and leaves only the file.
        next = inFlight + 1;
        ASSERT_FALSE(store.save(SavedVersions::make(next)));
        ASSERT_EQ(entries().join(u", "_s).toStdString(), "preferences.json");
        EXPECT_EQ(SavedVersions::versionOf(store.load()), next);
        lastCompleted = next;
        ++next;
    }
    std::cout << rounds << " kills: " << interrupted << " left a save's temporary file behind, " << inFlightWon
              << " found the save in flight already in place" << std::endl;
}

} // namespace

/*
 * Exercises the life of a global shortcut against a fake grabber that logs its calls, holds
 * combinations and refuses those marked as taken. Registering returns nothing on success and a
 * message for the user on refusal, and the tests compare that answer with the grabber's log and
 * with the shortcut the manager calls current. Suspending and resuming let go of the grab and
 * claim it again, while a loss reported by the grabber makes the shortcut inactive. Presses travel
 * the other way, from the grabber through the event loop to the owner's callback.
 */
#include "FakeKeyGrabber.h"
#include "HotKeyManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <initializer_list>
#include <set>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

using FakeGrabber = FakeKeyGrabber;

// Gives each test a new manager and a fake with an empty log, so the expected call lists start
// from nothing.
struct HotKeyManagerTest : ::testing::Test {
    HotKeyManagerTest()
    {
        auto owned = std::make_unique<FakeGrabber>();
        // The pointer has to be taken before the move, which leaves owned empty. The manager owns
        // the fake from then on, so grabber may be used only while manager lives.
        grabber = owned.get();
        manager = std::make_unique<HotKeyManager>(std::move(owned));
    }
    FakeGrabber *grabber;
    std::unique_ptr<HotKeyManager> manager;
};

// The fields are key code, modifier bits and name. 2048 is the Option (Alt) bit and 4096 the
// Control bit, so 6144 is both; the grabber's log writes them as "49/2048" and "40/6144".
const Shortcut optionSpace{49, 2048, u"Space"_s};
const Shortcut controlOptionK{40, 6144, u"K"_s};

TEST_F(HotKeyManagerTest, RegisteringTheCurrentShortcutTouchesNothing)
{
    EXPECT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    EXPECT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    // One entry for two registrations: the second finds the shortcut current and held, and answers
    // success without asking the grabber.
    EXPECT_EQ(grabber->calls, QStringList{u"grab 49/2048"_s});
    EXPECT_EQ(manager->current(), optionSpace);
}

TEST_F(HotKeyManagerTest, GrabsTheNewShortcutBeforeReleasingTheOld)
{
    manager->registerShortcut(optionSpace);
    EXPECT_EQ(manager->registerShortcut(controlOptionK), std::nullopt);
    // The order matters: were the old grab released first, a refusal of the new one would leave
    // the user with no shortcut.
    EXPECT_EQ(grabber->calls, (QStringList{u"grab 49/2048"_s, u"grab 40/6144"_s, u"release 49/2048"_s}));
    EXPECT_EQ(manager->current(), controlOptionK);
}

TEST_F(HotKeyManagerTest, ARefusedShortcutKeepsTheOldOne)
{
    manager->registerShortcut(optionSpace);
    grabber->taken.insert({40, 6144});
    EXPECT_EQ(manager->registerShortcut(controlOptionK),
              u"Ctrl+Alt+K is already used or unavailable. Choose another shortcut."_s);
    // The attempt on 40/6144 is logged, but no release follows it, so 49/2048 was held throughout
    // and needs no second grab.
    EXPECT_EQ(grabber->calls, (QStringList{u"grab 49/2048"_s, u"grab 40/6144"_s}));
    EXPECT_EQ(manager->current(), optionSpace);
}

TEST_F(HotKeyManagerTest, ANewNameForTheSameKeysKeepsTheGrab)
{
    manager->registerShortcut(optionSpace);
    const Shortcut renamed{49, 2048, u"Key 49"_s};
    EXPECT_EQ(manager->registerShortcut(renamed), std::nullopt);
    // Key code and modifiers decide whether a grab is needed. Both are the same here, so just the
    // current shortcut is replaced, along with its name.
    EXPECT_EQ(grabber->calls, QStringList{u"grab 49/2048"_s});
    EXPECT_EQ(manager->current(), renamed);
}

// A plain key (from a hand-edited preferences file) would stop it working in every
// application: Space would no longer type spaces.
TEST_F(HotKeyManagerTest, RefusesAKeyWithoutControlOptionOrCommand)
{
    // Each shortcut is paired with the name its message must show. That name is built from the
    // codes, not from the stored text: 96 reads F5 although the shortcut says "Key 96", and 512
    // adds Shift, which is not enough to make a shortcut acceptable.
    const std::pair<Shortcut, QString> rows[] = {
        {{49, 0, u"Space"_s}, u"Space"_s},
        {{49, 512, u"Space"_s}, u"Shift+Space"_s},
        {{96, 0, u"Key 96"_s}, u"F5"_s},
        {{0, 0x1, u"A"_s}, u"A"_s}, // bits that no modifier stands for
    };
    // Registered first so that the refusals below have a working shortcut they could wrongly
    // replace.
    ASSERT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    for (const auto &[bare, named] : rows) {
        EXPECT_EQ(manager->registerShortcut(bare), named + u" is already used or unavailable. Choose another shortcut."_s)
            << bare.modifiers;
    }
    // The log still has its single entry, so bare keys are turned down before the grabber is
    // asked.
    EXPECT_EQ(grabber->calls, QStringList{u"grab 49/2048"_s});
    EXPECT_EQ(manager->current(), optionSpace);
}

// While the shortcut is recorded its grab is let go, so that its keys reach the
// recorder; at the end the shortcut that is current then is grabbed, once.
TEST_F(HotKeyManagerTest, ResumingClaimsWhatIsCurrentAfterTheSuspension)
{
    using Answers = std::vector<bool>; // accepted or refused, per registration
    struct Row {
        const char *name;
        // Runs between suspend() and resume() and returns one answer per registration it made.
        std::function<Answers(HotKeyManager &, FakeGrabber &)> whileSuspended;
        Answers answers;
        QStringList afterSuspending; // calls after grab 49/2048, release 49/2048
        Shortcut current;
    };
    const Shortcut renamed{49, 2048, u"Key 49"_s};
    // registerShortcut returns a message on refusal and nullopt on success, so negating the result
    // gives true for accepted.
    const auto registerAll = [](HotKeyManager &m, std::initializer_list<Shortcut> shortcuts) {
        Answers answers;
        for (const Shortcut &s : shortcuts)
            answers.push_back(!m.registerShortcut(s));
        return answers;
    };
    // A new shortcut is grabbed without a release, because suspending has already let the old one
    // go, and resuming then adds no call. After that grab a further change is an ordinary swap:
    // going back to the old shortcut logs grab 49/2048, then release 40/6144. A refused shortcut
    // leaves the old one current, so resuming claims 49/2048. A second suspend has nothing left to
    // release.
    const Row rows[] = {
        {"nothing recorded", [](HotKeyManager &, FakeGrabber &) { return Answers{}; }, {}, {u"grab 49/2048"_s},
         optionSpace},
        {"the current shortcut again", [&](HotKeyManager &m, FakeGrabber &) { return registerAll(m, {optionSpace}); },
         {true}, {u"grab 49/2048"_s}, optionSpace},
        {"the current keys with another name",
         [&](HotKeyManager &m, FakeGrabber &) { return registerAll(m, {renamed}); }, {true}, {u"grab 49/2048"_s},
         renamed},
        {"a new shortcut", [&](HotKeyManager &m, FakeGrabber &) { return registerAll(m, {controlOptionK}); },
         {true}, {u"grab 40/6144"_s}, controlOptionK},
        {"a refused shortcut",
         [&](HotKeyManager &m, FakeGrabber &g) {
             g.taken.insert({40, 6144});
             return registerAll(m, {controlOptionK});
         },
         {false}, {u"grab 40/6144"_s, u"grab 49/2048"_s}, optionSpace},
        {"a new one, then the old one back",
         [&](HotKeyManager &m, FakeGrabber &) { return registerAll(m, {controlOptionK, optionSpace}); },
         {true, true}, {u"grab 40/6144"_s, u"grab 49/2048"_s, u"release 40/6144"_s}, optionSpace},
        {"a bare key", [&](HotKeyManager &m, FakeGrabber &) { return registerAll(m, {{49, 0, u"Space"_s}}); },
         {false}, {u"grab 49/2048"_s}, optionSpace},
        {"suspended twice",
         [](HotKeyManager &m, FakeGrabber &) {
             m.suspend();
             return Answers{};
         },
         {}, {u"grab 49/2048"_s}, optionSpace},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Rows use their own manager instead of the fixture's, so that neither the log nor the
        // taken combinations carry over from the row before.
        auto owned = std::make_unique<FakeGrabber>();
        FakeGrabber &fake = *owned;
        HotKeyManager m(std::move(owned));
        ASSERT_EQ(m.registerShortcut(optionSpace), std::nullopt);
        m.suspend();
        EXPECT_TRUE(fake.held.empty());
        EXPECT_EQ(row.whileSuspended(m, fake), row.answers);
        EXPECT_EQ(m.resume(), std::nullopt);
        // The expected log has no room for another grab, so a second resume must do nothing.
        EXPECT_EQ(m.resume(), std::nullopt); // once only
        EXPECT_EQ(fake.calls, QStringList({u"grab 49/2048"_s, u"release 49/2048"_s}) + row.afterSuspending);
        EXPECT_EQ(m.current(), row.current);
        // Compares the whole set, so a grab left over from an earlier shortcut would fail the row
        // too.
        EXPECT_EQ(fake.held, (std::set<FakeGrabber::Combination>{{row.current.keyCode, row.current.modifiers}}));
    }
}

TEST_F(HotKeyManagerTest, AShortcutTakenWhileSuspendedIsReportedAndTriedAgain)
{
    manager->registerShortcut(optionSpace);
    manager->suspend();
    // Marked as taken after the suspension, so the first grab succeeds and the one made by
    // resume() fails.
    grabber->taken.insert({49, 2048});
    EXPECT_EQ(manager->resume(), u"Alt+Space is already used or unavailable. Choose another shortcut."_s);
    // A failed resume keeps the shortcut current although nothing is held: being current and being
    // grabbed are separate states.
    EXPECT_EQ(manager->current(), optionSpace);
    EXPECT_TRUE(grabber->held.empty());

    grabber->taken.clear();
    // The shortcut equals the current one, yet it must not be skipped as in the first test,
    // because its grab is missing.
    EXPECT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    EXPECT_EQ(grabber->held, (std::set<FakeGrabber::Combination>{{49, 2048}}));
}

// What the settings page, the tray menu and the ring say follows whether the shortcut works,
// and each change is announced once.
TEST_F(HotKeyManagerTest, TellsWhetherTheShortcutWorks)
{
    struct Row {
        const char *name;
        std::function<void(HotKeyManager &, FakeGrabber &)> steps;
        bool active;
        // Number of activeChanged signals from the creation of the manager to the end of the
        // steps.
        int announcements;
    };
    // Only changes of the active state count. Taken while recorded gives 2: registering makes it
    // active, suspending leaves it active, and the failed resume makes it inactive. Lost and
    // claimed again gives 3. A refusal at the start gives 0, as the state was inactive already.
    const Row rows[] = {
        {"nothing registered", [](HotKeyManager &, FakeGrabber &) {}, false, 0},
        {"registered", [](HotKeyManager &m, FakeGrabber &) { m.registerShortcut(optionSpace); }, true, 1},
        {"refused at start",
         [](HotKeyManager &m, FakeGrabber &g) {
             g.taken.insert({49, 2048});
             m.registerShortcut(optionSpace);
         },
         false, 0},
        {"refused, then free again and tried once more",
         [](HotKeyManager &m, FakeGrabber &g) {
             g.taken.insert({49, 2048});
             m.registerShortcut(optionSpace);
             g.taken.clear();
             m.registerShortcut(optionSpace);
         },
         true, 1},
        {"let go while recorded",
         [](HotKeyManager &m, FakeGrabber &) {
             m.registerShortcut(optionSpace);
             m.suspend();
         },
         true, 1},
        {"taken while recorded",
         [](HotKeyManager &m, FakeGrabber &g) {
             m.registerShortcut(optionSpace);
             m.suspend();
             g.taken.insert({49, 2048});
             m.resume();
         },
         false, 2},
        {"lost with a new keyboard",
         [](HotKeyManager &m, FakeGrabber &g) {
             m.registerShortcut(optionSpace);
             // The fake's set is emptied by hand before the loss is reported, so that it agrees
             // with what the manager is told.
             g.held.clear();
             g.lost(49, 2048);
         },
         false, 2},
        {"another combination lost",
         [](HotKeyManager &m, FakeGrabber &g) {
             m.registerShortcut(optionSpace);
             // The report names its combination, and one that is not the current shortcut must
             // leave the state alone.
             g.lost(40, 6144);
         },
         true, 1},
        {"lost, then claimed again",
         [](HotKeyManager &m, FakeGrabber &g) {
             m.registerShortcut(optionSpace);
             g.held.clear();
             g.lost(49, 2048);
             m.registerShortcut(optionSpace);
         },
         true, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto owned = std::make_unique<FakeGrabber>();
        FakeGrabber &fake = *owned;
        HotKeyManager m(std::move(owned));
        int announcements = 0;
        // Connected before the steps run, otherwise the signal of the first registration would be
        // missed.
        QObject::connect(&m, &HotKeyManager::activeChanged, [&] { ++announcements; });
        row.steps(m, fake);
        EXPECT_EQ(m.isActive(), row.active);
        EXPECT_EQ(announcements, row.announcements);
    }
}

TEST_F(HotKeyManagerTest, SuspendingBeforeAnyShortcutClaimsTheFirstAtOnce)
{
    manager->suspend();
    EXPECT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    EXPECT_EQ(manager->resume(), std::nullopt);
    // With no shortcut there was nothing to release, and the later resume must not grab a second
    // time.
    EXPECT_EQ(grabber->calls, QStringList{u"grab 49/2048"_s});
}

TEST_F(HotKeyManagerTest, APressTriggersOnTheEventLoop)
{
    manager->registerShortcut(optionSpace);
    int triggers = 0;
    quint32 lastTime = 0;
    manager->onTrigger = [&](quint32 time) {
        ++triggers;
        lastTime = time;
    };
    // Plays the part of the native handler: the press is queued together with its time, and
    // processEvents() below delivers it.
    grabber->pressed(4711);
    EXPECT_EQ(triggers, 0); // not inside the native event handler
    QCoreApplication::processEvents();
    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(lastTime, 4711u) << "the press's X time reaches the owner";
}

TEST(HotKeyManager, RefusesEverythingWithoutADisplay)
{
    // The shortcut has Control and would be acceptable, so the refusal comes from the null grabber
    // alone. A refused first shortcut does not become current.
    HotKeyManager manager(nullptr);
    EXPECT_EQ(manager.registerShortcut(Shortcut{96, 4096, u"Key 96"_s}),
              u"Ctrl+F5 is already used or unavailable. Choose another shortcut."_s);
    EXPECT_EQ(manager.current(), std::nullopt);
}

} // namespace

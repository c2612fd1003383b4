#include "HotKeyManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <set>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Records the order of grabs and releases; refuses the combinations in `taken`.
class FakeGrabber : public KeyGrabber {
public:
    bool grab(quint32 keyCode, quint32 modifiers) override
    {
        calls.push_back(u"grab %1/%2"_s.arg(keyCode).arg(modifiers));
        return !taken.count({keyCode, modifiers});
    }
    void release(quint32 keyCode, quint32 modifiers) override
    {
        calls.push_back(u"release %1/%2"_s.arg(keyCode).arg(modifiers));
    }

    QStringList calls;
    std::set<std::pair<quint32, quint32>> taken;
};

struct HotKeyManagerTest : ::testing::Test {
    HotKeyManagerTest()
    {
        auto owned = std::make_unique<FakeGrabber>();
        grabber = owned.get();
        manager = std::make_unique<HotKeyManager>(std::move(owned));
    }
    FakeGrabber *grabber;
    std::unique_ptr<HotKeyManager> manager;
};

const Shortcut optionSpace{49, 2048, u"Space"_s};
const Shortcut controlOptionK{40, 6144, u"K"_s};

TEST_F(HotKeyManagerTest, RegisteringTheCurrentShortcutTouchesNothing)
{
    EXPECT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    EXPECT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    EXPECT_EQ(grabber->calls, QStringList{u"grab 49/2048"_s});
    EXPECT_EQ(manager->current(), optionSpace);
}

TEST_F(HotKeyManagerTest, GrabsTheNewShortcutBeforeReleasingTheOld)
{
    manager->registerShortcut(optionSpace);
    EXPECT_EQ(manager->registerShortcut(controlOptionK), std::nullopt);
    EXPECT_EQ(grabber->calls, (QStringList{u"grab 49/2048"_s, u"grab 40/6144"_s, u"release 49/2048"_s}));
    EXPECT_EQ(manager->current(), controlOptionK);
}

TEST_F(HotKeyManagerTest, ARefusedShortcutKeepsTheOldOne)
{
    manager->registerShortcut(optionSpace);
    grabber->taken.insert({40, 6144});
    EXPECT_EQ(manager->registerShortcut(controlOptionK),
              u"⌃⌥K is already used or unavailable. Choose another shortcut."_s);
    EXPECT_EQ(grabber->calls, (QStringList{u"grab 49/2048"_s, u"grab 40/6144"_s}));
    EXPECT_EQ(manager->current(), optionSpace);
}

TEST_F(HotKeyManagerTest, ANewNameForTheSameKeysKeepsTheGrab)
{
    manager->registerShortcut(optionSpace);
    const Shortcut renamed{49, 2048, u"Key 49"_s};
    EXPECT_EQ(manager->registerShortcut(renamed), std::nullopt);
    EXPECT_EQ(grabber->calls, QStringList{u"grab 49/2048"_s});
    EXPECT_EQ(manager->current(), renamed);
}

TEST_F(HotKeyManagerTest, APressTriggersOnTheEventLoop)
{
    manager->registerShortcut(optionSpace);
    int triggers = 0;
    manager->onTrigger = [&] { ++triggers; };
    grabber->pressed();
    EXPECT_EQ(triggers, 0); // not inside the native event handler
    QCoreApplication::processEvents();
    EXPECT_EQ(triggers, 1);
}

TEST(HotKeyManager, RefusesEverythingWithoutADisplay)
{
    HotKeyManager manager(nullptr);
    EXPECT_EQ(manager.registerShortcut(Shortcut{96, 0, u"F5"_s}),
              u"F5 is already used or unavailable. Choose another shortcut."_s);
    EXPECT_EQ(manager.current(), std::nullopt);
}

} // namespace

/*
 * Runs PasteInsertion::run against a scripted target and compares its result, the order of its
 * side effects and the final clipboard; a second part checks which key is found for a keysym under
 * several layouts. World plays the field, the keys and the clipboard at once. Its clock moves only
 * when the code under test calls the wait function, so timeouts pass without real delay. Each
 * PasteCase changes a few script fields of a new World and leaves the rest at values that lead to
 * a successful paste.
 */
#include "KeyboardMaps.h"
#include "PasteInsertion.h"
#include "XTestPasteKeys.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <X11/keysym.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

using Content = PasteField::Content;

// The target field, the keyboard and the clipboard in one scripted stand-in. Time passes
// in the waits only; what happened is written to the log in order.
struct World final : PasteField, PasteKeys, PasteClipboard {
    // The script.
    bool password = false;
    // 20 means released at the twentieth wait; 1000 outlasts the patience of run, which then ends
    // with keysHeld.
    int modifiersHeldFor = 0; // waits
    int focusAfter = 0;       // waits after activation; -1: never
    bool selectionKept = true;
    bool clipboardReadable = true;
    bool keysWork = true;
    // By default later than takenAfter, since a field cannot show text that it has not fetched
    // yet.
    int pasteShowsAfter = 2;            // waits after the keys; -1: never
    int takenAfter = 1;                 // waits after the keys until the target asks for the text; -1: never
    Content afterPaste = Content::replaced;

    // What happened.
    QStringList log;
    // The clock of the script. Times such as activatedAt and pastedAt are values of this counter,
    // with -1 for "not yet".
    int waits = 0;
    int activatedAt = -1;
    int pastedAt = -1;
    QString clipboard = u"the user's own"_s;
    // Holds the user's text between hold and putBack.
    QString kept;

    // The duration is ignored: scripts count calls, not milliseconds.
    void wait(std::chrono::milliseconds) { ++waits; }

    bool mayBePassword() override { return password; }
    void activate() override
    {
        log << u"activate"_s;
        activatedAt = waits;
    }
    // Activated at wait 3 with focusAfter 10, the field has the focus from wait 13 on. Before
    // activate it has none.
    bool focused() override { return activatedAt >= 0 && focusAfter >= 0 && waits - activatedAt >= focusAfter; }
    bool selectionAsCaptured() override { return selectionKept; }
    Content content(const QString &text) override
    {
        // A target that waits for the clipboard answers nothing else.
        EXPECT_TRUE(pastedAt < 0 || taken() || takenAfter < 0) << "the field was read before the text was taken";
        // With the default script and the keys sent at wait 0, the field reads as captured at
        // waits 0 and 1 and gives afterPaste from wait 2.
        if (pastedAt < 0 || pasteShowsAfter < 0 || waits - pastedAt < pasteShowsAfter)
            return Content::asCaptured;
        EXPECT_EQ(text, u"the draft"_s);
        return afterPaste;
    }
    void returnFocus() override { log << u"returnFocus"_s; }

    bool modifiersHeld() override { return waits < modifiersHeldFor; }
    bool sendPaste() override
    {
        // Fails before anything is recorded, so pastedAt stays -1 and the log has no paste entry.
        if (!keysWork)
            return false;
        // A modifier still down would join the paste keys into another shortcut, and without the
        // focus they would reach another window.
        EXPECT_FALSE(modifiersHeld());
        EXPECT_TRUE(focused());
        // Logging what the clipboard holds at this moment proves that the draft was placed there
        // before the keys went out.
        log << u"paste:"_s + clipboard;
        pastedAt = waits;
        return true;
    }

    bool hold(const QString &text) override
    {
        // A refusal leaves kept empty. A putBack after it would wipe the user's clipboard, and the
        // last check of the test would fail.
        if (!clipboardReadable)
            return false;
        log << u"hold"_s;
        kept = std::exchange(clipboard, text);
        return true;
    }
    bool taken() const override { return pastedAt >= 0 && takenAfter >= 0 && waits - pastedAt >= takenAfter; }
    void putBack() override
    {
        log << u"putBack"_s;
        clipboard = kept;
    }
};

struct PasteCase {
    // Becomes part of the test's name, so it may hold only letters and digits and has to be
    // unique.
    const char *name;
    std::function<void(World &)> script;
    InsertResult result;
    // Compared as a whole: an extra, absent or reordered step fails too.
    QStringList log;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PasteCase. Otherwise a failure would print the struct's raw bytes.
void PrintTo(const PasteCase &value, std::ostream *out)
{
    *out << value.name;
}

// An empty log means that run stopped before activate. Once the field was activated, every ending
// other than inserted also returns the focus, and each successful hold is matched by one putBack.
const PasteCase pasteCases[] = {
    {"PastesAndPutsTheClipboardBack", [](World &) {}, InsertResult::inserted,
     {u"activate"_s, u"hold"_s, u"paste:the draft"_s, u"putBack"_s}},
    {"WaitsForTheFocusAndTheTextToArrive",
     [](World &w) {
         w.focusAfter = 10;
         w.pasteShowsAfter = 50;
     },
     InsertResult::inserted, {u"activate"_s, u"hold"_s, u"paste:the draft"_s, u"putBack"_s}},
    {"ReadsTheFieldOnlyOnceTheTextWasTaken",
     [](World &w) {
         // The text shows one wait after it was taken. Reading the field during the first 30 waits
         // would trip the check in World::content.
         w.takenAfter = 30;
         w.pasteShowsAfter = 31;
     },
     InsertResult::inserted, {u"activate"_s, u"hold"_s, u"paste:the draft"_s, u"putBack"_s}},
    {"ATargetThatNeverTakesTheTextIsReported", [](World &w) { w.takenAfter = -1; w.pasteShowsAfter = -1; },
     InsertResult::unverified, {u"activate"_s, u"hold"_s, u"paste:the draft"_s, u"putBack"_s, u"returnFocus"_s}},
    {"WaitsUntilTheModifiersAreReleased", [](World &w) { w.modifiersHeldFor = 20; }, InsertResult::inserted,
     {u"activate"_s, u"hold"_s, u"paste:the draft"_s, u"putBack"_s}},
    // Nothing is undone: the paste may still arrive.
    {"TextThatNeverArrivesIsReportedNotUndone", [](World &w) { w.pasteShowsAfter = -1; },
     InsertResult::unverified, {u"activate"_s, u"hold"_s, u"paste:the draft"_s, u"putBack"_s, u"returnFocus"_s}},
    {"OtherTextIsReportedNotUndone", [](World &w) { w.afterPaste = Content::other; }, InsertResult::unverified,
     {u"activate"_s, u"hold"_s, u"paste:the draft"_s, u"putBack"_s, u"returnFocus"_s}},
    {"NoPasteWhenTheSelectionChanged", [](World &w) { w.selectionKept = false; }, InsertResult::changed,
     {u"activate"_s, u"returnFocus"_s}},
    {"NothingForAPasswordField", [](World &w) { w.password = true; }, InsertResult::unwritable, {}},
    {"NoPasteWithoutTheFocus", [](World &w) { w.focusAfter = -1; }, InsertResult::unwritable,
     {u"activate"_s, u"returnFocus"_s}},
    {"NothingWhileAModifierStaysDown", [](World &w) { w.modifiersHeldFor = 1000; }, InsertResult::keysHeld, {}},
    {"NoPasteWhenTheClipboardCannotBeKept", [](World &w) { w.clipboardReadable = false; },
     InsertResult::unwritable, {u"activate"_s, u"returnFocus"_s}},
    {"KeysThatCannotBeSentGiveTheClipboardBack", [](World &w) { w.keysWork = false; }, InsertResult::unwritable,
     {u"activate"_s, u"hold"_s, u"putBack"_s, u"returnFocus"_s}},
};

class PasteInsertionTest : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PasteInsertionTest, EndsAsScripted)
{
    World world;
    GetParam().script(world);
    // World is passed three times, once for each interface it implements.
    const InsertResult result = PasteInsertion::run(u"the draft"_s, world, world, world,
                                                    [&world](std::chrono::milliseconds time) { world.wait(time); });
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(world.log, GetParam().log);
    EXPECT_EQ(world.clipboard, u"the user's own"_s) << "the user's clipboard is as it was";
}

INSTANTIATE_TEST_SUITE_P(Cases, PasteInsertionTest, ::testing::ValuesIn(pasteCases),
                         [](const auto &param) { return std::string(param.param.name); });

// Dvorak puts "v" where QWERTY has "."; its own place is QWERTY's "b" row neighbour.
keyboards::Layout dvorak()
{
    keyboards::Layout layout = keyboards::us;
    // The index is the place in the row, counted from QWERTY's "z". "v" moves from index 3 to
    // index 8, which is why the rows below expect keycode 60, five above the 55 of the US layout.
    layout.bottom = {';', 'q', 'j', 'k', 'x', 'b', 'm', 'w', 'v', 'z'};
    return layout;
}

TEST(XTestPasteKeys, FindsTheKeyOfVThroughTheKeyboardMap)
{
    // The rows keep pointers to this layout, so it has to outlive them.
    const keyboards::Layout dv = dvorak();
    const struct {
        const char *name;
        std::vector<const keyboards::Layout *> groups;
        // Index into groups. The active group is asked first: with Dvorak and US side by side, 0
        // gives 60 and 1 gives 55. A group without the keysym, such as Ukrainian for "v", passes
        // the question to the others, and so does an index beyond the list.
        std::size_t active;
        quint32 keysym;
        std::optional<quint8> keycode;
    } rows[] = {
        {"US", {&keyboards::us}, 0, XK_v, 55},
        {"Ukrainian active, US beside it", {&keyboards::ua, &keyboards::us}, 0, XK_v, 55},
        {"US first, Ukrainian active", {&keyboards::us, &keyboards::ua}, 1, XK_v, 55},
        {"Dvorak active", {&dv, &keyboards::us}, 0, XK_v, 60},
        {"US active beside Dvorak", {&dv, &keyboards::us}, 1, XK_v, 55},
        {"Ukrainian active, Dvorak beside it", {&keyboards::ua, &dv}, 0, XK_v, 60},
        {"Ukrainian alone", {&keyboards::ua}, 0, XK_v, std::nullopt},
        {"Control in any layout", {&keyboards::ua, &keyboards::us}, 1, XK_Control_L, 37},
        {"A group the map does not have", {&keyboards::us}, 3, XK_v, 55},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XTestPasteKeys::keycodeFor(keyboards::keyboard(row.groups), row.keysym, row.active), row.keycode);
    }
}

} // namespace

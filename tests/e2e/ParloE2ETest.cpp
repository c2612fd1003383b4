// The whole program driven as a user drives it: replies, translations, layout fixes, the
// refusals and the quick inserts, on a note in mousepad.
#include "DesktopProbe.h"
#include "ParloSession.h"
#include "SampleNote.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {


// What the reference service writes for the demo account's bakery profile.
QString translationDraft(const QString &target, const QString &text)
{
    return u"Translation into %1 for Kestrin Bakery (warm and friendly):\n"_s.arg(target) + text;
}

// The scenarios of this file work on a note in mousepad.
class ParloUser : public ParloSession {
protected:
    // Brings mousepad to the front and selects the sentence of the note with the keyboard.
    bool selectSentence()
    {
        return activate() && selectLine(1)
            && probe::waitFor([&] { return probe::selection(editor.get()) == span(sentence); });
    }
};

TEST_F(ParloUser, ReplyReplacesExactlyTheSelectedSentence)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    // A first look at the ring, closed again with Escape: the editor gets its keys back.
    ASSERT_TRUE(activate());
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(overlayClosed());
    // The shortcut pressed again closes the ring it opened.
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"ctrl+alt+space"_s}));
    ASSERT_TRUE(overlayClosed());
    ASSERT_TRUE(selectSentence());

    ASSERT_TRUE(openRing());
    // Centred on the pointer.
    const atspi::Object<AtspiAccessible> ring = window(ringTitle);
    ASSERT_TRUE(ring);
    const QPoint middle = probe::extents(ring.get()).center();
    EXPECT_LE((middle - ringSpot).manhattanLength(), 2) << middle.x() << ',' << middle.y();

    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    ASSERT_TRUE(draftShown(replyDraft(sentence)));
    EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), sentence);
    EXPECT_EQ(probe::text(editor.get()), note) << "nothing is written before Insert";

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    const QString expected = firstLine + u'\n' + replyDraft(sentence) + u'\n' + lastLine + u'\n';
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == expected; }))
        << probe::text(editor.get()).toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"inserted"_s);
    EXPECT_EQ(service->count(u"generate"_s), 1);
    const QJsonObject sent = service->stats()[u"last"_s][u"generate"_s][u"json"_s].toObject();
    EXPECT_EQ(sent[u"text"_s].toString(), sentence);
    EXPECT_EQ(sent[u"action"_s].toString(), u"reply"_s);
}

// The user moves the selection while the draft is being read: Insert must not write over
// the new selection, and says how to go on.
TEST_F(ParloUser, InsertIsRefusedOnceTheSelectionChanged)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(selectSentence());
    ASSERT_TRUE(choose(u"Reply"_s));
    ASSERT_TRUE(draftShown(replyDraft(sentence)));

    // Meanwhile the selection in the editor has become the first line.
    const std::pair<int, int> first = span(firstLine);
    ASSERT_TRUE(probe::select(editor.get(), first.first, first.second));
    ASSERT_TRUE(probe::waitFor([&] { return probe::selection(editor.get()) == first; }));

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    EXPECT_TRUE(says(resultTitle,
                     u"The original selection changed. Copy the draft and paste it where you need it."_s));
    step(u"refused"_s);
    EXPECT_EQ(probe::text(editor.get()), note);
    // The draft stays for copying.
    EXPECT_TRUE(shown(resultTitle));
    EXPECT_EQ(textOf(resultTitle, u"Draft"_s), replyDraft(sentence));
}

TEST_F(ParloUser, TranslateWithAChosenTargetAndCopy)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(selectSentence());
    ASSERT_TRUE(choose(u"Translate"_s));
    ASSERT_TRUE(draftShown(translationDraft(u"English"_s, sentence)));

    // The target picker, which shows the current target: open it, type the first letter of
    // the language, confirm.
    const atspi::Object<AtspiAccessible> picker = waitFor(resultTitle, ATSPI_ROLE_COMBO_BOX, u"English"_s);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(probe::click(centre(picker.get())));
    step(u"picker"_s);
    ASSERT_TRUE(probe::xdotool({u"type"_s, u"D"_s}));
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Return"_s}));
    ASSERT_TRUE(waitFor(resultTitle, ATSPI_ROLE_COMBO_BOX, u"Deutsch"_s));
    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Generate"_s));
    ASSERT_TRUE(draftShown(translationDraft(u"Deutsch"_s, sentence)));
    EXPECT_EQ(service->stats()[u"last"_s][u"generate"_s][u"json"_s][u"translationTarget"_s].toString(),
              u"Deutsch"_s);

    QGuiApplication::clipboard()->setText(u"before"_s);
    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Copy"_s));
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == translationDraft(u"Deutsch"_s, sentence); }))
        << clipboard().toStdString();
    EXPECT_TRUE(says(resultTitle, u"Copied"_s));
    step(u"copied"_s);
    // Copying leaves the editor and the panel as they were.
    EXPECT_EQ(probe::text(editor.get()), note);
    EXPECT_EQ(probe::selection(editor.get()), span(sentence));
    EXPECT_TRUE(shown(resultTitle));
}

// Text typed with the wrong keyboard layout comes back in the right one, without the service.
TEST_F(ParloUser, FixLayoutConvertsTheTypedWordInPlace)
{
    QJsonObject preferences = consenting();
    preferences[u"menu"_s] = QJsonObject{{u"layoutPair"_s, QJsonArray{u"en"_s, u"uk"_s}}};
    ASSERT_TRUE(openMousepad(QString()));
    ASSERT_TRUE(start({true, preferences}));
    ASSERT_TRUE(activate());
    ASSERT_TRUE(probe::xdotool({u"type"_s, u"ghbdsn"_s}));
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"shift+Home"_s}));
    ASSERT_TRUE(probe::waitFor([&] { return probe::selection(editor.get()) == std::pair{0, 6}; }));

    ASSERT_TRUE(choose(u"Fix layout"_s));
    ASSERT_TRUE(draftShown(u"привіт"_s));
    EXPECT_TRUE(says(resultTitle, u"English · QWERTY"_s));
    EXPECT_TRUE(says(resultTitle, u"Українська · ЙЦУКЕН"_s));

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == u"привіт"_s; }))
        << probe::text(editor.get()).toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"inserted"_s);
    EXPECT_EQ(service->count(u"generate"_s), 0);
}

// What the user has in front of them when they ask for a reply that cannot be made: the
// result panel says why, or the settings window comes forward in place of the overlay, at
// the place where the user can put things right.
struct Refusal {
    const char *name;
    bool signedIn;
    bool consent;
    enum class Field { selectedSentence, noSelection, password } field;
    enum class Where { panel, settings } where;
    AtspiRole role; // of what shows the text
    const char16_t *text;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

const Refusal refusals[] = {
    {"NoSelection", true, true, Refusal::Field::noSelection, Refusal::Where::panel, ATSPI_ROLE_LABEL,
     u"Select text in another app, or choose Use copied text."},
    // A password is never read, so there is nothing to work on.
    {"PasswordField", true, true, Refusal::Field::password, Refusal::Where::panel, ATSPI_ROLE_LABEL,
     u"Select text in another app, or choose Use copied text."},
    // The account page says why it came forward, beside the consent box.
    {"ConsentOff", true, false, Refusal::Field::selectedSentence, Refusal::Where::settings, ATSPI_ROLE_LABEL,
     u"Allow this to use AI actions."},
    {"SignedOut", false, true, Refusal::Field::selectedSentence, Refusal::Where::settings, ATSPI_ROLE_PUSH_BUTTON,
     u"Sign in with Google or email"},
};

class ParloRefusal : public ParloUser, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ParloRefusal, ShowsWhyAndSendsNothing)
{
    const Refusal &row = GetParam();
    QJsonObject preferences = consenting();
    preferences[u"consent"_s] = row.consent;
    QString before;
    if (row.field == Refusal::Field::password) {
        ASSERT_TRUE(openPasswordField());
        before = probe::text(editor.get());
        ASSERT_TRUE(start({row.signedIn, preferences}));
        ASSERT_TRUE(activate());
        ASSERT_TRUE(probe::xdotool({u"key"_s, u"ctrl+a"_s}));
    } else {
        before = note;
        ASSERT_TRUE(openMousepad(note));
        ASSERT_TRUE(start({row.signedIn, preferences}));
        if (row.field == Refusal::Field::selectedSentence) {
            ASSERT_TRUE(selectSentence());
        } else {
            ASSERT_TRUE(activate());
            ASSERT_TRUE(probe::xdotool({u"key"_s, u"ctrl+End"_s}));
        }
    }
    step(u"selected"_s);

    ASSERT_TRUE(openRing());
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    const QString text = QString::fromUtf16(row.text);
    if (row.where == Refusal::Where::panel) {
        ASSERT_TRUE(probe::waitFor([&] { return shown(resultTitle); }));
        EXPECT_TRUE(waitFor(resultTitle, row.role, text));
        // Signed in: the panel offers the account's business profiles.
        EXPECT_TRUE(waitFor(resultTitle, ATSPI_ROLE_COMBO_BOX, u"Bakery"_s));
    } else {
        EXPECT_TRUE(overlayClosed());
        EXPECT_TRUE(probe::waitFor([&] { return active(settingsTitle); })) << "the settings window stayed behind";
        EXPECT_TRUE(waitFor(settingsTitle, row.role, text));
    }
    // A job would have been asked for at the click; give its request the time to arrive.
    probe::waitFor([] { return false; }, 1s);
    step(u"refused"_s);
    EXPECT_FALSE(showsNow(resultTitle, ATSPI_ROLE_TEXT, u"Draft"_s));
    if (row.field == Refusal::Field::password) {
        EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), QString()) << "the password was read";
    }
    EXPECT_EQ(service->count(u"generate"_s), 0);
    EXPECT_EQ(service->count(u"jobs"_s), 0);
    EXPECT_EQ(probe::text(editor.get()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParloRefusal, ::testing::ValuesIn(refusals),
                         [](const auto &param) { return std::string(param.param.name); });

// A quick insert made in the ring's editor is a digit away afterwards; a deletion can be undone.
TEST_F(ParloUser, QuickInsertAddedCopiedDeletedAndRestored)
{
    const QString link = u"https://kestrin.example/menu"_s;
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(activate());

    // The first slot is empty: its digit opens the editor for it.
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"1"_s}));
    ASSERT_TRUE(says(editorTitle, u"Add item · 1"_s));
    step(u"editor"_s);
    ASSERT_TRUE(click(editorTitle, ATSPI_ROLE_TEXT, u"Short label"_s));
    ASSERT_TRUE(probe::xdotool({u"type"_s, u"Menu"_s}));
    ASSERT_TRUE(click(editorTitle, ATSPI_ROLE_TEXT, u"Link or reusable text"_s));
    ASSERT_TRUE(probe::xdotool({u"type"_s, link}));
    step(u"typed"_s);
    ASSERT_TRUE(click(editorTitle, ATSPI_ROLE_PUSH_BUTTON, u"Save"_s));
    ASSERT_TRUE(probe::waitFor([&] { return !shown(editorTitle); }));
    EXPECT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"1: Menu"_s));
    step(u"saved"_s);
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(overlayClosed());

    // Reopened, the digit copies it and closes the ring.
    QGuiApplication::clipboard()->setText(u"before"_s);
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"1"_s}));
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == link; })) << clipboard().toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"copied"_s);

    // Deleted from the ring's slots, then brought back with Undo.
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Saved"_s));
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Delete item: 1"_s));
    EXPECT_TRUE(says(ringTitle, u"Item deleted"_s));
    EXPECT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"1: Empty slot"_s));
    step(u"deleted"_s);
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Undo"_s));
    EXPECT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"1: Menu"_s));
    step(u"restored"_s);
    QGuiApplication::clipboard()->setText(u"before"_s);
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"1"_s}));
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == link; })) << clipboard().toStdString();
    EXPECT_EQ(probe::text(editor.get()), note);
    EXPECT_EQ(service->count(u"generate"_s), 0);
}

} // namespace

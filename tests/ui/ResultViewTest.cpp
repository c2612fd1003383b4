/*
 * Checks the result panel against a real model whose surroundings are fakes. Most tests set the
 * model through its setters and read the panel's controls by object name; others click or type in
 * the panel and read the model, the fake clipboard or the counters that the fixture hooks into the
 * model's callbacks. Control thus runs in both directions, and several tests make sure that the
 * echo of one does not disturb the other. The selection context is assigned directly, so tests
 * that change it call a setter afterwards and then look at the panel.
 */
#include "ClampedLabel.h"
#include "KeyboardLayouts.h"
#include "L10n.h"
#include "MenuSurface.h"
#include "ModelHarness.h"
#include "ResultView.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// All values but the id and the name are fixed, so pickers can be told apart by name while the id
// is what gets stored in the preferences.
BusinessProfile makeProfile(const QString &id, const QString &name)
{
    return BusinessProfile{id, name, u"Kestrin"_s, u"English"_s, u"Warm"_s, u""_s, {}, std::nullopt};
}

AccountState makeAccount(QList<BusinessProfile> profiles)
{
    return AccountState{Account{u"a1"_s, u"demo@kestrin.example"_s},
                        Entitlement{u"pro"_s, u"Pro"_s, 100, 0, 100, std::nullopt}, std::move(profiles)};
}

// A captured selection with a process and a text, which is enough for Insert to be offered. Tests
// for a field that takes no text switch off writable on a copy.
SelectionContext someContext()
{
    SelectionContext context;
    context.pid = 4242;
    context.text = u"hello"_s;
    return context;
}

// A model wired to fakes (no reachable service) and a result view on it, shown offscreen.
class ResultViewTest : public ::testing::Test {
protected:
    ResultViewTest()
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        // The callbacks only count, so a test can tell that the panel asked for a window without
        // one being opened.
        m_model->showMenuSettings = [this] { ++m_menuSettingsShown; };
        m_model->showSettings = [this] { ++m_settingsShown; };
        m_model->closeOverlays = [this] { ++m_overlaysClosed; };
        m_view = std::make_unique<ResultView>(*m_model);
        m_view->show();
    }

    // Looks a control up by object name and type. A name that is not there, or belongs to a
    // control of another type, is reported under that name.
    template <typename T = QWidget>
    T *part(const char *name) const
    {
        T *found = m_view->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Visibility is asked relative to the panel: a control in a hidden row counts as hidden, and
    // the state of the window itself does not matter.
    bool shown(const char *name) const { return part(name)->isVisibleTo(m_view.get()); }
    bool enabled(const char *name) const { return part(name)->isEnabled(); }
    QPlainTextEdit *source() const { return part<QPlainTextEdit>("source"); }
    QPlainTextEdit *draft() const { return part<QPlainTextEdit>("draft"); }
    // Reads the locale on each call, so the expected text follows a change of language during a
    // test.
    QString t(const char *key) const { return L10n::text(QString::fromUtf8(key), m_model->prefs().locale); }

    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    // Declared after the harness and so destroyed before it: the view refers to the model that the
    // harness holds.
    std::unique_ptr<ResultView> m_view;
    int m_menuSettingsShown = 0;
    int m_settingsShown = 0;
    int m_overlaysClosed = 0;
};

// Runs all cases on one model and one view, so a row left over from the case before shows up as a
// failure as well.
TEST_F(ResultViewTest, RowsAndControlsFollowTheModelState)
{
    // The flags are filled by position in the table below; a new one has to go into each case at
    // the same place. The first line is about what is shown, the second about what is enabled.
    struct Expect {
        bool layoutRow, profileRow, targetRow, generate, draftBox, buttonRow, progress;
        bool copy, insert, sourceEnabled, pasteEnabled, pickersEnabled;
    };
    const struct {
        const char *name;
        ParloAction action;
        bool signedIn, busy;
        const char16_t *draft;
        bool context;
        Expect expect;
    } cases[] = {
        {"reply, signed in, draft and selection", ParloAction::reply, true, false, u"Thanks!", true,
         {false, true, false, true, true, true, false, true, true, true, true, true}},
        {"reply, signed out, no draft", ParloAction::reply, false, false, u"", true,
         {false, false, false, true, false, true, false, false, false, true, true, true}},
        {"translate, signed out: the target picker stays", ParloAction::translate, false, false, u"", false,
         {false, false, true, true, false, true, false, false, false, true, true, true}},
        {"translate, signed in, running", ParloAction::translate, true, true, u"old draft", true,
         {false, true, true, false, false, false, true, false, false, false, false, false}},
        {"rewrite, draft without a captured selection", ParloAction::rewrite, true, false, u"Better.", false,
         {false, true, false, true, true, true, false, true, false, true, true, true}},
        {"summarize, selection but empty draft", ParloAction::summarize, true, false, u"", true,
         {false, true, false, true, false, true, false, false, false, true, true, true}},
        {"fix layout, signed in", ParloAction::fixLayout, true, false, u"привіт", true,
         {true, false, false, false, true, true, false, true, true, true, true, true}},
        {"fix layout, signed out, no selection", ParloAction::fixLayout, false, false, u"привіт", false,
         {true, false, false, false, true, true, false, true, false, true, true, true}},
    };
    // Copy needs a draft; Insert needs a draft and a selection. So the rewrite case, with a draft
    // but no selection, enables Copy alone, and the summarize case, with a selection but an empty
    // draft, enables neither.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.context)
            m_model->context = someContext();
        else
            m_model->context.reset();
        m_model->setAccount(c.signedIn ? std::optional(makeAccount({makeProfile(u"p1"_s, u"Shop"_s)})) : std::nullopt);
        m_model->setAction(c.action);
        // Comes after the action, so the draft of the case is the last one written, whatever the
        // change of action did to it.
        m_model->setDraft(QString::fromUtf16(c.draft));
        m_model->setBusy(c.busy);
        const Expect &e = c.expect;
        EXPECT_EQ(shown("layoutRow"), e.layoutRow);
        EXPECT_EQ(shown("layoutHelp"), e.layoutRow);
        EXPECT_EQ(shown("profileRow"), e.profileRow);
        EXPECT_EQ(shown("targetRow"), e.targetRow);
        EXPECT_EQ(shown("autoDetect"), e.targetRow);
        // Generate sits among the buttons, so it is out of sight whenever their row is, as during
        // a running request.
        EXPECT_EQ(shown("generate"), e.generate && e.buttonRow);
        EXPECT_EQ(shown("draftBox"), e.draftBox);
        EXPECT_EQ(shown("buttonRow"), e.buttonRow);
        EXPECT_EQ(shown("progressRow"), e.progress);
        EXPECT_TRUE(shown("sourceBox"));
        EXPECT_TRUE(shown("review"));
        // While a request runs the progress row takes the place of the buttons, and their enabled
        // state is then of no interest.
        if (e.buttonRow) {
            EXPECT_EQ(enabled("copy"), e.copy);
            EXPECT_EQ(enabled("insert"), e.insert);
        }
        // During a request the text, Paste and the pickers are locked, so what was sent cannot
        // change under it. The enabled state is checked for pickers in hidden rows too.
        EXPECT_EQ(enabled("source"), e.sourceEnabled);
        EXPECT_EQ(enabled("paste"), e.pasteEnabled);
        EXPECT_EQ(enabled("profile"), e.pickersEnabled);
        EXPECT_EQ(enabled("target"), e.pickersEnabled);
    }
}

TEST_F(ResultViewTest, TypingWritesThroughAndTheEchoKeepsTheCursor)
{
    // Non-breaking spaces and Windows line breaks must survive the round trip, and the
    // model's echo of an equal value must not reset the editor.
    const struct {
        const char *editor;
        const char16_t *start;
        const char16_t *typed;
        const char16_t *expected;
    } cases[] = {
        {"source", u"", u"abc", u"abc"},
        {"source", u"a\u00A0b", u"c", u"a\u00A0bc"},
        {"source", u"one\r\ntwo", u"!", u"one\ntwo!"},
        {"draft", u"Dear Ann,", u" hi", u"Dear Ann, hi"},
        {"draft", u"50\u00A0€", u".", u"50\u00A0€."},
    };
    // In the case with the Windows line break the editor holds "one", a line feed and "two";
    // typing "!" writes the whole text back, and the model ends with "one\ntwo!".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.editor);
        // Compared as a string_view, because == on two char pointers would compare addresses and
        // not characters.
        const bool isSource = std::string_view(c.editor) == "source";
        if (isSource)
            m_model->setSource(QString::fromUtf16(c.start));
        else
            m_model->setDraft(QString::fromUtf16(c.start));
        QPlainTextEdit *editor = part<QPlainTextEdit>(c.editor);
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QString::fromUtf16(c.typed));
        const QString expected = QString::fromUtf16(c.expected);
        // Qt's toPlainText() turns a non-breaking space into an ordinary one, so the cases with
        // U+00A0 would fail if the view passed that text on as it is.
        EXPECT_EQ(isSource ? m_model->source() : m_model->draft(), expected);
        const int end = editor->textCursor().position();
        // The model announces the same value again: the editor keeps text and cursor.
        editor->moveCursor(QTextCursor::Start);
        // Position 1 is neither the start, where setting the whole text again would put the
        // cursor, nor the end, where typing left it.
        editor->moveCursor(QTextCursor::Right);
        if (isSource)
            m_model->setSource(m_model->source());
        else
            m_model->setDraft(m_model->draft());
        EXPECT_EQ(editor->textCursor().position(), 1);
        // Makes sure the editor was not empty; otherwise the cursor could not have moved to
        // position 1.
        EXPECT_GT(end, 0);
    }
    // A change made by the model is shown.
    m_model->setSource(u"from the model"_s);
    EXPECT_EQ(source()->toPlainText(), u"from the model"_s);
}

TEST_F(ResultViewTest, FixLayoutConvertsAgainOnEveryEdit)
{
    m_model->setAction(ParloAction::fixLayout);
    // The pair is fixed before anything is typed, since each key press converts the whole source
    // text with the pair of that moment.
    m_model->setLayoutFrom(u"en"_s);
    m_model->setLayoutTo(u"uk"_s);
    source()->setFocus();
    QTest::keyClicks(source(), u"ghbdsn"_s);
    EXPECT_EQ(m_model->draft(), KeyboardLayouts::convert(u"ghbdsn", u"en", u"uk"));
    // The literal pins the result itself: g, h, b, d, s, n are the keys of п, р, и, в, і, т. The
    // comparison above would also hold if the conversion table were wrong.
    EXPECT_EQ(m_model->draft(), u"привіт"_s);
    // Taking a letter away must convert again too: "ghbds" gives "приві".
    QTest::keyClick(source(), Qt::Key_Backspace);
    EXPECT_EQ(m_model->draft(), u"приві"_s);

    // Other actions leave the draft alone while the selected text is edited.
    m_model->setAction(ParloAction::rewrite);
    m_model->setDraft(u"kept"_s);
    QTest::keyClicks(source(), u"x"_s);
    EXPECT_EQ(m_model->draft(), u"kept"_s);
}

TEST_F(ResultViewTest, TheKeyboardPairShowsNamesAndSwaps)
{
    m_model->setAction(ParloAction::fixLayout);
    m_model->setSource(u"ghbdsn"_s);
    m_model->setLayoutFrom(u"en"_s);
    m_model->setLayoutTo(u"uk"_s);
    EXPECT_EQ(part<QLabel>("layoutFrom")->text(), KeyboardLayouts::name(u"en"));
    EXPECT_EQ(part<QLabel>("layoutTo")->text(), KeyboardLayouts::name(u"uk"));
    EXPECT_EQ(part<QPushButton>("swapLayout")->accessibleName(), t("swapLayout"));
    // The swap exchanges the two layouts and converts the unchanged source text again, so the
    // draft has to follow without any typing.
    QTest::mouseClick(part<QPushButton>("swapLayout"), Qt::LeftButton);
    EXPECT_EQ(m_model->layoutFrom(), u"uk"_s);
    EXPECT_EQ(m_model->layoutTo(), u"en"_s);
    EXPECT_EQ(part<QLabel>("layoutFrom")->text(), KeyboardLayouts::name(u"uk"));
    EXPECT_EQ(m_model->draft(), KeyboardLayouts::convert(u"ghbdsn", u"uk", u"en"));
}

TEST_F(ResultViewTest, PastingDropsTheSelectionSoInsertTurnsOff)
{
    m_model->context = someContext();
    m_model->setDraft(u"A draft"_s);
    ASSERT_TRUE(enabled("insert"));
    // This is the harness's fake clipboard; the test neither reads nor disturbs the real one.
    m_harness.clipboard.content = u"copied text"_s;
    QTest::mouseClick(part<QPushButton>("paste"), Qt::LeftButton);
    EXPECT_EQ(m_model->source(), u"copied text"_s);
    EXPECT_EQ(source()->toPlainText(), u"copied text"_s);
    // The draft no longer belongs to the text that was selected, so there is nothing to insert it
    // over. Copy needs only the draft and stays on.
    EXPECT_FALSE(enabled("insert"));
    EXPECT_TRUE(enabled("copy"));

    // For fix layout the pasted text is converted in the direction it was typed in.
    m_model->setAction(ParloAction::fixLayout);
    m_harness.clipboard.content = u"ghbdsn"_s;
    QTest::mouseClick(part<QPushButton>("paste"), Qt::LeftButton);
    // The test sets no pair of layouts, so the direction from English to Ukrainian is the model's
    // own choice.
    EXPECT_EQ(m_model->draft(), u"привіт"_s);
}

// A read-only field or a terminal: the draft can be copied, and the panel says why there
// is no Insert. While an insertion runs, Insert cannot be pressed again.
TEST_F(ResultViewTest, AFieldThatTakesNoTextOffersCopyAlone)
{
    SelectionContext readOnly = someContext();
    readOnly.writable = false;
    m_model->context = readOnly;
    // Set after the context: the model's announcement of the draft is what makes the view look at
    // the context again.
    m_model->setDraft(u"A draft"_s);
    EXPECT_FALSE(shown("insert"));
    EXPECT_TRUE(shown("copyOnly"));
    EXPECT_EQ(part<QLabel>("copyOnly")->text(), t("copyOnly"));
    EXPECT_TRUE(enabled("copy"));

    m_model->context = someContext();
    // The same text as before, set again only for its announcement, by which the view learns of
    // the writable context.
    m_model->setDraft(u"A draft"_s);
    EXPECT_TRUE(shown("insert"));
    EXPECT_FALSE(shown("copyOnly"));
    EXPECT_TRUE(enabled("insert"));
    // Only the inserting flag changes here; the draft and the selection stay, so the button must
    // come back by itself when the flag is cleared.
    m_model->setInserting(true);
    EXPECT_FALSE(enabled("insert"));
    m_model->setInserting(false);
    EXPECT_TRUE(enabled("insert"));
}

// Each click is checked by its effect outside the view: a counter, the fake clipboard or the state
// of the model.
TEST_F(ResultViewTest, ButtonsCallTheModel)
{
    QTest::mouseClick(part<QToolButton>("customize"), Qt::LeftButton);
    EXPECT_EQ(m_menuSettingsShown, 1);
    QTest::mouseClick(part<QToolButton>("close"), Qt::LeftButton);
    EXPECT_EQ(m_overlaysClosed, 1);
    EXPECT_EQ(part<QToolButton>("customize")->accessibleName(), t("customize"));
    EXPECT_EQ(part<QToolButton>("close")->accessibleName(), t("close"));

    m_model->setDraft(u"To copy"_s);
    QTest::mouseClick(part<QPushButton>("copy"), Qt::LeftButton);
    EXPECT_EQ(m_harness.clipboard.content, u"To copy"_s);

    // Signed out, Generate sends the person to the settings instead of the service.
    m_model->setSource(u"Some text"_s);
    QTest::mouseClick(part<QPushButton>("generate"), Qt::LeftButton);
    EXPECT_EQ(m_settingsShown, 1);
    // Not busy means that no request was begun: the missing account is noticed before anything is
    // sent.
    EXPECT_FALSE(m_model->busy());
}

TEST_F(ResultViewTest, PickersShowAndWriteThePreferences)
{
    m_model->setAction(ParloAction::translate);
    m_model->setAccount(makeAccount({makeProfile(u"p1"_s, u"Shop"_s), makeProfile(u"p2"_s, u"Studio"_s)}));
    auto *profile = part<QComboBox>("profile");
    ASSERT_EQ(profile->count(), 2);
    EXPECT_EQ(profile->itemText(1), u"Studio"_s);
    // No choice stored: the profile a request would use, the first, is shown.
    EXPECT_EQ(profile->currentText(), u"Shop"_s);
    // Key presses go through the picker as a person's would; the Down key moves the closed list
    // one entry on and so has to write the preference.
    profile->setFocus();
    QTest::keyClick(profile, Qt::Key_Down);
    EXPECT_EQ(m_model->prefs().activeProfileId, u"p2"_s);
    // Now the other direction: a change of preference moves the picker back.
    m_model->updatePrefs([](Preferences &p) { p.activeProfileId = u"p1"_s; });
    EXPECT_EQ(profile->currentText(), u"Shop"_s);
    // A profile renamed by the service shows its new name.
    m_model->setAccount(makeAccount({makeProfile(u"p1"_s, u"Shop & Co"_s), makeProfile(u"p2"_s, u"Studio"_s)}));
    EXPECT_EQ(profile->currentText(), u"Shop & Co"_s);

    auto *target = part<QComboBox>("target");
    ASSERT_EQ(target->count(), 7);
    for (int i = 0; i < target->count(); ++i)
        EXPECT_EQ(target->itemText(i), ResultView::translationTargets().at(i));
    EXPECT_EQ(target->currentText(), u"English"_s);
    target->setFocus();
    // From English one step down leads to Español, so the order of the list of targets is part of
    // what this checks.
    QTest::keyClick(target, Qt::Key_Down);
    EXPECT_EQ(m_model->prefs().translationTarget, u"Español"_s);
    m_model->updatePrefs([](Preferences &p) { p.translationTarget = u"Polski"_s; });
    EXPECT_EQ(target->currentText(), u"Polski"_s);
    // A stored target outside the list is not overwritten by merely showing the panel.
    m_model->updatePrefs([](Preferences &p) { p.translationTarget = u"Italiano"_s; });
    // The picker shows no entry at all. Selecting some other one instead could write that language
    // over the stored one.
    EXPECT_EQ(target->currentIndex(), -1);
    EXPECT_EQ(m_model->prefs().translationTarget, u"Italiano"_s);
}

// A translation made before the target changed says which language it is in, above Copy and
// Insert and on them (tooltip, screen readers); back on its target it says nothing more.
TEST_F(ResultViewTest, ADraftForAnotherTargetSaysWhichItIs)
{
    // The account, the local destination, the consent and the source text are in place before
    // generate(), which is what notes the language the draft is made for.
    m_model->setAccount(makeAccount({makeProfile(u"p1"_s, u"Shop"_s)}));
    m_model->setDestination(u"local"_s);
    m_model->setConsent(true);
    m_model->updatePrefs([](Preferences &p) { p.translationTarget = u"English"_s; });
    m_model->setAction(ParloAction::translate);
    m_model->setSource(u"Hola"_s);
    m_model->generate(); // made for English; stopped before it reaches the service
    // The result is put in by hand through setDraft(). The language noted by generate() must
    // outlast both calls, or the panel could not name it later.
    m_model->clearDraft();
    m_model->context = someContext();
    m_model->setDraft(u"Hello"_s);
    EXPECT_FALSE(shown("madeFor"));
    EXPECT_EQ(part<QPushButton>("copy")->toolTip(), QString());

    QTest::keyClick(part<QComboBox>("target"), Qt::Key_End); // Polski
    ASSERT_EQ(m_model->prefs().translationTarget, u"Polski"_s);
    // The language the draft is in comes first and the target now chosen second. Given together to
    // one arg() call, neither name is searched for place markers.
    const QString madeFor = t("draftMadeFor").arg(u"English"_s, u"Polski"_s);
    EXPECT_TRUE(shown("madeFor"));
    EXPECT_EQ(part<QLabel>("madeFor")->text(), madeFor);
    for (const char *button : {"copy", "insert"}) {
        EXPECT_EQ(part<QPushButton>(button)->toolTip(), madeFor) << button;
        EXPECT_EQ(part<QPushButton>(button)->accessibleDescription(), madeFor) << button;
        EXPECT_TRUE(enabled(button)) << "still the person's to use";
    }
    // The note is a hint and no barrier: the draft is copied as it is, without the note in it.
    QTest::mouseClick(part<QPushButton>("copy"), Qt::LeftButton);
    EXPECT_EQ(m_harness.clipboard.content, u"Hello"_s);

    m_model->updatePrefs([](Preferences &p) { p.translationTarget = u"English"_s; });
    EXPECT_FALSE(shown("madeFor"));
    EXPECT_EQ(part<QPushButton>("insert")->accessibleDescription(), QString());
}

// The number of lines `text` takes at `width` in `font`.
int linesOf(const QString &text, const QFont &font, int width)
{
    int lines = 0;
    // A QTextLayout lays out a single paragraph and does not break at a line feed, so the text is
    // split there and the lines of the parts are added up.
    for (const QString &paragraph : text.split(QChar::LineFeed)) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaks between words where it can and inside a word where it must; otherwise a token of
        // 300 letters would count as one line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the next createLine(), because it decides how much
            // text this line takes and where the next one begins.
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

TEST_F(ResultViewTest, TheMessageIsCutToTwoLines)
{
    const QString longWords = u"The service could not finish the request because the account has used its "
                              "monthly allowance; refresh the account or try again after the renewal date."_s;
    const struct {
        const char *name;
        QString message;
        bool cut;
    } cases[] = {
        {"short", u"Copied."_s, false},
        {"long sentence", longWords, true},
        {"one unbroken token", QString(300, u'x'), true},
        {"many short lines", u"one\ntwo\nthree\nfour"_s, true},
    };
    auto *label = part<ClampedLabel>("message");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_model->setMessage(c.message);
        ASSERT_TRUE(shown("message"));
        const int width = label->contentsRect().width();
        // Guards the measurement: at a width near zero, before the panel has been laid out,
        // counting lines would mean nothing.
        ASSERT_GT(width, 100);
        // Counts the lines of the shortened text apart from the label, so it does not rely on the
        // label's own measuring.
        EXPECT_LE(linesOf(label->text(), label->font(), width), 2);
        // The height is two lines of the label's font, with two pixels to spare.
        EXPECT_LE(label->height(), 2 * QFontMetrics(label->font()).lineSpacing() + 2);
        // The ellipsis appears only where something was left out. "many short lines" must be cut
        // as well: no line is too wide, but there are four of them.
        EXPECT_EQ(label->text().endsWith(u'…'), c.cut) << label->text().toStdString();
        if (!c.cut) {
            EXPECT_EQ(label->text(), c.message);
        }
        // Screen readers get the full message in each case, also when the visible text is cut.
        EXPECT_EQ(label->accessibleDescription(), c.message);
    }
    m_model->setMessage(QString());
    EXPECT_FALSE(shown("message"));
}

TEST_F(ResultViewTest, TextFromOutsideIsNeverRichText)
{
    // Looks like HTML with an image from a local file, which a label that detects its format would
    // render, and load, instead of showing the characters.
    const QString markup = u"<b>x</b> <img src=\"file:///etc/passwd\">"_s;
    m_model->setMessage(markup);
    m_model->setSource(markup);
    m_model->setDraft(markup);
    m_model->setAccount(makeAccount({makeProfile(u"p1"_s, markup)}));
    EXPECT_EQ(part<QLabel>("message")->text(), markup);
    EXPECT_EQ(source()->toPlainText(), markup);
    EXPECT_EQ(draft()->toPlainText(), markup);
    EXPECT_EQ(part<QComboBox>("profile")->currentText(), markup);
    // A QLabel returns the same text() whatever its format, so the comparisons above do not prove
    // how it is drawn. The default is to detect the format, and each label, also one added later,
    // has to be set to plain text.
    for (QLabel *label : m_view->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(ResultViewTest, TextsAndThemeFollowThePreferences)
{
    m_model->setAction(ParloAction::translate);
    // Language and style change in one update, so the view must take up both from a single
    // announcement.
    m_model->updatePrefs([](Preferences &p) {
        p.locale = u"uk"_s;
        p.menu.style = u"dark"_s;
    });
    EXPECT_EQ(part<QLabel>("actionTitle")->text(), L10n::text(u"translate", u"uk"));
    EXPECT_EQ(part<QPushButton>("generate")->text(), L10n::text(u"generate", u"uk"));
    EXPECT_EQ(part<QLabel>("review")->text(), L10n::text(u"review", u"uk"));
    EXPECT_EQ(part<QLabel>("autoDetect")->text(), L10n::text(u"auto", u"uk"));
    EXPECT_EQ(source()->accessibleName(), L10n::text(u"message", u"uk"));
    // The name of the draft box is expected to be this same word although the language is
    // Ukrainian.
    EXPECT_EQ(draft()->accessibleName(), u"Draft"_s);
    EXPECT_EQ(m_view->findChild<MenuSurface *>()->ring().style, u"dark"_s);
    // The panel keeps its size whatever the length of the translated texts. The pictures of the
    // result panel in RenderToolTest rest on it: 360 + 2 × 24 = 408 and 430 + 2 × 24 = 478.
    EXPECT_EQ(m_view->size(), QSize(360, 430));
}

} // namespace

/*
 * Drives the quick-insert editor through its named child widgets and compares what it shows, what
 * it reports through label() and text(), and what the model has stored. Tests open an editor on a
 * zero-based slot, act with widget calls or simulated keys and clicks, and then read the
 * preferences back. The second argument of open() chooses between overlay use, where saving,
 * cancelling and deleting also call the model's closeSnippetEditor, and settings use, where that
 * callback stays uncalled. A save goes through while the slot still holds what the editor loaded;
 * otherwise it is refused as a conflict.
 */
#include "ClampedLabel.h"
#include "L10n.h"
#include "ModelHarness.h"
#include "SnippetEditorView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Repeats whole strings, because an emoji spans several UTF-16 units and QString(n, ch) can repeat
// a single unit only. A count of zero or less gives an empty string.
QString repeated(const QString &piece, qsizetype times)
{
    QString text;
    for (qsizetype i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A model with two stored quick inserts (slots 1 and 5) and an editor on one of its slots.
class SnippetEditorViewTest : public ::testing::Test {
protected:
    SnippetEditorViewTest()
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        // Closing is merely counted: the editor stays alive afterwards, so a test can go on
        // reading its widgets.
        m_model->closeSnippetEditor = [this] { ++m_closed; };
        m_model->updatePrefs([](Preferences &p) {
            p.snippets[0] = Snippet{u"Site"_s, u"https://kestrin.example"_s};
            p.snippets[4] = Snippet{u"Hours"_s, u"Mon–Fri 9–18"_s};
            // The last stored index is 4, so five slots are listed and the indices 1 to 3 between
            // the two entries have nothing stored.
            p.snippetCount = 5;
        });
    }

    // The new editor is built before the old one is destroyed by the assignment. Pointers taken
    // from part() belong to the old editor and must be fetched again after this call.
    SnippetEditorView &open(qsizetype index, bool closeAfterSave)
    {
        m_view = std::make_unique<SnippetEditorView>(*m_model, index, closeAfterSave);
        m_view->show();
        return *m_view;
    }
    template <typename T = QWidget>
    T *part(const char *name) const
    {
        // Both object name and class must match; the default QWidget in effect asks for the name
        // alone.
        T *found = m_view->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit *label() const { return part<QLineEdit>("label"); }
    QPlainTextEdit *text() const { return part<QPlainTextEdit>("text"); }
    QPushButton *save() const { return part<QPushButton>("save"); }
    // isVisibleTo() looks at the hidden flags below the editor, so the answer does not depend on
    // the window being mapped on a screen.
    bool shown(const char *name) const { return part(name)->isVisibleTo(m_view.get()); }
    QString t(const char *key) const { return L10n::text(QString::fromUtf8(key), m_model->prefs().locale); }
    Snippet stored(qsizetype index) const { return m_model->prefs().snippets.at(index); }

    // Declared before m_view, so the view, which was given a reference to the model, is destroyed
    // before the harness that made it.
    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    std::unique_ptr<SnippetEditorView> m_view;
    int m_closed = 0;
};

TEST_F(SnippetEditorViewTest, TitleAndDeleteButtonFollowTheSlot)
{
    const struct {
        qsizetype index;
        const char *titleKey;
        const char *number;
        // Also the expected state of the save button, since in these cases a stored text is what
        // enables both.
        bool deletable;
        const char16_t *label;
    } cases[] = {
        {0, "editItem", "1", true, u"Site"},
        {1, "addItem", "2", false, u""},
        {4, "editItem", "5", true, u"Hours"},
        {23, "addItem", "24", false, u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        open(c.index, true);
        EXPECT_EQ(part<QLabel>("title")->text(), t(c.titleKey) + u" · "_s + QString::fromUtf8(c.number));
        EXPECT_EQ(shown("delete"), c.deletable);
        EXPECT_EQ(label()->text(), QString::fromUtf16(c.label));
        EXPECT_EQ(text()->toPlainText(), stored(c.index).text);
        EXPECT_EQ(save()->isEnabled(), c.deletable);
    }
    // The loop leaves the editor for index 23 open. It is not reopened here, so it has to pick up
    // the new language itself, keeping its number 24.
    m_model->updatePrefs([](Preferences &p) { p.locale = u"uk"_s; });
    EXPECT_EQ(part<QLabel>("title")->text(), L10n::text(u"addItem", u"uk") + u" · 24"_s);
    EXPECT_EQ(save()->text(), L10n::text(u"save", u"uk"));
    EXPECT_EQ(m_view->size(), QSize(310, 310));
}

TEST_F(SnippetEditorViewTest, LabelAndTextAreCutInUserPerceivedCharacters)
{
    // Each emoji below is one character made of several UTF-16 units.
    const QString thumbs = u"👍🏽"_s;
    const QString flag = u"🇺🇦"_s;
    const QString family = u"👨‍👩‍👧"_s;
    const struct {
        const char *name;
        bool isLabel;
        QString pasted;
        // The cut must fall between whole characters. A skin-toned thumb takes 4 units, so 50 of
        // them are 200 units and the 48 that are kept are 192.
        QString kept;
    } cases[] = {
        {"60-character label", true, QString(60, u'a'), QString(60, u'a').first(48)},
        {"label of exactly 48", true, QString(48, u'b'), QString(48, u'b')},
        {"label of skin-toned emoji", true, repeated(thumbs, 50), repeated(thumbs, 48)},
        {"label of family emoji", true, repeated(family, 49), repeated(family, 48)},
        {"5,000-character text", false, QString(5000, u'c'), QString(4000, u'c')},
        {"text of exactly 4,000", false, QString(4000, u'd'), QString(4000, u'd')},
        {"text of flags", false, repeated(flag, 4001), repeated(flag, 4000)},
        {"text with line breaks", false, repeated(u"x\n"_s, 2500), repeated(u"x\n"_s, 2000)},
    };
    // A line break counts as one character: 2500 pairs of x and break are 5000 characters, cut to
    // 2000 pairs.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(1, false);
        if (c.isLabel) {
            label()->setFocus();
            label()->insert(c.pasted);
            EXPECT_EQ(label()->text(), c.kept);
            // The widget and the editor's own value are compared separately, because a cut that
            // reached just one of them would leave display and saved value apart.
            EXPECT_EQ(m_view->label(), c.kept);
        } else {
            text()->setFocus();
            text()->insertPlainText(c.pasted);
            EXPECT_EQ(text()->toPlainText(), c.kept);
            EXPECT_EQ(m_view->text(), c.kept);
        }
    }
}

// The two typed letters land at 10 and 11 and push two characters off the end, so the size stays
// 4000 and the cursor stops at 12. Cutting by calling setPlainText() would reset the cursor and
// clear the undo history.
TEST_F(SnippetEditorViewTest, TypingPastTheLimitKeepsTheCursorWhereItWas)
{
    open(1, false);
    text()->setPlainText(QString(4000, u'a'));
    QTextCursor cursor = text()->textCursor();
    cursor.setPosition(10);
    text()->setTextCursor(cursor);
    QTest::keyClicks(text(), u"XY"_s);
    EXPECT_EQ(m_view->text().size(), 4000);
    EXPECT_EQ(m_view->text().mid(10, 2), u"XY"_s);
    EXPECT_EQ(text()->textCursor().position(), 12);
    // Undo still works after a cut.
    EXPECT_TRUE(text()->document()->isUndoAvailable());

    // A full label still takes the key and drops its last character, whereas QLineEdit's own
    // maxLength would refuse the input.
    label()->setText(QString(48, u'l'));
    label()->setCursorPosition(5);
    QTest::keyClicks(label(), u"Z"_s);
    EXPECT_EQ(m_view->label().size(), 48);
    EXPECT_EQ(m_view->label().at(5), u'Z');
    EXPECT_EQ(label()->cursorPosition(), 6);
}

TEST_F(SnippetEditorViewTest, BlankTextKeepsSaveDisabled)
{
    const struct {
        const char *name;
        QString text;
        bool canSave;
    } cases[] = {
        {"empty", u""_s, false},
        {"spaces", u"   "_s, false},
        {"line breaks and tabs", u"\n\t \n"_s, false},
        {"ideographic space", u"\u3000"_s, false},
        {"one character", u" x "_s, true},
    };
    open(1, false);
    // A label is present throughout, which shows that it does not count towards enabling save.
    label()->setText(u"Label only"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One editor serves all the cases, so each has to replace the text left by the one before.
        text()->selectAll();
        text()->insertPlainText(c.text);
        EXPECT_EQ(save()->isEnabled(), c.canSave);
    }
}

TEST_F(SnippetEditorViewTest, SaveStoresAndClosesOnlyInTheOverlay)
{
    const struct {
        bool overlay;
        int closes;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.overlay);
        m_closed = 0;
        // The first round leaves slot 2 filled; without emptying it the second round would start
        // on a stored entry instead of an empty slot.
        m_model->deleteSnippet(2);
        open(2, c.overlay);
        label()->setText(u"Phone"_s);
        text()->setPlainText(u"+380 44 000 00 00"_s);
        QTest::mouseClick(save(), Qt::LeftButton);
        EXPECT_EQ(stored(2), (Snippet{u"Phone"_s, u"+380 44 000 00 00"_s}));
        // Checked ahead of the second save below, which must not enter into this count.
        EXPECT_EQ(m_closed, c.closes);
        // The editor now edits the stored item: a second save is no conflict.
        EXPECT_EQ(part<QLabel>("title")->text(), t("editItem") + u" · 3"_s);
        EXPECT_TRUE(shown("delete"));
        text()->setPlainText(u"+380 44 111 11 11"_s);
        QTest::mouseClick(save(), Qt::LeftButton);
        EXPECT_EQ(stored(2).text, u"+380 44 111 11 11"_s);
        EXPECT_NE(m_model->message(), t("conflict"));
    }
}

TEST_F(SnippetEditorViewTest, AnItemChangedMeanwhileIsNotOverwritten)
{
    open(4, true);
    text()->setPlainText(u"Mon–Sat 9–20"_s);
    // Another window saves the same slot while this editor is open.
    m_model->updatePrefs([](Preferences &p) { p.snippets[4] = Snippet{u"Hours"_s, u"closed"_s}; });
    QTest::mouseClick(save(), Qt::LeftButton);
    EXPECT_EQ(stored(4).text, u"closed"_s);
    EXPECT_EQ(m_closed, 0);
    // The refused save must leave the typed text in place, or the user would lose it along with
    // the overwrite.
    EXPECT_EQ(m_view->text(), u"Mon–Sat 9–20"_s);
    EXPECT_EQ(text()->toPlainText(), u"Mon–Sat 9–20"_s);
    auto *message = part<ClampedLabel>("message");
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(message->fullText(), t("conflict"));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
}

TEST_F(SnippetEditorViewTest, CancelClosesTheOverlayAndRestoresInSettings)
{
    open(0, true);
    text()->setPlainText(u"edited"_s);
    QTest::mouseClick(part<QPushButton>("cancel"), Qt::LeftButton);
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(stored(0).text, u"https://kestrin.example"_s);
    EXPECT_TRUE(shown("close"));
    QTest::mouseClick(part<QToolButton>("close"), Qt::LeftButton);
    // The callback does not hide anything, so the same editor can be closed by cancel and then by
    // its close button, which makes two.
    EXPECT_EQ(m_closed, 2);

    m_closed = 0;
    open(0, false);
    EXPECT_FALSE(shown("close"));
    label()->setText(u"Other"_s);
    text()->setPlainText(u"edited"_s);
    QTest::mouseClick(part<QPushButton>("cancel"), Qt::LeftButton);
    EXPECT_EQ(m_closed, 0);
    EXPECT_EQ(label()->text(), u"Site"_s);
    EXPECT_EQ(text()->toPlainText(), u"https://kestrin.example"_s);
    EXPECT_EQ(m_view->text(), u"https://kestrin.example"_s);
    // Cancel also takes up a value stored meanwhile, so the next save is no conflict.
    m_model->updatePrefs([](Preferences &p) { p.snippets[0].text = u"https://new.example"_s; });
    QTest::mouseClick(part<QPushButton>("cancel"), Qt::LeftButton);
    QTest::mouseClick(save(), Qt::LeftButton);
    EXPECT_NE(m_model->message(), t("conflict"));
}

TEST_F(SnippetEditorViewTest, DeleteEmptiesTheSlot)
{
    const struct {
        bool overlay;
        int closes;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.overlay);
        m_closed = 0;
        // Refills the slot emptied by the previous round. Passing the current content as the
        // expected value keeps this save from being a conflict.
        m_model->saveSnippet(4, Snippet{u"Hours"_s, u"9–18"_s}, stored(4));
        open(4, c.overlay);
        ASSERT_TRUE(shown("delete"));
        EXPECT_EQ(part<QToolButton>("delete")->accessibleName(), t("deleteItem"));
        QTest::mouseClick(part<QToolButton>("delete"), Qt::LeftButton);
        EXPECT_TRUE(stored(4).text.isEmpty());
        EXPECT_EQ(m_closed, c.closes);
        // After the delete the editor stays on the same slot as an empty add form, ready for a new
        // entry.
        EXPECT_EQ(label()->text(), QString());
        EXPECT_EQ(text()->toPlainText(), QString());
        EXPECT_FALSE(shown("delete"));
        EXPECT_FALSE(save()->isEnabled());
        EXPECT_EQ(part<QLabel>("title")->text(), t("addItem") + u" · 5"_s);
    }
}

} // namespace

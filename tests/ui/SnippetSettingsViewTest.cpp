/*
 * Exercises the settings page that lists quick-insert slots next to an embedded editor, and checks
 * that list, selection, editor and model stay in step. A test opens the page, clicks rows and
 * buttons or changes the preferences directly, and expectSelection() then compares all these sides
 * together. The page must be open before the helpers are used, since they search below m_page. The
 * editor has to be asked for again after a different row is selected or a delete is undone,
 * because the page then replaces it; saving and language changes keep it.
 */
#include "L10n.h"
#include "SettingsPageTest.h"
#include "SnippetEditorView.h"
#include "SnippetSettingsView.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// The quick-insert page over a model with stored entries in slots 1, 2 and 5.
class SnippetSettingsViewTest : public SettingsPageTest<SnippetSettingsView> {
protected:
    SnippetSettingsViewTest()
    {
        // The base fixture's constructor has already run, so m_model can be used here.
        m_model->updatePrefs([](Preferences &p) {
            p.snippets[0] = Snippet{u"Site"_s, u"https://kestrin.example"_s};
            p.snippets[1] = Snippet{QString(), u"Thanks for your message! I will answer tomorrow morning."_s};
            p.snippets[4] = Snippet{u"Hours"_s, u"Mon–Fri 9–18"_s};
            p.snippetCount = 5;
        });
    }

    // Rows are named by zero-based index but labelled from one: the row named slot9 reads 10.
    SlotRow *row(qsizetype index) const { return part<SlotRow>(u"slot"_s + QString::number(index)); }
    qsizetype rowsShown() const
    {
        qsizetype count = 0;
        // Hidden rows are left out, so the result is the number of listed slots even if more row
        // widgets exist below the page.
        for (SlotRow *r : m_page->findChildren<SlotRow *>())
            count += r->isVisibleTo(m_page.get());
        return count;
    }
    QList<qsizetype> checkedRows() const
    {
        // All checked rows are gathered instead of stopping at the first, so two rows checked at
        // once would be noticed.
        QList<qsizetype> checked;
        for (SlotRow *r : m_page->findChildren<SlotRow *>()) {
            if (r->isVisibleTo(m_page.get()) && r->isChecked())
                checked.append(r->slot());
        }
        return checked;
    }
    SnippetEditorView *editor() const { return m_page->editor(); }
    template <typename T = QWidget>
    T *inEditor(const QString &name) const
    {
        T *found = editor()->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString editorText() const { return inEditor<QPlainTextEdit>(u"text"_s)->toPlainText(); }
    void typeInEditor(const QString &text) const
    {
        auto *box = inEditor<QPlainTextEdit>(u"text"_s);
        box->setFocus();
        // The cursor goes to the end first, so the keys extend the loaded entry; otherwise they
        // would be inserted wherever the cursor stood.
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, text);
    }
    // Where the page stands: selected slot, editor slot and revision, slots listed.
    void expectSelection(qsizetype selected, int revision, qsizetype count) const
    {
        EXPECT_EQ(m_page->selected(), selected);
        EXPECT_EQ(editor()->index(), selected);
        EXPECT_EQ(m_page->editorRevision(), revision);
        EXPECT_EQ(m_model->savedCount(), count);
        EXPECT_EQ(rowsShown(), count);
        EXPECT_EQ(checkedRows(), selected < count ? QList<qsizetype>{selected} : QList<qsizetype>{});
    }
};

TEST_F(SnippetSettingsViewTest, AddButtonIsOfferedWhileASlotIsFreeAndSelectsIt)
{
    const struct {
        qint64 count;
        bool offered;
    } cases[] = {{5, true}, {12, true}, {23, true}, {24, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        // Raising the count lists further slots without storing anything in them.
        m_model->updatePrefs([&](Preferences &p) { p.snippetCount = c.count; });
        open();
        expectSelection(0, 0, c.count);
        EXPECT_EQ(shown(u"addItem"_s), c.offered);
        EXPECT_EQ(part<QPushButton>(u"addItem"_s)->text(), u"+ "_s + t(u"addItem"_s));
        // With all 24 slots listed there is no index left for a new entry, so there is nothing to
        // click.
        if (!c.offered)
            continue;
        part<QPushButton>(u"addItem"_s)->click();
        expectSelection(c.count, 0, c.count);
        // The add place has index count, so its title carries count + 1: with 23 slots listed it
        // reads 24.
        EXPECT_EQ(inEditor<QLabel>(u"title"_s)->text(), t(u"addItem"_s) + u" · "_s + QString::number(c.count + 1));
        EXPECT_TRUE(editorText().isEmpty());
    }
}

TEST_F(SnippetSettingsViewTest, SavingAtTheAddPlaceListsTheNewSlotAndKeepsItSelected)
{
    open();
    part<QPushButton>(u"addItem"_s)->click();
    SnippetEditorView *adding = editor();
    typeInEditor(u"See you soon"_s);
    inEditor<QPushButton>(u"save"_s)->click();
    EXPECT_EQ(m_model->prefs().snippets.at(5).text, u"See you soon"_s);
    // Index 5 was the add place beyond five rows. Now that six are listed it is below the count,
    // so its row exists and is checked.
    expectSelection(5, 0, 6);
    // The entry was saved without a label, so the row takes its title from the text.
    EXPECT_EQ(row(5)->title(), u"See you soon"_s);
    // The same editor goes on, now editing the saved entry; the page never closes it.
    EXPECT_EQ(editor(), adding);
    EXPECT_FALSE(inEditor(u"close"_s)->isVisibleTo(editor()));
    EXPECT_TRUE(editor()->isVisibleTo(m_page.get()));
}

TEST_F(SnippetSettingsViewTest, DeletingMovesTheSelectionAndUndoReloadsTheRestoredSlot)
{
    const struct {
        const char *name;
        qsizetype deleted;
        qsizetype selectedAfter; // where the selection is after the delete
        // Deleting index 4 leaves entries at 0 and 1, yet three rows stay listed, so the selection
        // lands on the empty row 2.
        qsizetype countAfter;
    } cases[] = {
        // The last listed slot: the list shrinks to the last stored entry, slot 2.
        {"last listed slot", 4, 2, 3},
        // A slot inside the list: the list keeps its length and the selection stays.
        {"inner slot", 0, 0, 5},
        {"second slot", 1, 1, 5},
    };
    // The undo at the end of each round restores the entry, so the next round starts from the same
    // five listed slots.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy taken before the delete, to compare with what undo brings back.
        const Snippet entry = m_model->prefs().snippets.at(c.deleted);
        open();
        EXPECT_FALSE(shown(u"undo"_s));
        row(c.deleted)->click();
        expectSelection(c.deleted, 0, 5);
        inEditor<QToolButton>(u"delete"_s)->click();
        expectSelection(c.selectedAfter, 0, c.countAfter);
        EXPECT_TRUE(shown(u"undo"_s));
        EXPECT_EQ(part<QPushButton>(u"undo"_s)->text(), t(u"undo"_s));
        EXPECT_EQ(editorText(), m_model->prefs().snippets.at(c.selectedAfter).text);

        SnippetEditorView *before = editor();
        part<QPushButton>(u"undo"_s)->click();
        expectSelection(c.deleted, 1, 5);
        // A fresh editor, loaded with the restored entry.
        EXPECT_NE(editor(), before);
        EXPECT_EQ(editorText(), entry.text);
        EXPECT_EQ(inEditor<QLineEdit>(u"label"_s)->text(), entry.label);
        // A later save compares the stored slot with this value. Had it remained the emptied
        // entry, the first save after undo would be refused as a conflict.
        EXPECT_EQ(editor()->expected(), entry);
        EXPECT_FALSE(shown(u"undo"_s));
        EXPECT_EQ(m_model->prefs().snippets.at(c.deleted), entry);
    }
}

TEST_F(SnippetSettingsViewTest, SelectingAnotherRowDiscardsUnsavedText)
{
    open();
    typeInEditor(u" (draft)"_s);
    EXPECT_EQ(editorText(), u"https://kestrin.example (draft)"_s);
    SnippetEditorView *first = editor();
    row(1)->click();
    expectSelection(1, 0, 5);
    EXPECT_NE(editor(), first);
    EXPECT_EQ(editorText(), m_model->prefs().snippets.at(1).text);
    // Going back to the first row loads the stored text, so the draft is gone and not merely
    // hidden.
    row(0)->click();
    expectSelection(0, 0, 5);
    EXPECT_EQ(editorText(), u"https://kestrin.example"_s);
    // Clicking the selected row again keeps the editor and its text.
    typeInEditor(u"!"_s);
    SnippetEditorView *kept = editor();
    row(0)->click();
    EXPECT_EQ(editor(), kept);
    EXPECT_EQ(editorText(), u"https://kestrin.example!"_s);
    EXPECT_EQ(checkedRows(), QList<qsizetype>{0});
    // Typing changes the editor alone; nothing reaches the model until save is clicked.
    EXPECT_EQ(m_model->prefs().snippets.at(0).text, u"https://kestrin.example"_s);
}

TEST_F(SnippetSettingsViewTest, RowsShowNumberAndTitleAndTheSelectedRowIsFilled)
{
    m_model->updatePrefs([](Preferences &p) {
        // Without a label the title is the first 48 characters of the text: 60 letters become 48.
        // The expected title of slot 1 ends in a space because that space is the 48th character of
        // its text.
        p.snippets[9] = Snippet{QString(), QString(60, u'x')};
        p.snippets[10] = Snippet{u"<b>Bold</b>"_s, u"markup stays text"_s};
    });
    open();
    const struct {
        qsizetype slot;
        QString text;
    } cases[] = {
        {0, u"1 Site"_s},
        {1, u"2 Thanks for your message! I will answer tomorrow "_s},
        {2, u"3 "_s + t(u"empty"_s)},
        {9, u"10 "_s + QString(48, u'x')},
        {10, u"11 <b>Bold</b>"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(row(c.slot)->text(), c.text);
        EXPECT_EQ(row(c.slot)->title(), m_model->snippetTitle(c.slot));
    }
    EXPECT_EQ(part(u"slots"_s)->width(), 180);

    // The selected row is filled with the accent at 16 %, the others are not filled.
    const QImage page = m_page->grab().toImage();
    // Samples near the right edge at half height, clear of the short texts of the two rows looked
    // at. The point is mapped to page coordinates because the picture shows the whole page.
    const auto fill = [&](qsizetype slot) {
        SlotRow *r = row(slot);
        return page.pixelColor(r->mapTo(m_page.get(), QPoint(r->width() - 4, r->height() / 2)));
    };
    const QColor window = m_page->palette().color(QPalette::Window);
    const QColor accent = m_page->palette().color(QPalette::Highlight);
    // Mixes 16 % of the accent into the window colour: 240 and 40 give 240 - 200 * 0.16 = 208. The
    // tolerance of 3 leaves room for rounding while painting.
    const auto blend = [&](int w, int a) { return qRound(w + (a - w) * 0.16); };
    const QColor selected = fill(0);
    EXPECT_NEAR(selected.red(), blend(window.red(), accent.red()), 3);
    EXPECT_NEAR(selected.green(), blend(window.green(), accent.green()), 3);
    EXPECT_NEAR(selected.blue(), blend(window.blue(), accent.blue()), 3);
    EXPECT_EQ(fill(2), window);
}

TEST_F(SnippetSettingsViewTest, RingLabelsChangeThePreferenceButNotTheRows)
{
    open();
    auto *picker = part<QComboBox>(u"ringLabels"_s);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_LE(picker->parentWidget()->width(), 250);
    const struct {
        int index;
        const char16_t *stored;
        const char16_t *key;
    } cases[] = {{1, u"labels", u"names"}, {0, u"numbers", u"numbers"}};
    // Index 1 comes first, so that the step back to 0 is a change as well.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(picker->itemText(c.index), t(QString::fromUtf16(c.key)));
        picker->setCurrentIndex(c.index);
        // setCurrentIndex() does not emit activated, which QComboBox sends for a user's choice, so
        // the test emits it itself.
        Q_EMIT picker->activated(c.index);
        EXPECT_EQ(m_model->prefs().snippetDisplay, QString::fromUtf16(c.stored));
        EXPECT_EQ(row(0)->text(), u"1 Site"_s);
    }
    // A value from the file that is not "labels" reads as numbers, as the ring reads it.
    m_model->updatePrefs([](Preferences &p) { p.snippetDisplay = u"Labels"_s; });
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(SnippetSettingsViewTest, LanguageSwitchRendersEveryTextAndKeepsTheEditing)
{
    open();
    row(1)->click();
    typeInEditor(u" P.S."_s);
    // Deleting brings up the undo button and leaves an empty row 2 in a list of three, so both
    // texts are there to be translated.
    m_model->deleteSnippet(4);
    SnippetEditorView *editing = editor();

    m_model->updatePrefs([](Preferences &p) { p.locale = u"uk"_s; });
    const auto uk = [](const char16_t *key) { return L10n::text(QStringView(key), u"uk"); };
    EXPECT_EQ(part<QComboBox>(u"ringLabels"_s)->itemText(0), uk(u"numbers"));
    EXPECT_EQ(part<QComboBox>(u"ringLabels"_s)->itemText(1), uk(u"names"));
    EXPECT_EQ(part<QComboBox>(u"ringLabels"_s)->accessibleName(), uk(u"ringLabels"));
    EXPECT_EQ(part<QPushButton>(u"undo"_s)->text(), uk(u"undo"));
    EXPECT_EQ(part<QPushButton>(u"addItem"_s)->text(), u"+ "_s + uk(u"addItem"));
    EXPECT_EQ(part<QLabel>(u"local"_s)->text(), uk(u"local"));
    EXPECT_EQ(row(2)->title(), uk(u"empty"));
    EXPECT_TRUE(labels().contains(uk(u"ringLabels")));
    EXPECT_EQ(inEditor<QPushButton>(u"save"_s)->text(), uk(u"save"));
    // The editor and its unsaved text are still there.
    EXPECT_EQ(editor(), editing);
    EXPECT_TRUE(editorText().endsWith(u" P.S."_s));
    // Revision 0 shows that the language change did not reload the editor.
    expectSelection(1, 0, 3);
}

} // namespace

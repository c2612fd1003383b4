// Quick inserts: copying, activating, saving with a conflict guard, deleting and undo.
#include "AppModel.h"

#include "Graphemes.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo {

// Takes the first name the slot can offer: its label, else the start of its text cut to
// labelLimit, else the localized word for an empty slot. An index out of range gets that word too,
// so callers may ask about places not filled yet.
QString AppModel::snippetTitle(qsizetype index) const
{
    if (index >= 0 && index < m_prefs.snippets.size()) {
        const Snippet &slot = m_prefs.snippets.at(index);
        if (!slot.label.isEmpty())
            return slot.label;
        if (!slot.text.isEmpty())
            return Graphemes::prefix(slot.text, Snippet::labelLimit);
    }
    return text(u"empty"_s);
}

bool AppModel::copySnippet(qsizetype index)
{
    // The range tests come first because at() needs a valid index. Both bounds count: a slot must
    // exist in the list and also lie below savedCount().
    const bool qualifies = index >= 0 && index < savedCount() && index < m_prefs.snippets.size()
        && !m_prefs.snippets.at(index).text.isEmpty();
    if (!qualifies) {
        sayText(u"empty"_s);
        return false;
    }
    if (m_clipboard)
        m_clipboard->setText(m_prefs.snippets.at(index).text);
    sayText(u"copied"_s);
    if (closeOverlays)
        closeOverlays();
    return true;
}

void AppModel::activateSnippet(qsizetype index)
{
    // The place right after the saved items is where a new one is added. With three saved, 0 to 2
    // copy their text, 3 opens the editor, and 4 or more does nothing.
    const qsizetype addPlace = savedCount();
    if (index < 0 || index >= Snippet::slotCount || index > addPlace)
        return;
    setHoveredSnippet(index);
    // A slot inside the saved range may have been cleared by a delete. It then opens for editing
    // instead of copying.
    if (index != addPlace && !isBlank(m_prefs.snippets.value(index).text)) {
        copySnippet(index);
        return;
    }
    if (editSnippet)
        editSnippet(index);
}

bool AppModel::saveSnippet(qsizetype index, const Snippet &value, const Snippet &expected)
{
    if (index < 0 || index >= m_prefs.snippets.size() || isBlank(value.text)) {
        sayText(u"textRequired"_s);
        return false;
    }
    const Snippet &current = m_prefs.snippets.at(index);
    // The expected value is what the caller last saw in the slot. If label or text differs now,
    // the save stops instead of overwriting the newer content.
    if (current.label != expected.label || current.text != expected.text) {
        sayText(u"conflict"_s);
        return false;
    }
    Preferences copy = m_prefs;
    copy.snippets[index] = Snippet::normalized({value}).first();
    // Editing keeps the count, while filling the add place raises it: with 3 saved, index 1 leaves
    // 3 and index 3 gives 4.
    copy.snippetCount = std::max<qint64>(savedCount(), index + 1);
    // The file must hold the change before the model shows it.
    const PrefsWrite first = writePrefs(copy);
    if (first == PrefsWrite::failed)
        return false;
    const PrefsWrite second = setPrefs(copy);
    setHoveredSnippet(index);
    // The success text appears only when both steps report saved, so that it doesn't replace
    // another note in the status line. The function still returns true, since the first write did
    // not fail.
    if (first == PrefsWrite::saved && second == PrefsWrite::saved)
        sayText(u"savedOK"_s);
    return true;
}

void AppModel::deleteSnippet(qsizetype index)
{
    if (index < 0 || index >= m_prefs.snippets.size() || m_prefs.snippets.at(index).text.isEmpty())
        return;
    // Taken by value before the preferences are replaced, because undo needs the old row.
    const Snippet removed = m_prefs.snippets.at(index);
    Preferences copy = m_prefs;
    // The slot is emptied in place and later items keep their indexes, which lets undo put the row
    // back at the same index.
    copy.snippets[index] = Snippet{};
    copy.snippetCount = Snippet::visibleCount(copy.snippets, Snippet::minimumVisible);
    const PrefsWrite first = writePrefs(copy);
    if (first == PrefsWrite::failed)
        return;
    const PrefsWrite second = setPrefs(copy);
    setDeletedSnippet(DeletedSnippet{index, removed});
    // savedCount() is read after setPrefs, so the hover follows the new count and moves back if
    // the last item went.
    setHoveredSnippet(std::min(savedCount() - 1, index));
    if (first == PrefsWrite::saved && second == PrefsWrite::saved)
        sayText(u"deleted"_s);
}

void AppModel::undoSnippet()
{
    if (!m_deletedSnippet)
        return;
    const DeletedSnippet deleted = *m_deletedSnippet;
    // Expecting an empty slot makes undo fail with the conflict text if something was saved there
    // meanwhile. The deleted row is then kept, so undo can be tried again.
    if (saveSnippet(deleted.index, deleted.row, Snippet{}))
        setDeletedSnippet(std::nullopt);
}

} // namespace parlo

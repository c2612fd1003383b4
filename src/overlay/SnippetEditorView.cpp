/*
 * Builds and runs the form that edits one stored snippet slot. Typing goes through the field
 * handlers into m_label and m_text, and save() passes those to the model with m_expected, the
 * slot's value as last read. The title, the Delete button and the texts are derived in refresh(),
 * which runs on model signals and after each reload, successful save or completed delete. Neither
 * signal reloads the fields, so a preference change elsewhere leaves unsaved typing alone.
 */
#include "SnippetEditorView.h"

#include "AppModel.h"
#include "ClampedLabel.h"
#include "Graphemes.h"
#include "L10n.h"
#include "MenuSurface.h"
#include "MenuTheme.h"
#include "PanelWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parlo {

// The order matters: build() creates the widgets that the later calls dereference, and reload()
// fills m_expected before refresh() derives the title from it. The prefsChanged handler leaves out
// reload() on purpose, because that would overwrite what the user is typing. m_expected also stays
// old then, which lets the model notice that the slot has changed since.
SnippetEditorView::SnippetEditorView(AppModel &model, qsizetype index, bool closeAfterSave, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_index(index)
    , m_closeAfterSave(closeAfterSave)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(panelSize);
    build();
    reload();
    applyTheme();
    refresh();
    connect(&m_model, &AppModel::prefsChanged, this, [this] {
        applyTheme();
        refresh();
    });
    connect(&m_model, &AppModel::messageChanged, this, &SnippetEditorView::refresh);
}

// Reads the slot afresh from the preferences on each call. An index with no entry gives a default
// Snippet, so a slot not yet filled is handled as an empty one.
Snippet SnippetEditorView::stored() const
{
    return m_model.prefs().snippets.value(m_index);
}

// Creates the widgets once, without wording or colours: refresh() and applyTheme() supply those
// and can run again at will. The field handlers are connected here, before the first reload(), so
// a stored label is held to the same limit as a typed one.
void SnippetEditorView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new MenuSurface(this);
    outer->addWidget(m_card);
    auto *stack = new QVBoxLayout(m_card);
    stack->setContentsMargins(15, 15, 15, 15);
    stack->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    m_title = new QLabel(m_card);
    m_title->setObjectName(u"title"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(PanelWidgets::headlineFont());
    m_close = PanelWidgets::iconButton(u"xmark"_s, m_card);
    m_close->setObjectName(u"close"_s);
    m_close->setVisible(m_closeAfterSave);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_close);
    stack->addLayout(titleRow);

    m_labelEdit = new QLineEdit(m_card);
    m_labelEdit->setObjectName(u"label"_s);
    m_labelEdit->setFont(PanelWidgets::systemFont(13));
    stack->addWidget(m_labelEdit);

    m_textTitle = new QLabel(m_card);
    m_textTitle->setObjectName(u"textTitle"_s);
    m_textTitle->setTextFormat(Qt::PlainText);
    m_textTitle->setFont(PanelWidgets::captionFont());
    stack->addWidget(m_textTitle);

    m_textBox = new TextBox(0.05, 9, 7, m_card);
    m_textBox->setObjectName(u"textBox"_s);
    m_textBox->editor()->setObjectName(u"text"_s);
    m_textBox->editor()->setFont(PanelWidgets::systemFont(13));
    m_textBox->setFixedHeight(100);
    stack->addWidget(m_textBox);

    m_local = new QLabel(m_card);
    m_local->setObjectName(u"localLayout"_s);
    m_local->setTextFormat(Qt::PlainText);
    m_local->setWordWrap(true);
    m_local->setFont(PanelWidgets::systemFont(10));
    stack->addWidget(m_local);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_delete = PanelWidgets::iconButton(u"xmark.circle"_s, m_card);
    m_delete->setObjectName(u"delete"_s);
    m_cancel = new QPushButton(m_card);
    m_cancel->setObjectName(u"cancel"_s);
    m_save = new QPushButton(m_card);
    m_save->setObjectName(u"save"_s);
    m_save->setDefault(true);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    m_message = new ClampedLabel(2, m_card);
    m_message->setObjectName(u"message"_s);
    m_message->setFont(PanelWidgets::systemFont(10));
    stack->addWidget(m_message);
    stack->addStretch(0);

    connect(m_labelEdit, &QLineEdit::textChanged, this, [this](const QString &label) {
        if (Graphemes::exceeds(label, Snippet::labelLimit)) {
            // Read before setText(), which moves the cursor to the end.
            const int cursor = m_labelEdit->cursorPosition();
            const QString cut = Graphemes::prefix(label, Snippet::labelLimit);
            m_labelEdit->setText(cut); // comes back here with the cut text
            // Both numbers count UTF-16 units. With a cut text of 20 units, a cursor at 7 stays at
            // 7 and one at 21 goes to 20.
            m_labelEdit->setCursorPosition(std::min<int>(cursor, int(cut.size())));
            // The nested call has already stored the cut label; going on would overwrite it with
            // the overlong one.
            return;
        }
        m_label = label;
    });
    connect(m_textBox, &TextBox::edited, this, [this](const QString &) {
        // Cut first, then read back, so that m_text takes what the box holds after the cut.
        m_textBox->cutTo(Snippet::textLimit);
        m_text = m_textBox->text();
        m_save->setEnabled(!m_text.trimmed().isEmpty());
    });
    connect(m_close, &QToolButton::clicked, this, &SnippetEditorView::finish);
    connect(m_delete, &QToolButton::clicked, this, &SnippetEditorView::remove);
    connect(m_cancel, &QPushButton::clicked, this, &SnippetEditorView::cancel);
    connect(m_save, &QPushButton::clicked, this, &SnippetEditorView::save);
}

// Runs at construction and on each prefsChanged, so a changed ring restyles an open editor. The
// card takes the ring preferences themselves, the other widgets a MenuTheme made from them.
void SnippetEditorView::applyTheme()
{
    const RingPreferences &ring = m_model.prefs().menu;
    m_card->setRing(ring);
    const MenuTheme theme(ring);
    PanelWidgets::setSymbol(m_close, u"xmark"_s, theme, 15);
    PanelWidgets::setSymbol(m_delete, u"xmark.circle"_s, theme, 18);
    // The element type is spelled out because the list mixes QLabel and ClampedLabel pointers,
    // from which no common type would be deduced.
    for (QLabel *label : std::initializer_list<QLabel *>{m_textTitle, m_local, m_message})
        PanelWidgets::makeSecondary(label, theme);
    PanelWidgets::styleButton(m_cancel, theme);
    PanelWidgets::styleProminentButton(m_save, theme);
    PanelWidgets::styleLineEdit(m_labelEdit, theme);
    m_textBox->setTheme(theme);
}

void SnippetEditorView::refresh()
{
    const QString &locale = m_model.prefs().locale;
    auto text = [&locale](const char16_t *key) { return L10n::text(QStringView(key), locale); };
    // Add or edit depends on the stored text, not the typed one, so the title does not flip while
    // typing. Slots count from 0 and are shown from 1: index 2 ends in "· 3".
    m_title->setText(text(m_expected.text.isEmpty() ? u"addItem" : u"editItem") + u" · "_s
                     + QString::number(m_index + 1));
    m_close->setAccessibleName(text(u"close"));
    m_close->setToolTip(text(u"close"));
    m_labelEdit->setPlaceholderText(text(u"label"));
    m_labelEdit->setAccessibleName(text(u"label"));
    m_textTitle->setText(text(u"text"));
    m_textBox->editor()->setAccessibleName(text(u"text"));
    m_local->setText(text(u"localLayout"));
    m_delete->setAccessibleName(text(u"deleteItem"));
    m_delete->setToolTip(text(u"deleteItem"));
    m_delete->setVisible(!m_expected.text.isEmpty());
    m_cancel->setText(text(u"cancel"));
    m_save->setText(text(u"save"));
    m_save->setEnabled(!m_text.trimmed().isEmpty());
    m_message->setFullText(m_model.message());
    m_message->setVisible(!m_model.message().isEmpty());
}

void SnippetEditorView::focusFirstField()
{
    // With this focus reason the line edit does not select its content, as it would on Tab, so the
    // first key typed does not replace an existing label.
    m_labelEdit->setFocus(Qt::OtherFocusReason);
}

void SnippetEditorView::reload()
{
    m_expected = stored();
    m_labelEdit->setText(m_expected.label);
    m_textBox->setText(m_expected.text);
    // Read back from the fields rather than copied from m_expected: the handler may have cut the
    // label, and setText() signals nothing when the text is unchanged.
    m_label = m_labelEdit->text();
    m_text = m_textBox->text();
    refresh();
}

void SnippetEditorView::save()
{
    // Text of only spaces or line breaks counts as empty. Trimming serves this test alone; the
    // text is saved as typed.
    if (m_text.trimmed().isEmpty())
        return;
    if (!m_model.saveSnippet(m_index, Snippet{m_label, m_text}, m_expected))
        return; // the model says why in its message; the edits stay
    // The next save must be compared with what is stored now. With the old value kept, a second
    // save from a view that stays open would present an outdated expectation. refresh() then turns
    // an added item's title into the edit form.
    m_expected = stored();
    refresh();
    if (m_closeAfterSave)
        finish();
}

void SnippetEditorView::remove()
{
    m_model.deleteSnippet(m_index);
    // A delete the model could not write leaves the item stored; the editor keeps showing
    // it, with the model's message saying why.
    if (!stored().text.isEmpty())
        return;
    // Emptied before refresh(), which then shows the slot as a new item and hides Delete.
    m_expected = Snippet{};
    m_labelEdit->setText(QString());
    m_textBox->setText(QString());
    m_label.clear();
    m_text.clear();
    refresh();
    if (m_closeAfterSave)
        finish();
}

void SnippetEditorView::cancel()
{
    if (m_closeAfterSave)
        finish();
    else
        reload();
}

void SnippetEditorView::finish()
{
    // The callback is optional; when none is set, the call does nothing.
    if (m_model.closeSnippetEditor)
        m_model.closeSnippetEditor();
}

} // namespace parlo

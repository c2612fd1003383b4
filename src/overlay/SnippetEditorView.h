#pragma once

#include "Snippet.h"

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace parlo {

class AppModel;
class ClampedLabel;
class MenuSurface;
class TextBox;

// Edits one quick insert. The label and text being edited stay in the view until Save;
// the view also remembers the stored value it started from, so that the model can refuse
// a save over an item that changed meanwhile. In the overlay (`closeAfterSave`) Save,
// Delete, Cancel and the close button end the editing; the settings page keeps the view.
class SnippetEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize panelSize{310, 310};

    SnippetEditorView(AppModel &model, qsizetype index, bool closeAfterSave, QWidget *parent = nullptr);

    qsizetype index() const { return m_index; }
    const QString &label() const { return m_label; }
    const QString &text() const { return m_text; }
    const Snippet &expected() const { return m_expected; }
    // Gives the label field the focus, now or when the view's window is next activated.
    void focusFirstField();

private:
    void build();
    void applyTheme();
    void refresh();
    // Takes label, text and the expected value from the stored slot, dropping the edits.
    void reload();
    void save();
    void remove();
    void cancel();
    // Hands the panel back to its owner (the overlay hides it and raises the ring).
    void finish();
    Snippet stored() const;

    AppModel &m_model;
    qsizetype m_index;
    bool m_closeAfterSave;
    QString m_label;
    QString m_text;
    Snippet m_expected;

    MenuSurface *m_card = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QLineEdit *m_labelEdit = nullptr;
    QLabel *m_textTitle = nullptr;
    TextBox *m_textBox = nullptr;
    QLabel *m_local = nullptr;
    QToolButton *m_delete = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    ClampedLabel *m_message = nullptr;
};

} // namespace parlo

#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace parlo {

class AppModel;
class SnippetEditorView;

// One row of the quick-insert list: the slot's number and title, filled with the accent
// when it is the selected slot. The whole row is one button.
class SlotRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SlotRow(QWidget *parent = nullptr);

    void setSlot(qsizetype index, const QString &title);
    qsizetype slot() const { return m_slot; }
    const QString &title() const { return m_title; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    qsizetype m_slot = 0;
    QString m_title;
    bool m_hovered = false;
};

// The quick-insert page: the slots the ring lists, the editor of the selected one, the
// add place after them, Undo of the last deletion and how the ring labels its slots. All
// changes go through the model's quick-insert operations; the page itself only knows which
// slot is selected and when its editor must start afresh.
class SnippetSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int listWidth = 180;
    static constexpr int pickerWidth = 250;

    explicit SnippetSettingsView(AppModel &model, QWidget *parent = nullptr);

    qsizetype selected() const { return m_selected; }
    int editorRevision() const { return m_revision; }
    SnippetEditorView *editor() const { return m_editor; }

private:
    void build();
    void select(qsizetype index);
    void undo();
    // Follows the number of listed slots: a selection past the end moves to the last slot.
    void followCount();
    void render();
    void renderEditor();
    void retranslate();

    AppModel &m_model;
    qsizetype m_selected = 0;
    int m_revision = 0;
    qsizetype m_count = 0;  // the listed slots the selection was last checked against
    QString m_locale;
    QString m_editorKey;    // which slot and revision the editor was made for

    QLabel *m_ringLabelsTitle = nullptr;
    QComboBox *m_ringLabels = nullptr;
    QPushButton *m_undo = nullptr;
    QScrollArea *m_list = nullptr;
    QList<SlotRow *> m_rows;
    QPushButton *m_add = nullptr;
    QWidget *m_editorArea = nullptr;
    SnippetEditorView *m_editor = nullptr;
    QLabel *m_local = nullptr;
};

} // namespace parlo

#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace parlo {

class AppModel;
class ClampedLabel;
class MenuSurface;
class TextBox;

// The result panel: which action runs, the profile and target pickers (or the keyboard pair
// for fix layout), the selected text, the progress while a request runs, the draft with
// Generate, Copy and Insert, and the model's message. Every control reads the model and
// writes back through it; the view keeps nothing of its own.
class ResultView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize panelSize{360, 430};

    explicit ResultView(AppModel &model, QWidget *parent = nullptr);

    // The languages the target picker offers, in order; shown and stored as written.
    static const QStringList &translationTargets();

    // Reads every observed field again. The model's change signals call it; so does showing
    // the panel, because the captured selection (which enables Insert) has no signal.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void applyTheme();
    void refreshTexts();
    void refreshProfiles();
    void refreshTarget();

    AppModel &m_model;
    MenuSurface *m_card = nullptr;
    QLabel *m_actionIcon = nullptr;
    QLabel *m_actionTitle = nullptr;
    QToolButton *m_customize = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_layoutRow = nullptr;
    QLabel *m_layoutFrom = nullptr;
    QPushButton *m_swap = nullptr;
    QLabel *m_layoutTo = nullptr;
    QLabel *m_layoutHelp = nullptr;
    QWidget *m_profileRow = nullptr;
    QLabel *m_profileLabel = nullptr;
    QComboBox *m_profile = nullptr;
    QWidget *m_targetBlock = nullptr;
    QWidget *m_targetRow = nullptr;
    QLabel *m_targetLabel = nullptr;
    QComboBox *m_target = nullptr;
    QLabel *m_auto = nullptr;
    QLabel *m_sourceTitle = nullptr;
    QPushButton *m_paste = nullptr;
    TextBox *m_source = nullptr;
    TextBox *m_draft = nullptr;
    QLabel *m_madeFor = nullptr;
    QLabel *m_copyOnly = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPushButton *m_generate = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_insert = nullptr;
    QWidget *m_progressRow = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_working = nullptr;
    ClampedLabel *m_message = nullptr;
    QLabel *m_review = nullptr;
};

} // namespace parlo

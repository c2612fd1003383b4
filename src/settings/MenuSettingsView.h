#pragma once

#include "RingPreferences.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace parlo {

class AppModel;
class MenuPreview;
class SectionSwitch;

// The menu page: how the ring looks, which actions it shows in which order, and the
// keyboard pair of fix layout. Everything is edited on a draft that the preview shows at
// once; only Save writes it to the preferences. The draft starts from the stored value
// whenever the page is shown, unless the settings view hands back a draft that was left
// unsaved on another visit of the same open window.
class MenuSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit MenuSettingsView(AppModel &model, QWidget *parent = nullptr);

    const RingPreferences &draft() const { return m_draft; }
    // The draft differs from what is stored.
    bool hasUnsavedChanges() const;
    // The next showing starts from `draft` instead of the stored value.
    void resumeDraft(const RingPreferences &draft) { m_resumed = draft; }
    // Writes the draft as Save does; false when it cannot be saved (the same keyboard twice,
    // or the write failed).
    bool save();
    // "appearance", "modules" or "keyboards".
    const QString &tab() const { return m_tab; }
    MenuPreview *preview() const { return m_preview; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct ActionRow {
        QWidget *row = nullptr;
        QCheckBox *shown = nullptr;
        QToolButton *up = nullptr;
        QToolButton *down = nullptr;
    };

    void build();
    QWidget *buildAppearance();
    QWidget *buildActions();
    QWidget *buildKeyboards();
    ActionRow &actionRow(qsizetype index);
    QSlider *slider(const char *name, int minimum, int maximum, int step, std::function<void(int)> changed);

    void setDraft(const RingPreferences &draft);
    void changeDraft(const std::function<void(RingPreferences &)> &change);
    void move(qsizetype from, qsizetype to);
    void setTab(const QString &tab);

    // Shows the draft in every control and in the preview.
    void render();
    void renderActions();
    // Every text in the interface language; after a change of language only.
    void retranslate();

    AppModel &m_model;
    RingPreferences m_draft;
    std::optional<RingPreferences> m_resumed; // handed back by the settings view
    QString m_tab = QStringLiteral("appearance");
    QString m_locale; // the language the texts are in

    MenuPreview *m_preview = nullptr;
    QLabel *m_tabTitle = nullptr;
    SectionSwitch *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;

    QLabel *m_styleTitle = nullptr;
    SectionSwitch *m_style = nullptr;
    QLabel *m_accentTitle = nullptr;
    SectionSwitch *m_accent = nullptr;
    QLabel *m_sizeTitle = nullptr;
    QLabel *m_sizeValue = nullptr;
    QSlider *m_size = nullptr;
    QLabel *m_positionTitle = nullptr;
    QComboBox *m_position = nullptr;
    QLabel *m_rotationTitle = nullptr;
    QLabel *m_rotationValue = nullptr;
    QSlider *m_rotation = nullptr;

    QLabel *m_moduleHelp = nullptr;
    QWidget *m_actionList = nullptr;
    QList<ActionRow> m_actionRows;

    QLabel *m_pairHelp = nullptr;
    QLabel *m_firstTitle = nullptr;
    QComboBox *m_first = nullptr;
    QLabel *m_secondTitle = nullptr;
    QComboBox *m_second = nullptr;
    QLabel *m_pairError = nullptr;
    QLabel *m_localLayout = nullptr;

    QPushButton *m_reset = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace parlo

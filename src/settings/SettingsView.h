#pragma once

#include "ShortcutRecording.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace parlo {

class AppModel;
class ClampedLabel;
class SectionSwitch;
class StartAtLogin;

// The content of the settings window: a header with the program's name and the interface
// language, the section switch, the page of the chosen section, and a status bar with the
// model's message and a button that opens the ring. Pages are made afresh on every switch, so
// a page's own unsaved state never survives leaving it. The account is refreshed whenever the
// content is shown and whenever the program becomes the active application.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Makes the page of "snippets", "menu" or "rules" as a child of parent.
    using PageFactory = std::function<QWidget *(const QString &tab, QWidget *parent)>;
    // Makes the shortcut recorder of one account page.
    using RecorderFactory = std::function<std::unique_ptr<ShortcutRecording>()>;

    struct Seams {
        PageFactory pages;
        RecorderFactory recorder;
        // Not owned; without it the account page shows no start-at-login checkbox.
        StartAtLogin *startAtLogin = nullptr;
    };

    static constexpr QSize contentSize{650, 730};
    static constexpr QSize minimumContentSize{590, 640};

    SettingsView(AppModel &model, Seams seams, QWidget *parent = nullptr);

    // The section values in the order of the switch.
    static const QStringList &sections();
    // The page a settingsTab value shows: "account", "snippets" and "menu" exactly, anything
    // else the business rules, "rules".
    static QString pageFor(const QString &settingsTab);
    // The page on screen now, and which one it is.
    QWidget *page() const { return m_page; }
    const QString &pageTab() const { return m_pageTab; }

    QSize sizeHint() const override { return contentSize; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refreshTexts();
    void refreshSection();
    void refreshMessage();
    void showPage(const QString &tab);

    AppModel &m_model;
    Seams m_seams;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QComboBox *m_language = nullptr;
    SectionSwitch *m_switch = nullptr;
    QVBoxLayout *m_pageArea = nullptr;
    QPointer<QWidget> m_page;
    QString m_pageTab;
    ClampedLabel *m_message = nullptr;
    QPushButton *m_openWheel = nullptr;
    bool m_refreshPending = false; // shown, to refresh once painted
};

} // namespace parlo

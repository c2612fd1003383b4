#pragma once

#include "RingPreferences.h"
#include "ShortcutRecording.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace parlo {

class AppModel;
class ClampedLabel;
class CommandBinding;
class DesktopShortcut;
class SectionSwitch;
class StartAtLogin;

// The content of the settings window: a header with the program's name and the interface
// language, the section switch, the page of the chosen section, and a status bar with the
// model's message and a button that opens the ring. Pages are made afresh on every switch;
// the menu page's unsaved draft is kept for its next visit until the window closes, and
// closing the window with such a draft asks whether to save it. The account is refreshed
// whenever the content is shown and whenever the program becomes the active application.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Makes the page of "snippets", "menu" or "rules" as a child of parent.
    using PageFactory = std::function<QWidget *(const QString &tab, QWidget *parent)>;
    // Makes the shortcut recorder of one account page.
    using RecorderFactory = std::function<std::unique_ptr<ShortcutRecording>()>;

    // What the user chose when asked about unsaved menu changes.
    enum class CloseChoice { save, discard, stay };
    // Asks, with the question and the three button texts in the interface language.
    using AskToSave = std::function<CloseChoice(QWidget *parent, const QString &question, const QString &save,
                                                const QString &discard, const QString &stay)>;

    struct Seams {
        PageFactory pages;
        RecorderFactory recorder;
        // A modal question box when unset.
        AskToSave askToSave;
        // Not owned; without it the account page shows no start-at-login checkbox.
        StartAtLogin *startAtLogin = nullptr;
        // Not owned; the desktop's own binding of "parlo --toggle", offered on the account page
        // where the shortcut cannot work. Null offers none.
        CommandBinding *commandBinding = nullptr;
        // Not owned; the desktop's own hold of the shortcut (the GlobalShortcuts portal), whose
        // key the account page shows while it holds one. Null where the session has none.
        DesktopShortcut *desktopShortcut = nullptr;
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

    // Whether the window may close now: true at once without unsaved menu changes, otherwise
    // as the user answers (saved, or discarded; false to stay).
    bool confirmClose();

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
    std::optional<RingPreferences> m_keptMenuDraft; // left unsaved on the menu page
};

} // namespace parlo

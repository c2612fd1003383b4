#pragma once

#include "ShortcutRecording.h"

#include <QWidget>

#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace parlo {

class AppModel;
class ClampedLabel;
class CommandBinding;
class DesktopShortcut;
class StartAtLogin;

// The account page of the settings window, four cards in a scroll area: the accessibility
// permission, the sign-in and plan, the global shortcut (with starting at login), and the
// translation target with the consent; for the bundled service a fifth after the sign-in says
// where drafts come from (ModelSourceCard). Every control reads the model and writes back through
// it; the page keeps only its shortcut recorder, which lives as long as the page.
class AccountSettingsView : public QWidget {
    Q_OBJECT
public:
    // recorder may be null (no recording then); startAtLogin is not owned and may be null,
    // which hides its checkbox. commandBinding, not owned, is the desktop's own binding of the
    // command, offered while the shortcut does not work; null offers none. desktopShortcut, not
    // owned, is the desktop's own hold of the shortcut: while it gives the shortcut a key the
    // card shows that key and "Change shortcut" opens the desktop's dialog or settings.
    AccountSettingsView(AppModel &model, std::unique_ptr<ShortcutRecording> recorder, StartAtLogin *startAtLogin,
                        CommandBinding *commandBinding = nullptr, QWidget *parent = nullptr,
                        DesktopShortcut *desktopShortcut = nullptr);
    ~AccountSettingsView() override;

    // The progress bar's value and total for an allowance: the total is at least 1, and the
    // value lies between 0 and the total; counts beyond the bar's range are scaled down.
    static std::pair<int, int> progress(qint64 remaining, qint64 actions);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildPermissionCard(QWidget *parent);
    QWidget *buildAccountCard(QWidget *parent);
    QWidget *buildShortcutCard(QWidget *parent);
    QWidget *buildTranslationCard(QWidget *parent);
    void refresh();
    void refreshTexts();
    void refreshStartAtLogin();
    void applyColors();
    void cancelSignIn();
    // Puts the focus on what an AI action needs (signing in, the consent), if it is missing.
    void focusNeed();
    void changeStartAtLogin(bool enabled);
    // Adds the desktop's binding of the command, or removes it when it is there.
    void toggleCommandBinding();
    // Whether the desktop holds the shortcut with a key of its choosing.
    bool desktopHolds() const;
    // "Change shortcut": the recorder, or the desktop's own dialog where it holds the shortcut.
    void changeShortcut();

    AppModel &m_model;
    std::unique_ptr<ShortcutRecording> m_recorder;
    StartAtLogin *m_startAtLogin;

    // Card 1.
    QLabel *m_permissionIcon = nullptr;
    QLabel *m_permissionTitle = nullptr;
    QLabel *m_permissionInfo = nullptr;
    QWidget *m_enabledRow = nullptr;
    QLabel *m_enabledIcon = nullptr;
    QLabel *m_enabled = nullptr;
    QPushButton *m_allow = nullptr;
    // Card 2, signed in.
    QWidget *m_signedIn = nullptr;
    ClampedLabel *m_email = nullptr;
    ClampedLabel *m_planName = nullptr;
    QWidget *m_unlimitedRow = nullptr;
    QLabel *m_unlimitedIcon = nullptr;
    QLabel *m_unlimited = nullptr;
    QLabel *m_remaining = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_signOut = nullptr;
    QPushButton *m_plans = nullptr;
    // Card 2, signed out.
    QWidget *m_signedOut = nullptr;
    QLabel *m_shared = nullptr;
    QWidget *m_connectingBlock = nullptr;
    QLabel *m_confirmation = nullptr;
    QLabel *m_connecting = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_signIn = nullptr;
    QLabel *m_signInNote = nullptr;
    // Card 3.
    QLabel *m_shortcutTitle = nullptr;
    QLabel *m_shortcutDisplay = nullptr;
    QPushButton *m_record = nullptr;
    QWidget *m_shortcutOff = nullptr; // said while the shortcut is not active
    QLabel *m_shortcutOffTitle = nullptr;
    QLabel *m_shortcutHelp = nullptr;
    QString m_desktop; // XDG_CURRENT_DESKTOP, for where the desktop binds a command
    CommandBinding *m_commandBinding;
    bool m_commandBound = false;           // the desktop's list holds our binding
    QString m_bindingFailure;              // the text key of the last change that failed
    QLabel *m_bindingDone = nullptr;       // says which key the desktop gives the command
    QLabel *m_bindingFailed = nullptr;     // says the change failed; the manual way stays
    QPushButton *m_bindCommand = nullptr;  // adds or removes the desktop's binding
    DesktopShortcut *m_desktopShortcut;
    QLabel *m_desktopHolds = nullptr;      // says the desktop keeps the key in its settings
    bool m_desktopUnreachable = false;     // its settings could not be opened
    QCheckBox *m_startAtLoginBox = nullptr;
    // Card 4.
    QLabel *m_targetLabel = nullptr;
    QComboBox *m_target = nullptr;
    QLabel *m_auto = nullptr;
    QCheckBox *m_consent = nullptr;
    QLabel *m_consentText = nullptr;
    QLabel *m_consentNote = nullptr;
};

} // namespace parlo

/*
 * Builds the account page of the settings as a scrolled column of cards and keeps it in step with
 * AppModel. The constructor creates the widgets once, mostly without text; refresh() then fills in
 * texts, values and visibility, and runs again on the model's change signals, so most handlers
 * only change the model. What the model does not hold, such as the outcome of the last command
 * binding, lives in members here, and the handlers that change it call refresh() themselves. The
 * start-at-login state stays outside that cycle and is read from its own object. A shortcut
 * recording is stopped when the page is hidden or destroyed, or its window is deactivated.
 */
#include "AccountSettingsView.h"

#include "AppModel.h"
#include "CardStyle.h"
#include "ClampedLabel.h"
#include "CommandBinding.h"
#include "DesktopShortcut.h"
#include "L10n.h"
#include "ModelSetup.h"
#include "ModelSourceCard.h"
#include "ResultView.h"
#include "SettingsLook.h"
#include "ShortcutText.h"
#include "StartAtLogin.h"
#include "Symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Used both for the fixed size of the icon labels and for the pixmaps applyColors() asks for, so
// an icon fills its label exactly.
constexpr int symbolSize = 18;

// The label starts empty. Its pixmap depends on the palette and the screen's pixel ratio, so
// applyColors() sets it and sets it again when the palette changes.
QLabel *symbolLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFixedSize(symbolSize, symbolSize);
    return label;
}

// Hands the frame's own layout back through stack, whatever the pointer held before; callers add
// their rows to that layout and return the frame.
CardStyle *card(const QString &objectName, QWidget *parent, QBoxLayout *&stack, int spacing)
{
    auto *frame = new CardStyle(spacing, parent);
    frame->setObjectName(objectName);
    stack = frame->stack();
    return frame;
}

// Says what an AI action needs; shown only while it is missing.
QLabel *needNote(QWidget *parent, const QString &objectName)
{
    QFont font = SettingsLook::calloutFont();
    font.setWeight(QFont::DemiBold);
    QLabel *label = SettingsLook::wrappingLabel(parent, font, objectName);
    label->hide();
    return label;
}

} // namespace

// The view owns only the recorder; the other helpers come as plain pointers that are used for as
// long as the page lives. Each of them may be null: without startAtLogin its box is hidden,
// without commandBinding the bind button is, and without desktopShortcut the key counts as the
// program's own. Whether the model source card appears is decided here once, from the service's
// base address at this moment.
AccountSettingsView::AccountSettingsView(AppModel &model, std::unique_ptr<ShortcutRecording> recorder,
                                         StartAtLogin *startAtLogin, CommandBinding *commandBinding,
                                         QWidget *parent, DesktopShortcut *desktopShortcut)
    : QWidget(parent)
    , m_model(model)
    , m_recorder(std::move(recorder))
    , m_startAtLogin(startAtLogin)
    , m_desktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
    , m_commandBinding(commandBinding)
    , m_commandBound(commandBinding && commandBinding->installed())
    , m_desktopShortcut(desktopShortcut)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    content->setObjectName(u"accountContent"_s);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 0, 22, 4);
    stack->setSpacing(20);
    stack->addWidget(buildPermissionCard(content));
    stack->addWidget(buildAccountCard(content));
    // Where drafts come from is the bundled service's to say, not the vendor's.
    if (ModelSetup::applies(m_model.api().base()))
        stack->addWidget(new ModelSourceCard(m_model, nullptr, content));
    stack->addWidget(buildShortcutCard(content));
    stack->addWidget(buildTranslationCard(content));
    stack->addStretch(1);
    QScrollArea *scroll = SettingsLook::scrollArea(content, this);
    scroll->setObjectName(u"accountScroll"_s);
    outer->addWidget(scroll);

    // All cards must exist by now, because these calls write to widgets of several cards without
    // checking them. The start-at-login box needs its own call, as refresh() sets only its text.
    applyColors();
    refresh();
    refreshStartAtLogin();

    // The loop deduces a single type for the braced list, so every signal in it must have the same
    // signature; one with other parameters needs its own connect.
    for (auto signal : {&AppModel::prefsChanged, &AppModel::accountChanged, &AppModel::connectingChanged,
                        &AppModel::confirmationChanged, &AppModel::accessibilityChanged,
                        &AppModel::recordingShortcutChanged, &AppModel::settingsNeedChanged,
                        &AppModel::shortcutActiveChanged, &AppModel::destinationChanged})
        connect(&m_model, signal, this, &AccountSettingsView::refresh);
    // Connected after refresh() on purpose of order: slots run in the order they were connected,
    // so the note is already shown and the button or box already visible and enabled when this
    // moves the focus to it.
    connect(&m_model, &AppModel::settingsNeedChanged, this, &AccountSettingsView::focusNeed);
    if (m_desktopShortcut)
        connect(m_desktopShortcut, &DesktopShortcut::stateChanged, this, &AccountSettingsView::refresh);
    // Made because an action asked for this page: what it needs has the focus.
    focusNeed();
}

// The hide handler cannot do this during destruction: once ~QWidget runs, this class's overrides
// are no longer reached. The recorder itself is destroyed after this body, with the other members.
AccountSettingsView::~AccountSettingsView()
{
    if (m_recorder)
        m_recorder->stop(m_model);
}

// Turns the 64-bit allowance into the {value, total} pair for the int-based progress bar, with 0
// <= value <= total and total at least 1. For example, 30 of 100 gives {30, 100}, 120 of 100 gives
// {100, 100}, and -5 of 0 gives {0, 1}.
std::pair<int, int> AccountSettingsView::progress(qint64 remaining, qint64 actions)
{
    constexpr qint64 largest = std::numeric_limits<int>::max();
    // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation instead of
    // an empty bar.
    qint64 total = std::max<qint64>(1, actions);
    qint64 value = std::clamp<qint64>(remaining, 0, total);
    // Totals beyond int are scaled down with the proportion kept: 3,000,000,000 of 6,000,000,000
    // becomes 1,073,741,823 of 2,147,483,647. The value has to be computed before total is
    // overwritten, and since it is at most total, the result cannot exceed largest.
    if (total > largest) {
        value = qint64(double(value) / double(total) * double(largest));
        total = largest;
    }
    return {int(value), int(total)};
}

QWidget *AccountSettingsView::buildPermissionCard(QWidget *parent)
{
    QBoxLayout *stack = nullptr;
    CardStyle *frame = card(u"permissionCard"_s, parent, stack, 12);

    QHBoxLayout *title = nullptr;
    QWidget *titleRow = SettingsLook::boxWidget(frame, title, 8, u"permissionRow"_s);
    m_permissionIcon = symbolLabel(u"permissionIcon"_s, titleRow);
    m_permissionTitle = SettingsLook::plainLabel(titleRow, SettingsLook::headlineFont(), u"permission"_s);
    title->addWidget(m_permissionIcon);
    title->addWidget(m_permissionTitle, 1);
    stack->addWidget(titleRow);

    m_permissionInfo = SettingsLook::explanationLabel(frame, u"permissionInfo"_s);
    stack->addWidget(m_permissionInfo);

    // This row and the allow button below are alternatives: refresh() shows the row when
    // accessibility() is true and the button otherwise.
    QHBoxLayout *enabled = nullptr;
    m_enabledRow = SettingsLook::boxWidget(frame, enabled, 6, u"enabledRow"_s);
    m_enabledIcon = symbolLabel(u"enabledIcon"_s, m_enabledRow);
    m_enabled = SettingsLook::plainLabel(m_enabledRow, SettingsLook::bodyFont(), u"enabled"_s);
    SettingsLook::setTint(m_enabled, SettingsLook::Tint::green);
    enabled->addWidget(m_enabledIcon);
    enabled->addWidget(m_enabled, 1);
    stack->addWidget(m_enabledRow);

    m_allow = SettingsLook::pushButton(frame, u"allow"_s);
    SettingsLook::makeProminent(m_allow);
    stack->addWidget(m_allow, 0, Qt::AlignLeft);
    // Only passes the request on. The card changes when the model reports accessibilityChanged,
    // not on the click.
    connect(m_allow, &QPushButton::clicked, this, [this] { m_model.requestPermission(); });
    return frame;
}

// Builds the signed-in and the signed-out block together; refresh() shows exactly one of them,
// depending on whether the model has an account. That is why the card needs no spacing between its
// two children.
QWidget *AccountSettingsView::buildAccountCard(QWidget *parent)
{
    QBoxLayout *stack = nullptr;
    CardStyle *frame = card(u"accountCard"_s, parent, stack, 0);

    // Signed in: the e-mail, the plan and its allowance, and the account's buttons.
    QVBoxLayout *in = nullptr;
    m_signedIn = SettingsLook::boxWidget(frame, in, 12, u"signedIn"_s);
    m_email = new ClampedLabel(1, m_signedIn);
    m_email->setObjectName(u"email"_s);
    m_email->setFont(SettingsLook::headlineFont());
    in->addWidget(m_email);

    QHBoxLayout *plan = nullptr;
    QWidget *planRow = SettingsLook::boxWidget(m_signedIn, plan, 12, u"planRow"_s);
    m_planName = new ClampedLabel(2, planRow);
    m_planName->setObjectName(u"planName"_s);
    QFont planFont = SettingsLook::title3Font();
    planFont.setWeight(QFont::Bold);
    m_planName->setFont(planFont);
    plan->addWidget(m_planName, 1);
    // The unlimited row and the remaining count share the right end of the plan row; refresh()
    // shows one and hides the other.
    QHBoxLayout *unlimited = nullptr;
    m_unlimitedRow = SettingsLook::boxWidget(planRow, unlimited, 5, u"unlimitedRow"_s);
    m_unlimitedIcon = symbolLabel(u"unlimitedIcon"_s, m_unlimitedRow);
    m_unlimited = SettingsLook::plainLabel(m_unlimitedRow, SettingsLook::calloutFont(), u"unlimitedActions"_s);
    SettingsLook::setTint(m_unlimited, SettingsLook::Tint::mint);
    unlimited->addWidget(m_unlimitedIcon);
    unlimited->addWidget(m_unlimited);
    plan->addWidget(m_unlimitedRow, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_remaining = SettingsLook::plainLabel(planRow, SettingsLook::calloutFont(), u"remaining"_s);
    plan->addWidget(m_remaining, 0, Qt::AlignRight | Qt::AlignVCenter);
    in->addWidget(planRow);

    m_progress = new QProgressBar(m_signedIn);
    m_progress->setObjectName(u"allowance"_s);
    // The figures stand in m_remaining. The bar's own numbers may be clamped or scaled by
    // progress(), so a text made from them could differ from the real allowance.
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    in->addWidget(m_progress);

    QHBoxLayout *buttons = nullptr;
    QWidget *buttonRow = SettingsLook::boxWidget(m_signedIn, buttons, 8, u"accountButtons"_s);
    m_refresh = SettingsLook::pushButton(buttonRow, u"refresh"_s);
    m_signOut = SettingsLook::pushButton(buttonRow, u"signOut"_s);
    m_plans = SettingsLook::pushButton(buttonRow, u"plans"_s);
    SettingsLook::makeLink(m_plans);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_signOut);
    buttons->addStretch(1);
    buttons->addWidget(m_plans);
    in->addWidget(buttonRow);
    stack->addWidget(m_signedIn);

    // Signed out: what signing in brings, then the sign-in button or, while a sign-in runs,
    // the number to compare with the browser's.
    QVBoxLayout *out = nullptr;
    m_signedOut = SettingsLook::boxWidget(frame, out, 12, u"signedOut"_s);
    m_shared = SettingsLook::wrappingLabel(m_signedOut, SettingsLook::headlineFont(), u"shared"_s);
    out->addWidget(m_shared);

    // Within the signed-out block, this part and the sign-in button replace each other according
    // to connecting(), so a second sign-in cannot be started from the button while one runs.
    QVBoxLayout *connecting = nullptr;
    m_connectingBlock = SettingsLook::boxWidget(m_signedOut, connecting, 12, u"connectingBlock"_s);
    m_confirmation = SettingsLook::plainLabel(m_connectingBlock, SettingsLook::monospacedFont(30, QFont::DemiBold),
                                              u"confirmation"_s);
    m_confirmation->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_confirmation->setCursor(Qt::IBeamCursor);
    connecting->addWidget(m_confirmation);
    m_connecting = SettingsLook::explanationLabel(m_connectingBlock, u"connecting"_s);
    connecting->addWidget(m_connecting);
    m_cancel = SettingsLook::pushButton(m_connectingBlock, u"cancel"_s);
    connecting->addWidget(m_cancel, 0, Qt::AlignLeft);
    out->addWidget(m_connectingBlock);

    // Why an AI action brought the page forward, right above what it asks for.
    m_signInNote = needNote(m_signedOut, u"signInForAI"_s);
    out->addWidget(m_signInNote);
    m_signIn = SettingsLook::pushButton(m_signedOut, u"signIn"_s);
    SettingsLook::makeProminent(m_signIn);
    out->addWidget(m_signIn, 0, Qt::AlignLeft);
    stack->addWidget(m_signedOut);

    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.startRefresh(); });
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_model.disconnectAccount(); });
    connect(m_plans, &QPushButton::clicked, this, [this] { m_model.openInBrowser(m_model.api().base()); });
    connect(m_cancel, &QPushButton::clicked, this, &AccountSettingsView::cancelSignIn);
    connect(m_signIn, &QPushButton::clicked, this, [this] { m_model.connectAccount(); });
    return frame;
}

// The card holds the key with its record button, a block for a shortcut that does not work, and
// the start-at-login box. The record button serves two ways of changing the key, which
// changeShortcut() tells apart.
QWidget *AccountSettingsView::buildShortcutCard(QWidget *parent)
{
    QBoxLayout *stack = nullptr;
    CardStyle *frame = card(u"shortcutCard"_s, parent, stack, 14);

    QHBoxLayout *shortcut = nullptr;
    QWidget *shortcutRow = SettingsLook::boxWidget(frame, shortcut, 12, u"shortcutRow"_s);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_shortcutTitle = SettingsLook::plainLabel(shortcutRow, SettingsLook::headlineFont(), u"shortcut"_s);
    m_shortcutDisplay = SettingsLook::plainLabel(
        shortcutRow, SettingsLook::monospacedFont(SettingsLook::title3Font().pixelSize()), u"shortcutDisplay"_s);
    // Where the desktop keeps the key, it says so under the key.
    m_desktopHolds = SettingsLook::explanationLabel(shortcutRow, u"desktopHolds"_s);
    titles->addWidget(m_shortcutTitle);
    titles->addWidget(m_shortcutDisplay);
    titles->addWidget(m_desktopHolds);
    shortcut->addLayout(titles, 1);
    m_record = SettingsLook::pushButton(shortcutRow, u"record"_s);
    shortcut->addWidget(m_record, 0, Qt::AlignVCenter);
    stack->addWidget(shortcutRow);

    // A shortcut that does not work says so, and where the desktop can bind the command instead.
    QVBoxLayout *off = nullptr;
    // The block as a whole follows shortcutActive(). Which of its lines show is a second choice,
    // made in refresh() from the binding state and the last failure.
    m_shortcutOff = SettingsLook::boxWidget(frame, off, 6, u"shortcutOff"_s);
    m_shortcutOffTitle = SettingsLook::wrappingLabel(m_shortcutOff, SettingsLook::bodyFont(), u"shortcutOffTitle"_s);
    SettingsLook::setTint(m_shortcutOffTitle, SettingsLook::Tint::error);
    m_shortcutHelp = SettingsLook::explanationLabel(m_shortcutOff, u"shortcutHelp"_s);
    m_shortcutHelp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    off->addWidget(m_shortcutOffTitle);
    off->addWidget(m_shortcutHelp);
    // Where the desktop can bind the command for the user, one click does it; the click is the
    // consent, and the same button takes the binding away again.
    m_bindingDone = SettingsLook::wrappingLabel(m_shortcutOff, SettingsLook::bodyFont(), u"bindingDone"_s);
    SettingsLook::setTint(m_bindingDone, SettingsLook::Tint::green);
    m_bindingFailed = SettingsLook::wrappingLabel(m_shortcutOff, SettingsLook::bodyFont(), u"bindingFailed"_s);
    SettingsLook::setTint(m_bindingFailed, SettingsLook::Tint::error);
    m_bindCommand = SettingsLook::pushButton(m_shortcutOff, u"bindCommand"_s);
    off->addWidget(m_bindingDone);
    off->addWidget(m_bindingFailed);
    off->addSpacing(4);
    off->addWidget(m_bindCommand, 0, Qt::AlignLeft);
    stack->addWidget(m_shortcutOff);
    connect(m_bindCommand, &QPushButton::clicked, this, &AccountSettingsView::toggleCommandBinding);
    // Pressing again while recording starts over: begin stops a running recording first.
    connect(m_record, &QPushButton::clicked, this, &AccountSettingsView::changeShortcut);

    // Starting at login sits with the shortcut: both are about how the program is reached.
    m_startAtLoginBox = new QCheckBox(frame);
    m_startAtLoginBox->setObjectName(u"startAtLogin"_s);
    // The box is created even without a StartAtLogin object and merely hidden, so refreshTexts()
    // can write to it without a check.
    m_startAtLoginBox->setVisible(m_startAtLogin != nullptr);
    stack->addWidget(m_startAtLoginBox);
    // Uses clicked, which setChecked() does not emit, so copying the real state into the box
    // cannot start another change.
    connect(m_startAtLoginBox, &QCheckBox::clicked, this, &AccountSettingsView::changeStartAtLogin);
    return frame;
}

QWidget *AccountSettingsView::buildTranslationCard(QWidget *parent)
{
    QBoxLayout *stack = nullptr;
    CardStyle *frame = card(u"translationCard"_s, parent, stack, 8);

    QHBoxLayout *target = nullptr;
    QWidget *targetRow = SettingsLook::boxWidget(frame, target, 8, u"targetRow"_s);
    m_targetLabel = SettingsLook::plainLabel(targetRow, SettingsLook::bodyFont(), u"targetLabel"_s);
    m_target = new QComboBox(targetRow);
    m_target->setObjectName(u"target"_s);
    // The item texts are also the stored values: a choice saves the text as the translation
    // target, and refresh() looks the stored target up among these items. Changing a text here
    // therefore stops older stored values from matching.
    m_target->addItems(ResultView::translationTargets());
    m_targetLabel->setBuddy(m_target);
    target->addWidget(m_targetLabel);
    target->addWidget(m_target);
    target->addStretch(1);
    stack->addWidget(targetRow);

    m_auto = SettingsLook::noteLabel(frame, u"auto"_s);
    stack->addWidget(m_auto);

    // The consent is long: the box carries the accessible name and a wrapping label beside it
    // the visible text, which toggles the box when clicked like a checkbox's own text.
    stack->addSpacing(8);
    QHBoxLayout *consent = nullptr;
    QWidget *consentRow = SettingsLook::boxWidget(frame, consent, 6, u"consentRow"_s);
    m_consent = new QCheckBox(consentRow);
    m_consent->setObjectName(u"consent"_s);
    m_consentText = SettingsLook::wrappingLabel(consentRow, SettingsLook::calloutFont(), u"consentText"_s);
    // A QLabel has no click signal; eventFilter() watches this one and passes clicks on to the
    // box.
    m_consentText->installEventFilter(this);
    consent->addWidget(m_consent, 0, Qt::AlignTop);
    consent->addWidget(m_consentText, 1);
    stack->addWidget(consentRow);
    m_consentNote = needNote(frame, u"consentForAI"_s);
    stack->addWidget(m_consentNote);

    // The activated signal comes only from the user's choice, not from setCurrentIndex() in
    // refresh(). The inner function holds chosen by reference, so updatePrefs() has to run it
    // before returning.
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_target->itemText(index);
        m_model.updatePrefs([&chosen](Preferences &prefs) { prefs.translationTarget = chosen; });
    });
    connect(m_consent, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.setConsent(checked);
    });
    return frame;
}

// Behaves like a button's text: only a left-button release inside the label counts, so dragging
// off it before letting go changes nothing. Everything else, including a click while the box is
// disabled, goes on to the normal handling.
bool AccountSettingsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_consentText && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_consentText->rect().contains(mouse->position().toPoint())
            && m_consent->isEnabled()) {
            // Using click() rather than setChecked() matters: it emits clicked, which is the
            // signal that carries the consent to the model.
            m_consent->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Besides cancelling the task, this resets the connecting flag and the confirmation number itself,
// so the return to the sign-in button does not depend on the task doing it.
void AccountSettingsView::cancelSignIn()
{
    m_model.connectionTask().cancel();
    m_model.setConnecting(false);
    m_model.setConfirmation(QString());
}

// Copies the state in effect into the box. It asks the StartAtLogin object each time instead of
// keeping a copy, and does nothing when there is none.
void AccountSettingsView::refreshStartAtLogin()
{
    if (!m_startAtLogin)
        return;
    const QSignalBlocker blocker(m_startAtLoginBox);
    m_startAtLoginBox->setChecked(m_startAtLogin->enabled());
}

void AccountSettingsView::changeStartAtLogin(bool enabled)
{
    if (!m_startAtLogin)
        return;
    // On failure the message is the localized text, a space and the entry's location in the
    // platform's path style, which tells the user where to look.
    if (!m_startAtLogin->setEnabled(enabled)) {
        m_model.setMessage(m_model.text(u"startAtLoginFailed"_s) + u' '
                           + QDir::toNativeSeparators(m_startAtLogin->location()));
    }
    // The box shows what is in effect now, also after a refusal.
    refreshStartAtLogin();
}

// Sets the texts that follow from the locale, the recording state and the consent wording. It runs
// on every refresh, so a change of language needs no rebuilding of the page. Texts that also
// depend on the shortcut, the binding or the plan are set in refresh().
void AccountSettingsView::refreshTexts()
{
    const QString &locale = m_model.prefs().locale;
    auto text = [&locale](const char16_t *key) { return L10n::text(QStringView(key), locale); };
    m_permissionTitle->setText(text(u"permission"));
    m_permissionInfo->setText(text(u"permissionInfo"));
    m_enabled->setText(text(u"enabled"));
    m_allow->setText(SettingsLook::buttonText(text(u"allow")));
    m_unlimited->setText(text(u"unlimitedActions"));
    m_refresh->setText(SettingsLook::buttonText(text(u"refresh")));
    m_signOut->setText(SettingsLook::buttonText(text(u"signOut")));
    m_plans->setText(SettingsLook::buttonText(text(u"plans")));
    m_shared->setText(text(u"shared"));
    m_connecting->setText(text(u"connecting"));
    m_cancel->setText(SettingsLook::buttonText(text(u"cancel")));
    m_signIn->setText(SettingsLook::buttonText(text(u"signIn")));
    m_shortcutTitle->setText(text(u"shortcut"));
    m_record->setText(SettingsLook::buttonText(text(m_model.recordingShortcut() ? u"recording" : u"record")));
    m_startAtLoginBox->setText(SettingsLook::buttonText(text(u"startAtLogin")));
    m_targetLabel->setText(text(u"target"));
    m_target->setAccessibleName(text(u"target"));
    m_auto->setText(text(u"auto"));
    m_consentText->setText(m_model.consentText());
    m_consent->setAccessibleName(m_model.consentText());
    m_signInNote->setText(text(u"signInForAI"));
    m_consentNote->setText(text(u"consentForAI"));
}

// Installs or removes the desktop's binding of the command, depending on m_commandBound. That flag
// is read from the binding at construction and afterwards changes only here, on success, so a
// failed attempt leaves the button offering the same action again.
void AccountSettingsView::toggleCommandBinding()
{
    if (!m_commandBinding)
        return;
    const bool removing = m_commandBound;
    const bool done = removing ? m_commandBinding->remove() : m_commandBinding->install(m_model.prefs().shortcut);
    // Keeps the key of the text, not the text itself, so the message follows a later change of
    // language. Success clears an earlier failure.
    m_bindingFailure = done ? QString() : (removing ? u"gnomeUnbindFailed"_s : u"gnomeBindFailed"_s);
    if (done)
        m_commandBound = !removing;
    // Neither the flag nor the failure belongs to the model, so no signal would bring the page up
    // to date.
    refresh();
}

// True only in the bound state; in any other state the page shows and changes the shortcut from
// the preferences.
bool AccountSettingsView::desktopHolds() const
{
    return m_desktopShortcut && m_desktopShortcut->state() == DesktopShortcut::State::bound;
}

// While the desktop holds the key, it can only be changed there, so that case returns before the
// recorder is touched. Otherwise recording begins, and recordingShortcutChanged updates the
// button. With neither available, refresh() keeps the button disabled.
void AccountSettingsView::changeShortcut()
{
    if (desktopHolds()) {
        // A failed call is remembered and turns the note under the key into an error; it stays
        // until a later press succeeds.
        m_desktopUnreachable = !m_desktopShortcut->configure();
        refresh();
        return;
    }
    if (m_recorder)
        m_recorder->begin(m_model);
}

// Rewrites the whole page from the current state whichever signal arrived, so it can be called at
// any time and repeatedly. It must only read the model: a write from here could raise the signals
// that call it again.
void AccountSettingsView::refresh()
{
    // Has to come first: the accessible descriptions at the end are copied from the note texts set
    // here.
    refreshTexts();
    const bool trusted = m_model.accessibility();
    m_enabledRow->setVisible(trusted);
    m_allow->setVisible(!trusted);

    const std::optional<AccountState> &account = m_model.account();
    m_signedIn->setVisible(account.has_value());
    m_signedOut->setVisible(!account.has_value());
    // Without an account these widgets keep their last contents, hidden together with the
    // signed-in block.
    if (account) {
        const Entitlement &plan = account->entitlement;
        const bool unlimited = plan.isUnlimited();
        m_email->setFullText(account->account.email);
        m_planName->setFullText(plan.name);
        m_unlimitedRow->setVisible(unlimited);
        m_remaining->setVisible(!unlimited);
        m_progress->setVisible(!unlimited);
        // Shows the raw numbers, for example 30/100 followed by the localized word. Only the bar
        // gets the clamped values, so a negative remainder shows as it is here and as an empty bar
        // below.
        m_remaining->setText(QString::number(plan.remaining) + u'/' + QString::number(plan.actions) + u' '
                             + L10n::text(u"remaining", m_model.prefs().locale));
        const auto [value, total] = progress(plan.remaining, plan.actions);
        // The range goes first because QProgressBar ignores a value outside its current range:
        // setting 300 while the range still ends at 100 would be lost.
        m_progress->setRange(0, total);
        m_progress->setValue(value);
    }
    const bool connecting = m_model.connecting();
    m_connectingBlock->setVisible(connecting);
    m_signIn->setVisible(!connecting);
    m_confirmation->setText(m_model.confirmation());

    const QString &locale = m_model.prefs().locale;
    // The desktop's key where it keeps the shortcut: the user may have chosen another there.
    const bool desktop = desktopHolds();
    const QString shortcut = desktop ? ShortcutText::fromDesktop(m_desktopShortcut->trigger(), locale)
                                     : ShortcutText::display(m_model.prefs().shortcut, locale);
    m_shortcutDisplay->setText(shortcut);
    // Enabled when a press can lead somewhere: to the desktop's own settings for the key or to the
    // recorder.
    m_record->setEnabled(desktop || m_recorder != nullptr);
    m_desktopHolds->setVisible(desktop);
    m_desktopHolds->setText(
        L10n::text(m_desktopUnreachable ? u"desktopShortcutUnreachable" : u"desktopHoldsShortcut", locale));
    SettingsLook::setTint(m_desktopHolds, m_desktopUnreachable ? SettingsLook::Tint::error : SettingsLook::Tint::secondary);
    m_shortcutOff->setVisible(!m_model.shortcutActive());
    m_shortcutOffTitle->setText(L10n::text(u"shortcutNotActive", locale).arg(shortcut));
    // Without a recorder the desktop lets no program take a key: no other program is to blame.
    m_shortcutHelp->setText(m_recorder ? ShortcutText::bindingHelp(m_desktop, locale)
                                       : ShortcutText::commandBindingHelp(m_desktop, locale));
    // Once the desktop binds the command, nothing is amiss any more; a failure keeps the manual way.
    const bool bound = m_commandBinding && m_commandBound;
    // Bound without a failure shows the green line and the remove button; unbound without a
    // failure shows the red title, the help and the add button. A failure adds its own line and
    // keeps the help. So when removing fails, the green line, the help and the failure stand
    // together, because the binding is still in place.
    m_shortcutOffTitle->setVisible(!bound);
    m_shortcutHelp->setVisible(!bound || !m_bindingFailure.isEmpty());
    m_bindingDone->setVisible(bound);
    m_bindingDone->setText(L10n::text(u"gnomeBound", locale).arg(shortcut));
    m_bindingFailed->setVisible(m_commandBinding && !m_bindingFailure.isEmpty());
    m_bindingFailed->setText(m_bindingFailure.isEmpty() ? QString() : L10n::text(m_bindingFailure, locale));
    m_bindCommand->setVisible(m_commandBinding != nullptr);
    m_bindCommand->setText(
        SettingsLook::buttonText(L10n::text(bound ? u"gnomeBindRemove" : u"gnomeBindAdd", locale)));

    const QString &target = m_model.prefs().translationTarget;
    {
        const QSignalBlocker blocker(m_target);
        // A stored target outside the list is shown as it is until the person picks one.
        m_target->setPlaceholderText(target);
        // The match is exact and case-sensitive. A target that is not in the list gives -1, which
        // selects nothing, and only then does the combo box show its placeholder, here the stored
        // target.
        m_target->setCurrentIndex(m_target->findText(target, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    {
        // Only copies the model's answer into the box. Consent is written from the clicked signal
        // alone, which setChecked() does not emit, so a refresh can never give or withdraw it.
        const QSignalBlocker blocker(m_consent);
        m_consent->setChecked(m_model.consentGiven());
    }
    // Nothing to consent to until the service has said where the text goes.
    m_consent->setEnabled(m_model.destination().has_value());
    const AppModel::SettingsNeed need = m_model.settingsNeed();
    // The need alone is not enough: a note also goes away once its condition is met, even if the
    // model still names the need.
    m_signInNote->setVisible(need == AppModel::SettingsNeed::signIn && !account);
    m_consentNote->setVisible(need == AppModel::SettingsNeed::consent && !m_model.consentGiven());
    // The box says it too, for screen readers that announce only the focused control.
    m_consent->setAccessibleDescription(m_consentNote->isVisibleTo(this) ? m_consentNote->text() : QString());
    // Both descriptions ask isVisibleTo(this) rather than isVisible(), which is false for every
    // child while the page is not on screen, as during construction. An empty string removes a
    // description that no longer applies.
    m_signIn->setAccessibleDescription(m_signInNote->isVisibleTo(this) ? m_signInNote->text() : QString());
}

// Moves the focus to the control that supplies what an AI action is missing and scrolls it into
// view. It leaves the focus alone when nothing is needed or the need is already met.
void AccountSettingsView::focusNeed()
{
    QWidget *target = nullptr;
    switch (m_model.settingsNeed()) {
    case AppModel::SettingsNeed::signIn:
        // Also nothing while a sign-in runs, because the button is hidden then. The condition
        // reads as (account or connecting), then the choice.
        target = m_model.account() || m_model.connecting() ? nullptr : m_signIn;
        break;
    case AppModel::SettingsNeed::consent:
        target = m_model.consentGiven() ? nullptr : m_consent;
        break;
    case AppModel::SettingsNeed::none:
        break;
    }
    if (!target)
        return;
    // Given now, the focus is the window's as soon as it is activated.
    target->setFocus(Qt::OtherFocusReason);
    // Found by the object name given in the constructor; if the two names differ, the focus still
    // moves but the page silently stops scrolling.
    if (auto *scroll = findChild<QScrollArea *>(u"accountScroll"_s)) {
        // For consent the note is the thing to reveal, as it stands below the box at the end of
        // the card. The queued call is tied to the scroll area, so it is dropped if the page is
        // destroyed first; 24 is the vertical margin kept around the widget.
        QWidget *shown = target == m_consent ? m_consentNote : target;
        // Scrolled once the page has its size.
        QMetaObject::invokeMethod(
            scroll, [scroll, shown] { scroll->ensureWidgetVisible(shown, 0, 24); }, Qt::QueuedConnection);
    }
}

// Pixmaps and style sheets have their colours fixed when they are made, so everything here must be
// made again after a palette change; changeEvent() sees to that.
void AccountSettingsView::applyColors()
{
    const QPalette &pal = palette();
    const QColor green = SettingsLook::tint(SettingsLook::Tint::green, pal);
    const QColor mint = SettingsLook::tint(SettingsLook::Tint::mint, pal);
    const qreal ratio = devicePixelRatioF();
    const QColor text = pal.color(QPalette::WindowText);
    m_permissionIcon->setPixmap(Symbols::pixmap(u"cursorarrow.rays"_s, text, symbolSize, ratio));
    m_enabledIcon->setPixmap(Symbols::pixmap(u"checkmark.circle.fill"_s, green, symbolSize, ratio));
    m_unlimitedIcon->setPixmap(Symbols::pixmap(u"infinity"_s, mint, symbolSize, ratio));

    // A thin bar in mint on a faint track; only colours go into the sheet.
    QColor track = text;
    track.setAlphaF(0.1f);
    // The radius of 3 is half the height of 6 fixed in buildAccountCard(), which rounds the ends
    // fully; change the two together. The track is written with its alpha, since the plain RGB
    // form would drop it and paint the track in the full text colour.
    m_progress->setStyleSheet(u"QProgressBar { border: none; border-radius: 3px; background: %1; }"
                              "QProgressBar::chunk { border-radius: 3px; background: %2; }"_s.arg(
                                  track.name(QColor::HexArgb), mint.name(QColor::HexRgb)));
}

void AccountSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The entry may have been changed outside the program since the page was made.
    refreshStartAtLogin();
}

// Calls stop() whether or not a recording is running, so stop() has to accept being called when
// there is nothing to end.
void AccountSettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Recording takes every key of the application; it must not outlive the page on screen.
    if (m_recorder)
        m_recorder->stop(m_model);
}

// ActivationChange arrives both when the window gains and when it loses activation, hence the
// isActiveWindow() test: only the loss ends a recording.
void AccountSettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    // The user went back to work: the shortcut must work there, not wait for a key here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_recorder && m_model.recordingShortcut())
        m_recorder->stop(m_model);
}

} // namespace parlo

/*
 * Shows one draft action at a time as a card of widgets that mirrors AppModel and holds no state
 * of its own. The widgets are created once; after that, clicks and edits call the model, its
 * change signals lead back to one refresh, and that refresh rewrites texts, pickers, visibility
 * and enabled state from the model. Values written by a refresh must not look like the person's
 * input, so the pickers are listened to through `activated` and the text boxes through `edited`,
 * which code changes do not emit. A preference change also restyles the widgets, because theme,
 * locale, profile and target all live in the preferences.
 */
#include "ResultView.h"

#include "AppModel.h"
#include "ClampedLabel.h"
#include "KeyboardLayouts.h"
#include "L10n.h"
#include "MenuSurface.h"
#include "MenuTheme.h"
#include "PanelWidgets.h"
#include "Symbols.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Plain text is forced because a QLabel otherwise guesses the format: a text such as "<b>Hi</b>"
// would lose its tags instead of being shown as written. The parent owns the label.
QLabel *plainLabel(const QString &name, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Gives the row a widget of its own, since a bare layout cannot be hidden: refresh shows or hides
// the whole row with one setVisible. The layout comes back through the reference for the caller to
// fill and belongs to the returned widget.
QWidget *row(const QString &name, QWidget *parent, QHBoxLayout *&layout)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return widget;
}

} // namespace

// Each name is both the picker's label and the value stored in the preferences. Changing a
// spelling therefore leaves an already stored target without a match, and refreshTarget then shows
// it as a placeholder.
const QStringList &ResultView::translationTargets()
{
    static const QStringList targets{u"English"_s, u"Español"_s, u"Українська"_s, u"Русский"_s,
                                     u"Deutsch"_s, u"Français"_s, u"Polski"_s};
    return targets;
}

ResultView::ResultView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The size stays the same for all actions and states, so rows that appear take their height
    // from the draft box or from the empty space at the foot.
    setFixedSize(panelSize);
    // The order matters: applyTheme and refresh use the widgets that build creates, and the
    // model's signals are connected only once all three have run.
    build();
    applyTheme();
    refresh();

    // Styles are set only here and in the constructor; a plain refresh leaves them alone apart
    // from the action icon, which it redraws in the theme's colour.
    connect(&m_model, &AppModel::prefsChanged, this, [this] {
        applyTheme();
        refresh();
    });
    // The signals share one pointer type, which the braced list needs to compile. A model call
    // that emits several of them runs refresh several times, each pass giving the same result for
    // the same model state.
    for (auto signal : {&AppModel::accountChanged, &AppModel::messageChanged, &AppModel::sourceChanged,
                        &AppModel::draftChanged, &AppModel::busyChanged, &AppModel::insertingChanged,
                        &AppModel::actionChanged,
                        &AppModel::layoutFromChanged, &AppModel::layoutToChanged})
        connect(&m_model, signal, this, &ResultView::refresh);
}

void ResultView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Must stay a direct child of this view: ParloPanel::setContent looks for a MenuSurface only
    // among the content's direct children, and takes the window's shape from its outline. One
    // level deeper, the panel would keep its whole rectangle.
    m_card = new MenuSurface(this);
    outer->addWidget(m_card);

    auto *stack = new QVBoxLayout(m_card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(11);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_actionIcon = new QLabel(m_card);
    m_actionIcon->setObjectName(u"actionIcon"_s);
    m_actionIcon->setTextFormat(Qt::PlainText);
    // A fixed box a little larger than the 18-pixel symbol keeps the title in place when the
    // action, and with it the icon, changes.
    m_actionIcon->setFixedSize(20, 20);
    m_actionTitle = plainLabel(u"actionTitle"_s, PanelWidgets::headlineFont(), m_card);
    m_customize = PanelWidgets::iconButton(u"gearshape"_s, m_card);
    m_customize->setObjectName(u"customize"_s);
    m_close = PanelWidgets::iconButton(u"xmark"_s, m_card);
    m_close->setObjectName(u"close"_s);
    header->addWidget(m_actionIcon);
    header->addWidget(m_actionTitle);
    header->addStretch(1);
    header->addWidget(m_customize);
    header->addWidget(m_close);
    stack->addLayout(header);

    // 2. Options: the keyboard pair for fix layout, else the profile and target pickers.
    QHBoxLayout *layoutRow = nullptr;
    m_layoutRow = row(u"layoutRow"_s, m_card, layoutRow);
    m_layoutFrom = plainLabel(u"layoutFrom"_s, PanelWidgets::captionFont(), m_layoutRow);
    m_swap = new QPushButton(m_layoutRow);
    m_swap->setObjectName(u"swapLayout"_s);
    m_layoutTo = plainLabel(u"layoutTo"_s, PanelWidgets::captionFont(), m_layoutRow);
    layoutRow->addWidget(m_layoutFrom);
    // Equal stretch on both sides of the swap button keeps the two gaps equal, whatever the
    // lengths of the layout names.
    layoutRow->addStretch(1);
    layoutRow->addWidget(m_swap);
    layoutRow->addStretch(1);
    layoutRow->addWidget(m_layoutTo);
    stack->addWidget(m_layoutRow);
    m_layoutHelp = plainLabel(u"layoutHelp"_s, PanelWidgets::systemFont(10), m_card);
    m_layoutHelp->setWordWrap(true);
    stack->addWidget(m_layoutHelp);

    QHBoxLayout *profileRow = nullptr;
    m_profileRow = row(u"profileRow"_s, m_card, profileRow);
    m_profileLabel = plainLabel(u"profileLabel"_s, PanelWidgets::captionFont(), m_profileRow);
    m_profile = new PanelComboBox(m_profileRow);
    m_profile->setObjectName(u"profile"_s);
    m_profile->setFont(PanelWidgets::captionFont());
    // Keeps the size hint independent of the item texts. Profile names come from the account and
    // can be long, and the card has a fixed width.
    m_profile->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_profile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_profileLabel->setBuddy(m_profile);
    profileRow->addWidget(m_profileLabel);
    profileRow->addWidget(m_profile, 1);
    stack->addWidget(m_profileRow);

    QHBoxLayout *targetRow = nullptr;
    m_targetRow = row(u"targetRow"_s, m_card, targetRow);
    m_targetLabel = plainLabel(u"targetLabel"_s, PanelWidgets::captionFont(), m_targetRow);
    m_target = new PanelComboBox(m_targetRow);
    m_target->setObjectName(u"target"_s);
    m_target->setFont(PanelWidgets::captionFont());
    // Filled once, as the list never changes; the profile picker is filled by refreshProfiles
    // instead.
    m_target->addItems(translationTargets());
    m_target->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_targetLabel->setBuddy(m_target);
    targetRow->addWidget(m_targetLabel);
    targetRow->addWidget(m_target, 1);
    m_auto = plainLabel(u"autoDetect"_s, PanelWidgets::systemFont(10), m_card);
    m_auto->setWordWrap(true);
    // The note belongs to the picker above it and sits close to it.
    m_targetBlock = new QWidget(m_card);
    auto *targetBlock = new QVBoxLayout(m_targetBlock);
    targetBlock->setContentsMargins(0, 0, 0, 0);
    targetBlock->setSpacing(4);
    targetBlock->addWidget(m_targetRow);
    targetBlock->addWidget(m_auto);
    stack->addWidget(m_targetBlock);

    // 3. and 4. The selected text.
    auto *sourceBlock = new QVBoxLayout;
    sourceBlock->setSpacing(5);
    auto *sourceHeader = new QHBoxLayout;
    m_sourceTitle = plainLabel(u"sourceTitle"_s, PanelWidgets::captionFont(), m_card);
    m_paste = new QPushButton(m_card);
    m_paste->setObjectName(u"paste"_s);
    m_paste->setFont(PanelWidgets::captionFont());
    sourceHeader->addWidget(m_sourceTitle);
    sourceHeader->addStretch(1);
    sourceHeader->addWidget(m_paste);
    sourceBlock->addLayout(sourceHeader);
    m_source = new TextBox(0.04, 9, 6, m_card);
    m_source->setObjectName(u"sourceBox"_s);
    m_source->editor()->setObjectName(u"source"_s);
    m_source->editor()->setFont(PanelWidgets::systemFont(12));
    m_source->setFixedHeight(62);
    sourceBlock->addWidget(m_source);
    stack->addLayout(sourceBlock);

    // 5. The draft and its buttons, or the progress row.
    m_draft = new TextBox(0.05, 10, 7, m_card);
    m_draft->setObjectName(u"draftBox"_s);
    m_draft->editor()->setObjectName(u"draft"_s);
    m_draft->editor()->setFont(PanelWidgets::systemFont(13));
    m_draft->editor()->setAccessibleName(u"Draft"_s);
    m_draft->setMinimumHeight(95);
    m_draft->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stack->addWidget(m_draft, 1);

    // Said of a translation made for a target other than the one now chosen.
    m_madeFor = plainLabel(u"madeFor"_s, PanelWidgets::systemFont(10), m_card);
    m_madeFor->setWordWrap(true);
    stack->addWidget(m_madeFor);
    // Said where the selection came from a read-only field or a terminal: no Insert then.
    m_copyOnly = plainLabel(u"copyOnly"_s, PanelWidgets::systemFont(10), m_card);
    m_copyOnly->setWordWrap(true);
    stack->addWidget(m_copyOnly);

    QHBoxLayout *buttons = nullptr;
    m_buttonRow = row(u"buttonRow"_s, m_card, buttons);
    m_generate = new QPushButton(m_buttonRow);
    m_generate->setObjectName(u"generate"_s);
    m_generate->setDefault(true);
    m_copy = new QPushButton(m_buttonRow);
    m_copy->setObjectName(u"copy"_s);
    m_insert = new QPushButton(m_buttonRow);
    m_insert->setObjectName(u"insert"_s);
    buttons->addWidget(m_generate);
    buttons->addStretch(1);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_insert);
    stack->addWidget(m_buttonRow);

    QHBoxLayout *progress = nullptr;
    m_progressRow = row(u"progressRow"_s, m_card, progress);
    progress->setContentsMargins(0, 12, 0, 12);
    m_spinner = new Spinner(16, m_progressRow);
    m_spinner->setObjectName(u"spinner"_s);
    m_working = plainLabel(u"working"_s, PanelWidgets::calloutFont(), m_progressRow);
    progress->addWidget(m_spinner);
    progress->addWidget(m_working, 1);
    stack->addWidget(m_progressRow);

    // 6. and 7. The message and the reminder to review.
    m_message = new ClampedLabel(2, m_card);
    m_message->setObjectName(u"message"_s);
    m_message->setFont(PanelWidgets::captionFont());
    m_review = plainLabel(u"review"_s, PanelWidgets::systemFont(10), m_card);
    m_review->setWordWrap(true);
    // The two notes at the foot read as one block.
    auto *notes = new QVBoxLayout;
    notes->setSpacing(5);
    notes->addWidget(m_message);
    notes->addWidget(m_review);
    stack->addLayout(notes);
    // Rows start at the top; a shown draft takes the spare height.
    stack->addStretch(0);

    // Writes go through the model; its change signals bring the new state back.
    connect(m_customize, &QToolButton::clicked, this, [this] {
        // The callback is optional: while none is set, the click does nothing.
        if (m_model.showMenuSettings)
            m_model.showMenuSettings();
    });
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_model.closeOverlays)
            m_model.closeOverlays();
    });
    connect(m_swap, &QPushButton::clicked, this, [this] { m_model.swapLayout(); });
    // `activated` fires only for a person's pick, so the index set in refreshProfiles is not
    // written back as a choice. The id is taken from the item data, as two profiles may share a
    // name, and copied first, because the update can lead to a refresh that rebuilds the list.
    connect(m_profile, &QComboBox::activated, this, [this](int index) {
        const QString id = m_profile->itemData(index).toString();
        m_model.updatePrefs([&id](Preferences &prefs) { prefs.activeProfileId = id; });
    });
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        const QString target = m_target->itemText(index);
        m_model.updatePrefs([&target](Preferences &prefs) { prefs.translationTarget = target; });
    });
    connect(m_paste, &QPushButton::clicked, this, [this] {
        m_model.useCopiedText();
        if (m_model.action() == ParloAction::fixLayout)
            m_model.updateLayoutDirection();
        // Pasting drops the captured selection, which has no change signal of its own.
        refresh();
    });
    // The model's answer to an edit comes back through refresh, which calls setText with the text
    // the box already shows. That leaves the cursor alone and emits no `edited`, so typing does
    // not loop.
    connect(m_source, &TextBox::edited, this, [this](const QString &text) {
        // Stored before the conversion below, which has to work on the text just typed and not on
        // the previous one.
        m_model.setSource(text);
        // A typed correction of the selected text is converted again at once.
        if (m_model.action() == ParloAction::fixLayout)
            m_model.updateLayout();
    });
    connect(m_draft, &TextBox::edited, this, [this](const QString &text) { m_model.setDraft(text); });
    connect(m_generate, &QPushButton::clicked, this, [this] { m_model.generate(); });
    connect(m_copy, &QPushButton::clicked, this, [this] { m_model.copyDraft(); });
    connect(m_insert, &QPushButton::clicked, this, [this] {
        m_model.insertDraft();
        // Insert's visibility and enabled state depend on the model's context, and none of the
        // connected signals reports a change of it.
        refresh();
    });
}

void ResultView::applyTheme()
{
    const RingPreferences &ring = m_model.prefs().menu;
    m_card->setRing(ring);
    const MenuTheme theme(ring);
    PanelWidgets::setSymbol(m_customize, u"gearshape"_s, theme, 16);
    PanelWidgets::setSymbol(m_close, u"xmark"_s, theme, 15);
    PanelWidgets::setSymbol(m_swap, u"arrow.left.arrow.right"_s, theme, 16);
    // The list type is spelled out because m_message is a ClampedLabel: with mixed pointer types
    // the compiler could not deduce it.
    for (QLabel *label :
         std::initializer_list<QLabel *>{m_layoutHelp, m_auto, m_sourceTitle, m_madeFor, m_copyOnly, m_message,
                                         m_review})
        PanelWidgets::makeSecondary(label, theme);
    // Has to come before the padding added below. That rule is appended to the sheet set here, and
    // of two equally specific rules the later one wins.
    for (QPushButton *button : {m_swap, m_paste, m_copy, m_insert})
        PanelWidgets::styleButton(button, theme);
    // The small button beside the caption is as compact as its text.
    m_paste->setStyleSheet(m_paste->styleSheet() + u"QPushButton { padding: 2px 9px; }"_s);
    PanelWidgets::styleProminentButton(m_generate, theme);
    for (QComboBox *combo : {m_profile, m_target})
        PanelWidgets::styleComboBox(combo, theme);
    for (TextBox *box : {m_source, m_draft})
        box->setTheme(theme);
}

// Sets the texts again on each refresh, so a new locale, action or keyboard pair needs no path of
// its own. The message and the note about another target depend on more than the locale and are
// set in refresh.
void ResultView::refreshTexts()
{
    const QString &locale = m_model.prefs().locale;
    // Holds a reference into the model's preferences, which is fine as long as nothing in this
    // method changes them. Keys are null-terminated UTF-16 literals.
    auto text = [&locale](const char16_t *key) { return L10n::text(QStringView(key), locale); };
    const ParloAction action = m_model.action();
    // The action's raw value doubles as its text key, so a new action needs a text under that key.
    m_actionTitle->setText(L10n::text(ParloActions::rawValue(action), locale));
    const MenuTheme theme(m_model.prefs().menu);
    // Drawn anew each time with the widget's present pixel ratio, so a move to another screen is
    // picked up at the next refresh.
    m_actionIcon->setPixmap(
        Symbols::pixmap(ParloActions::symbol(action), theme.foreground(), 18, devicePixelRatioF()));
    m_customize->setAccessibleName(text(u"customize"));
    m_customize->setToolTip(text(u"customize"));
    m_close->setAccessibleName(text(u"close"));
    m_close->setToolTip(text(u"close"));
    m_swap->setAccessibleName(text(u"swapLayout"));
    m_swap->setToolTip(text(u"swapLayout"));
    m_layoutFrom->setText(KeyboardLayouts::name(m_model.layoutFrom()));
    m_layoutTo->setText(KeyboardLayouts::name(m_model.layoutTo()));
    m_layoutHelp->setText(text(u"layoutHelp"));
    m_profileLabel->setText(text(u"profile"));
    m_profile->setAccessibleName(text(u"profile"));
    m_targetLabel->setText(text(u"target"));
    m_target->setAccessibleName(text(u"target"));
    m_auto->setText(text(u"auto"));
    // The key `message` stands for the selected text here, not for the status line in m_message.
    m_sourceTitle->setText(text(u"message"));
    m_paste->setText(text(u"paste"));
    m_source->editor()->setAccessibleName(text(u"message"));
    m_generate->setText(text(u"generate"));
    m_copy->setText(text(u"copy"));
    m_insert->setText(text(u"insert"));
    m_copyOnly->setText(text(u"copyOnly"));
    m_working->setText(text(u"working"));
    m_review->setText(text(u"review"));
}

// Brings the picker in line with the account's profiles and then selects the active one. Without
// an account the list is empty, so the picker is cleared and has no selection.
void ResultView::refreshProfiles()
{
    const std::optional<AccountState> &account = m_model.account();
    const QList<BusinessProfile> profiles = account ? account->profiles : QList<BusinessProfile>();
    // Compares sizes first, then ids and names in order, stopping at the first difference. Going
    // from A, B to A, C keeps the size 2 but fails at index 1, so the list is rebuilt; an
    // unchanged list is left as it is.
    bool same = m_profile->count() == profiles.size();
    for (qsizetype i = 0; same && i < profiles.size(); ++i)
        same = m_profile->itemData(int(i)).toString() == profiles[i].id && m_profile->itemText(int(i)) == profiles[i].name;
    // Clearing, filling and selecting would each emit index changes. The blocker holds them back
    // until the method returns, by which time the final index is set.
    const QSignalBlocker blocker(m_profile);
    if (!same) {
        m_profile->clear();
        for (const BusinessProfile &profile : profiles)
            m_profile->addItem(profile.name, profile.id);
    }
    // The profile a request would use: the chosen one, else the first.
    const std::optional<BusinessProfile> active = m_model.profile();
    // findData gives -1 for an id that is not in the list, so an unknown profile ends like no
    // profile: nothing is selected.
    m_profile->setCurrentIndex(active ? m_profile->findData(active->id) : -1);
}

void ResultView::refreshTarget()
{
    const QString &target = m_model.prefs().translationTarget;
    const QSignalBlocker blocker(m_target);
    // The match is exact, case included: a stored "English" gives index 0, while "english" or
    // "Italiano" gives -1, and the placeholder set below then carries the stored name.
    const int index = m_target->findText(target, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A stored target outside the list is shown, not replaced, until the person picks one.
    m_target->setPlaceholderText(target);
    m_target->setCurrentIndex(index);
}

// Derives the whole view from the model and writes nothing back, so it can run at any time after
// build and as often as needed.
void ResultView::refresh()
{
    refreshTexts();
    const ParloAction action = m_model.action();
    const bool fixLayout = action == ParloAction::fixLayout;
    const bool busy = m_model.busy();
    const bool hasDraft = !m_model.draft().isEmpty();

    // The action picks the option rows: fix layout shows the keyboard pair and its help, translate
    // shows the target block and, with an account, the profile, and other actions show the profile
    // alone.
    m_layoutRow->setVisible(fixLayout);
    m_layoutHelp->setVisible(fixLayout);
    m_profileRow->setVisible(!fixLayout && m_model.account().has_value());
    const bool translate = action == ParloAction::translate;
    m_targetBlock->setVisible(translate);
    refreshProfiles();
    refreshTarget();
    // Locked while a request runs, so the pickers keep showing the choices present when it began.
    m_profile->setEnabled(!busy);
    m_target->setEnabled(!busy);

    m_paste->setEnabled(!busy);
    m_source->setEnabled(!busy);
    m_source->setText(m_model.source());

    m_draft->setVisible(!busy && hasDraft);
    // Set even while the box is hidden, so it already holds the current draft when it appears.
    m_draft->setText(m_model.draft());
    // Trades places with the progress row further down: one is shown when busy, the other when
    // not.
    m_buttonRow->setVisible(!busy);
    // Fix layout needs no request button, since editing the source already converts it through
    // updateLayout.
    m_generate->setVisible(!fixLayout);
    m_copy->setEnabled(hasDraft);
    // A field that takes no text offers Copy alone, and says why.
    const bool copyOnly = m_model.context && !m_model.context->writable;
    // The context gives three cases: a writable one shows Insert and enables it once there is a
    // draft and no insertion is running; a read-only one hides it; with no context at all it stays
    // visible but disabled.
    m_insert->setVisible(!copyOnly);
    m_insert->setEnabled(hasDraft && m_model.context.has_value() && !m_model.inserting());
    m_copyOnly->setVisible(copyOnly && !busy);
    // A translation made before the target changed is offered as what it is.
    const QString &locale = m_model.prefs().locale;
    // True, for example, when a draft was made for Deutsch and Polski was picked afterwards. Both
    // names go into one arg call, which replaces the markers in a single pass, so a "%1" inside a
    // target name is not replaced again.
    const bool otherTarget = m_model.draftForOtherTarget();
    const QString madeFor = otherTarget ? L10n::text(u"draftMadeFor", locale)
                                              .arg(m_model.draftTarget(), m_model.prefs().translationTarget)
                                        : QString();
    m_madeFor->setText(madeFor);
    m_madeFor->setVisible(otherTarget && !busy);
    // The same note goes on the buttons that would use the draft, for pointer and screen reader
    // alike. When the targets agree again, the empty string clears it.
    for (QPushButton *button : {m_copy, m_insert}) {
        button->setToolTip(madeFor);
        button->setAccessibleDescription(madeFor);
    }
    // Showing the row also sets the spinner turning, as it runs only while shown.
    m_progressRow->setVisible(busy);

    m_message->setFullText(m_model.message());
    // An empty message hides its label, so the foot keeps no blank line above the reminder.
    m_message->setVisible(!m_model.message().isEmpty());
}

// Catches up on what changed without a signal while the view was hidden, such as the model's
// context or the screen's pixel ratio.
void ResultView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

} // namespace parlo

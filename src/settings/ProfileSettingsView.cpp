/*
 * Edits a copy of the active business profile, m_edited, and hands it to the model on Save. Typing
 * goes into the copy, and reload() replaces it with the model's profile, dropping what was not
 * saved. That happens when the page is shown, when another account or profile becomes active, and
 * after a refresh. Other account changes redraw only the picker and the signed-in state, so that
 * typing survives them. Saving and refreshing run as tasks that can finish after the page is gone.
 */
#include "ProfileSettingsView.h"

#include "AppModel.h"
#include "PanelWidgets.h"
#include "SettingsLook.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Empty when signed out, so signing in or out counts as a change of account just as switching
// does.
std::optional<QString> accountId(const AppModel &model)
{
    if (!model.account())
        return std::nullopt;
    return model.account()->account.id;
}

// Shows value unless the field already holds it, so that the cursor of a person typing stays.
void showText(QLineEdit *field, const QString &value)
{
    if (field->text() != value)
        field->setText(value);
}

// A task's failure that escaped it reaches the status line instead of ending the program.
UnhandledFailure reportTo(AppModel &model)
{
    // The task may end after the model is gone; the guarded pointer then turns null and the
    // failure is dropped.
    return [model = QPointer<AppModel>(&model)](std::exception_ptr failure) {
        if (!model)
            return;
        try {
            // Throwing it again is the way to learn the type: a std::exception brings its own
            // text, anything else gets a general sentence.
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            model->setMessage(QString::fromUtf8(error.what()));
        } catch (...) {
            model->setMessage(u"Something went wrong. Please try again."_s);
        }
    };
}

} // namespace

// For example, 1234.5 in EUR per hour gives "1,234.5 EUR / hour" in English and "1.234,5 EUR /
// hour" in German, and 12.0 is written as "12".
QString ProfileSettingsView::priceText(const Price &price, const QString &locale)
{
    // The shortest digits that give the amount back, grouped as the language groups them,
    // never in exponent form.
    const QString amount = QLocale(locale).toString(price.amount, 'f', QLocale::FloatingPointShortest);
    return amount + u' ' + price.currency + u" / "_s + price.unit;
}

// The order matters: build() makes the widgets the others write to, retranslate() sets the locale
// that prices are formatted with, and reload() then fills in the profile.
ProfileSettingsView::ProfileSettingsView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_accountId(parlo::accountId(model))
    , m_activeProfileId(model.prefs().activeProfileId)
{
    build();
    retranslate();
    reload();
    connect(&m_model, &AppModel::accountChanged, this, [this] {
        renderAccount();
        const std::optional<QString> id = parlo::accountId(m_model);
        // The signal also comes for changes within the same account. Only a different id replaces
        // the copy, so that such an update does not wipe what is being typed.
        if (id != m_accountId) {
            m_accountId = id;
            reload();
        }
    });
    connect(&m_model, &AppModel::prefsChanged, this, [this] {
        const Preferences &prefs = m_model.prefs();
        // A change of language alone rewrites the titles and prices and leaves the edited text
        // untouched.
        if (prefs.locale != m_locale)
            retranslate();
        if (prefs.activeProfileId != m_activeProfileId) {
            m_activeProfileId = prefs.activeProfileId;
            renderAccount();
            reload();
        }
    });
}

void ProfileSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and must not discard edits. Being shown by the program, as on a change of page,
    // starts from the stored profile.
    if (!event->spontaneous())
        reload();
}

void ProfileSettingsView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    outer->addWidget(SettingsLook::scrollArea(content, this));
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(22, 0, 22, 12);
    page->setSpacing(14);

    // Signed in: the picker, then the form of the profile being edited.
    QVBoxLayout *signedIn = nullptr;
    m_signedIn = SettingsLook::boxWidget(content, signedIn, 14, u"signedIn"_s);
    m_fields = new QFormLayout;
    m_fields->setHorizontalSpacing(12);
    m_fields->setVerticalSpacing(10);
    m_fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_profileTitle = SettingsLook::plainLabel(m_signedIn);
    m_profile = new QComboBox(m_signedIn);
    m_profile->setObjectName(u"profile"_s);
    m_profile->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Keeps the picker at a usable width when the names are short or there are none.
    m_profile->setMinimumContentsLength(16);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(m_profile);
    pickerRow->addStretch(1);
    m_fields->addRow(m_profileTitle, pickerRow);
    // Sent for a person's choice and not for setCurrentIndex(). The choice is only written to the
    // preferences; the form follows through prefsChanged, which loads the other profile and drops
    // unsaved edits.
    connect(m_profile, &QComboBox::activated, this, [this](int index) {
        const QString id = m_profile->itemData(index).toString();
        m_model.updatePrefs([&](Preferences &p) { p.activeProfileId = id; });
    });

    // Makes one titled line of the form and ties it to a member of the profile: the call for
    // "tone" writes to m_edited->tone. The title and the edit are handed back through the
    // references, so renderForm() and retranslate() can reach them.
    const auto field = [this](const char *name, QLabel *&title, QLineEdit *&edit, QString BusinessProfile::*member) {
        title = SettingsLook::plainLabel(m_signedIn);
        edit = new QLineEdit(m_signedIn);
        edit->setObjectName(QString::fromLatin1(name));
        title->setBuddy(edit);
        m_fields->addRow(title, edit);
        // Only a person's typing reaches the copy, and only while there is one.
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString &text) {
            if (m_edited)
                (*m_edited).*member = text;
        });
    };
    field("name", m_nameTitle, m_name, &BusinessProfile::name);
    field("company", m_companyTitle, m_company, &BusinessProfile::company);
    field("replyLanguage", m_languageTitle, m_language, &BusinessProfile::language);
    field("tone", m_toneTitle, m_tone, &BusinessProfile::tone);
    signedIn->addLayout(m_fields);

    QVBoxLayout *form = nullptr;
    m_form = SettingsLook::boxWidget(m_signedIn, form, 14, u"form"_s);
    m_instructionsTitle = SettingsLook::plainLabel(m_form, SettingsLook::headlineFont());
    form->addWidget(m_instructionsTitle);
    m_instructions = new TextBox(0.04, 9, 6, m_form);
    m_instructions->setObjectName(u"instructionsBox"_s);
    m_instructions->editor()->setObjectName(u"instructions"_s);
    m_instructions->setFixedHeight(120);
    // The buddy is the editor inside the box, as that is what takes the text.
    m_instructionsTitle->setBuddy(m_instructions->editor());
    form->addWidget(m_instructions);
    connect(m_instructions, &TextBox::edited, this, [this](const QString &text) {
        if (m_edited)
            m_edited->instructions = text;
    });

    m_pricesTitle = SettingsLook::plainLabel(m_form, SettingsLook::headlineFont());
    form->addWidget(m_pricesTitle);
    // A layout of its own, so that rows made again later still land between the heading and the
    // note.
    m_priceRows = new QVBoxLayout;
    m_priceRows->setSpacing(6);
    form->addLayout(m_priceRows);
    m_priceInfo = SettingsLook::noteLabel(m_form, u"priceInfo"_s);
    form->addWidget(m_priceInfo);

    auto *buttons = new QHBoxLayout;
    m_save = SettingsLook::pushButton(m_form, u"save"_s);
    SettingsLook::makeProminent(m_save);
    m_refresh = SettingsLook::pushButton(m_form, u"refresh"_s);
    buttons->addWidget(m_save);
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    form->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &ProfileSettingsView::save);
    connect(m_refresh, &QPushButton::clicked, this, &ProfileSettingsView::refresh);
    signedIn->addWidget(m_form);
    page->addWidget(m_signedIn);

    // Signed out: why to sign in, and the button.
    QVBoxLayout *signedOut = nullptr;
    m_signedOut = SettingsLook::boxWidget(content, signedOut, 14, u"signedOut"_s);
    // The same words as on the account page, here as a quieter note above the button.
    m_shared = SettingsLook::wrappingLabel(m_signedOut, SettingsLook::bodyFont(), u"shared"_s);
    SettingsLook::setTint(m_shared, SettingsLook::Tint::secondary);
    signedOut->addWidget(m_shared);
    m_signIn = SettingsLook::pushButton(m_signedOut, u"signIn"_s);
    SettingsLook::makeProminent(m_signIn);
    signedOut->addWidget(m_signIn, 0, Qt::AlignLeft);
    connect(m_signIn, &QPushButton::clicked, this, [this] { m_model.connectAccount(); });
    page->addWidget(m_signedOut);
    // Takes up the spare height, so that a short page stays at the top.
    page->addStretch(1);
}

// Discards unsaved edits. Without a profile the copy is empty, and renderForm() hides the form.
void ProfileSettingsView::reload()
{
    m_edited = m_model.profile();
    renderAccount();
    renderForm();
}

// Leaves the form alone, so it can run while someone is typing there.
void ProfileSettingsView::renderAccount()
{
    const std::optional<AccountState> &account = m_model.account();
    m_signedIn->setVisible(account.has_value());
    m_signedOut->setVisible(!account.has_value());

    // Refilling the list and setting the index are not a person's choice and should not be
    // reported as one.
    const QSignalBlocker blocker(m_profile);
    const QList<BusinessProfile> profiles = account ? account->profiles : QList<BusinessProfile>();
    // Entries are made again only when they change, so that an open list is left alone.
    bool same = m_profile->count() == profiles.size();
    // Compares names as well as ids, in order, so that a renamed or moved profile also renews the
    // list. It stops at the first difference.
    for (qsizetype i = 0; same && i < profiles.size(); ++i) {
        same = m_profile->itemText(int(i)) == profiles.at(i).name
            && m_profile->itemData(int(i)).toString() == profiles.at(i).id;
    }
    if (!same) {
        m_profile->clear();
        for (const BusinessProfile &profile : profiles)
            m_profile->addItem(profile.name, profile.id);
    }
    m_profile->setEnabled(!profiles.isEmpty());
    if (!account)
        return;
    // A stored choice that names no profile means the first one, which is what is shown.
    const std::optional<BusinessProfile> active = m_model.profile();
    // findData() gives -1 for an id that is not listed, which shows no choice, the same as having
    // no profile.
    m_profile->setCurrentIndex(active ? m_profile->findData(active->id) : -1);
}

void ProfileSettingsView::renderForm()
{
    const bool editing = m_edited.has_value();
    // Hides each title together with its field. The picker is a row of the same layout and stays,
    // so a profile can still be chosen.
    for (QLineEdit *edit : {m_name, m_company, m_language, m_tone})
        m_fields->setRowVisible(edit, editing);
    m_form->setVisible(editing);
    // With nothing to edit, an empty profile clears the hidden fields, so that no text of an
    // earlier account stays in them.
    const BusinessProfile shown = m_edited.value_or(BusinessProfile{});
    showText(m_name, shown.name);
    showText(m_company, shown.company);
    showText(m_language, shown.language);
    showText(m_tone, shown.tone);
    m_instructions->setText(shown.instructions);
    renderPrices();
}

// Prices are shown here but not edited. Rows are made anew each time, and without a profile the
// old ones are still removed first.
void ProfileSettingsView::renderPrices()
{
    // Deleting a row also takes it out of its layout. It can be done directly, as a row holds only
    // labels and no button whose click might still be running.
    qDeleteAll(m_prices);
    m_prices.clear();
    if (!m_edited)
        return;
    const QList<Price> &prices = m_edited->prices;
    for (qsizetype i = 0; i < prices.size(); ++i) {
        QHBoxLayout *line = nullptr;
        QWidget *row = SettingsLook::boxWidget(m_form, line, 12, u"price"_s + QString::number(i));
        QLabel *label = SettingsLook::plainLabel(row, SettingsLook::bodyFont(), u"priceLabel"_s);
        label->setText(prices.at(i).label);
        QLabel *amount =
            SettingsLook::plainLabel(row, SettingsLook::monospacedDigits(SettingsLook::bodyFont()), u"priceAmount"_s);
        amount->setText(priceText(prices.at(i), m_locale));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The label takes the spare width, which moves the amounts to the right edge, one under
        // the other.
        line->addWidget(label, 1);
        line->addWidget(amount);
        m_priceRows->addWidget(row);
        m_prices.append(row);
    }
}

void ProfileSettingsView::retranslate()
{
    // Set first, because renderPrices() at the end formats with it and prefsChanged is compared
    // against it.
    m_locale = m_model.prefs().locale;
    // Gives the control the title's text as its accessible name. Line edits also show it as their
    // placeholder; the picker and the instructions editor do not.
    const auto titled = [this](QLabel *title, QWidget *control, const QString &key) {
        const QString text = m_model.text(key);
        title->setText(text);
        control->setAccessibleName(text);
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            edit->setPlaceholderText(text);
    };
    titled(m_profileTitle, m_profile, u"profile"_s);
    titled(m_nameTitle, m_name, u"name"_s);
    titled(m_companyTitle, m_company, u"company"_s);
    titled(m_languageTitle, m_language, u"replyLanguage"_s);
    titled(m_toneTitle, m_tone, u"tone"_s);
    titled(m_instructionsTitle, m_instructions->editor(), u"instructions"_s);
    m_pricesTitle->setText(m_model.text(u"prices"_s));
    m_priceInfo->setText(m_model.text(u"priceInfo"_s));
    m_save->setText(SettingsLook::buttonText(m_model.text(u"save"_s)));
    m_refresh->setText(SettingsLook::buttonText(m_model.text(u"refresh"_s)));
    m_shared->setText(m_model.text(u"shared"_s));
    m_signIn->setText(SettingsLook::buttonText(m_model.text(u"signIn"_s)));
    // Amounts are written the way the language writes numbers.
    renderPrices();
}

void ProfileSettingsView::save()
{
    if (!m_edited)
        return;
    // The task gets its own copy of the profile, so typing on while it is being saved does not
    // alter what is sent. It holds no pointer to the page, which may be closed meanwhile.
    launch(
        [model = &m_model, profile = *m_edited](CancellationPtr) -> QCoro::Task<void> {
            co_await model->saveProfile(profile);
        },
        reportTo(m_model));
}

// Gets the model's data anew and then shows it, dropping unsaved edits.
void ProfileSettingsView::refresh()
{
    launch(
        [model = &m_model, page = QPointer<ProfileSettingsView>(this)](CancellationPtr) -> QCoro::Task<void> {
            // The page is reloaded only after this succeeds. If it throws, the edits stay and the
            // failure goes to the status line. The page may be destroyed during the wait, hence
            // the check of the guarded pointer afterwards.
            co_await model->refresh();
            if (page)
                page->reload();
        },
        reportTo(m_model));
}

} // namespace parlo

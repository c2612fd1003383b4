/*
 * Shows what a ModelSetup knows and passes clicks on to it. Buttons and fields call the setup,
 * which announces a change, and refresh() then repaints the card from the setup's state. What the
 * person enters lives in the widgets themselves and is read at the moment Test or Save is pressed.
 * open() has to load the saved values before it fills the fields, and it fills them before asking
 * for the models of that address. m_listedFor and m_foundShown remember what was last asked for
 * and last drawn, so that repeated refreshes neither ask again nor rebuild rows.
 */
#include "ModelSourceCard.h"

#include "AppModel.h"
#include "ModelSetup.h"
#include "SettingsLook.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parlo {

// Builds the widgets once and without texts; the refresh() at the end fills those in and settles
// what is visible. A null `setup` is replaced here, so m_setup can be dereferenced everywhere else
// without a check.
ModelSourceCard::ModelSourceCard(AppModel &model, std::unique_ptr<ModelSetup> setup, QWidget *parent)
    : CardStyle(12, parent), m_model(model), m_setup(setup ? std::move(setup) : std::make_unique<ModelSetup>(model))
{
    setObjectName(u"modelCard"_s);
    QVBoxLayout *column = stack();

    m_title = SettingsLook::plainLabel(this, SettingsLook::headlineFont(), u"modelTitle"_s);
    column->addWidget(m_title);
    m_info = SettingsLook::explanationLabel(this, u"modelInfo"_s);
    column->addWidget(m_info);

    QHBoxLayout *now = nullptr;
    QWidget *nowRow = SettingsLook::boxWidget(this, now, 12, u"modelNowRow"_s);
    m_summary = SettingsLook::wrappingLabel(nowRow, SettingsLook::bodyFont(), u"modelSummary"_s);
    m_change = SettingsLook::pushButton(nowRow, u"modelChange"_s);
    now->addWidget(m_summary, 1);
    now->addWidget(m_change, 0, Qt::AlignVCenter);
    column->addWidget(nowRow);

    // The chooser, hidden until Change is pressed.
    QVBoxLayout *editor = nullptr;
    m_editor = SettingsLook::boxWidget(this, editor, 10, u"modelEditor"_s);
    m_sources = new QButtonGroup(this);
    m_standIn = new QRadioButton(m_editor);
    m_standIn->setObjectName(u"modelStandIn"_s);
    m_endpoint = new QRadioButton(m_editor);
    m_endpoint->setObjectName(u"modelEndpoint"_s);
    m_sources->addButton(m_standIn);
    m_sources->addButton(m_endpoint);
    editor->addWidget(m_standIn);
    editor->addWidget(m_endpoint);

    QVBoxLayout *endpoint = nullptr;
    m_endpointBox = SettingsLook::boxWidget(m_editor, endpoint, 8, u"modelEndpointBox"_s);
    // The left margin indents the server's fields, so that they read as belonging to the radio
    // button above them.
    endpoint->setContentsMargins(24, 0, 0, 0);
    m_searchNote = SettingsLook::noteLabel(m_endpointBox, u"modelSearchNote"_s);
    endpoint->addWidget(m_searchNote);
    QVBoxLayout *found = nullptr;
    m_foundList = SettingsLook::boxWidget(m_endpointBox, found, 4, u"modelFoundList"_s);
    endpoint->addWidget(m_foundList);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    form->setColumnStretch(1, 1);
    m_addressLabel = SettingsLook::plainLabel(m_endpointBox, SettingsLook::bodyFont(), u"modelAddressLabel"_s);
    m_address = new QLineEdit(m_endpointBox);
    m_address->setObjectName(u"modelAddress"_s);
    m_address->setPlaceholderText(u"http://127.0.0.1:8080/v1"_s);
    m_address->setClearButtonEnabled(true);
    m_addressLabel->setBuddy(m_address);
    m_modelLabel = SettingsLook::plainLabel(m_endpointBox, SettingsLook::bodyFont(), u"modelNameLabel"_s);
    m_modelName = new QComboBox(m_endpointBox);
    m_modelName->setObjectName(u"modelName"_s);
    m_modelName->setEditable(true);
    // Without this, pressing Return would add the typed name to the list, and refreshModels()
    // compares that list with the one from the setup.
    m_modelName->setInsertPolicy(QComboBox::NoInsert);
    m_modelLabel->setBuddy(m_modelName);
    m_keyLabel = SettingsLook::plainLabel(m_endpointBox, SettingsLook::bodyFont(), u"modelKeyLabel"_s);
    // The key is typed, never shown: a saved one stays in the keyring and is never read back.
    m_key = new QLineEdit(m_endpointBox);
    m_key->setObjectName(u"modelKey"_s);
    m_key->setEchoMode(QLineEdit::Password);
    // Keeps what is typed here out of an input method's composition.
    m_key->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_keyLabel->setBuddy(m_key);
    m_removeKey = SettingsLook::pushButton(m_endpointBox, u"modelKeyRemove"_s);
    SettingsLook::makeLink(m_removeKey);
    form->addWidget(m_addressLabel, 0, 0);
    form->addWidget(m_address, 0, 1, 1, 2);
    form->addWidget(m_modelLabel, 1, 0);
    form->addWidget(m_modelName, 1, 1, 1, 2);
    form->addWidget(m_keyLabel, 2, 0);
    form->addWidget(m_key, 2, 1);
    form->addWidget(m_removeKey, 2, 2);
    endpoint->addLayout(form);
    editor->addWidget(m_endpointBox);

    m_outcome = SettingsLook::wrappingLabel(m_editor, SettingsLook::calloutFont(), u"modelOutcome"_s);
    // Lets the outcome be selected and copied, for example to search for an error message.
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    editor->addWidget(m_outcome);

    QHBoxLayout *buttons = nullptr;
    QWidget *buttonRow = SettingsLook::boxWidget(m_editor, buttons, 8, u"modelButtons"_s);
    m_test = SettingsLook::pushButton(buttonRow, u"modelTest"_s);
    m_save = SettingsLook::pushButton(buttonRow, u"modelSave"_s);
    SettingsLook::makeProminent(m_save);
    m_cancel = SettingsLook::pushButton(buttonRow, u"modelCancel"_s);
    buttons->addWidget(m_test);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    editor->addWidget(buttonRow);
    column->addWidget(m_editor);
    // An explicit hide, which is also the state isOpen() reads.
    m_editor->hide();

    connect(m_change, &QPushButton::clicked, this, &ModelSourceCard::open);
    connect(m_cancel, &QPushButton::clicked, this, &ModelSourceCard::close);
    // The group reports clicks but not setChecked(), which is why open() and useServer() call
    // refresh() themselves after choosing a source.
    connect(m_sources, &QButtonGroup::buttonClicked, this, [this] { refresh(); });
    // Sent on Return and again when the field loses the focus, so the same address can arrive
    // twice; listModels() drops the repeat.
    connect(m_address, &QLineEdit::editingFinished, this, &ModelSourceCard::listModels);
    connect(m_test, &QPushButton::clicked, this, [this] {
        m_setup->test(m_address->text(), m_modelName->currentText(), m_key->text());
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The address, model and key go along for either source; the first argument tells the
        // setup which one was chosen.
        m_setup->save(endpointChosen() ? ModelSetup::Source::endpoint : ModelSetup::Source::standIn, m_address->text(),
                      m_modelName->currentText(), m_key->text());
    });
    connect(m_removeKey, &QPushButton::clicked, this, [this] { m_setup->removeKey(); });
    // Once in the keyring, the key leaves the window.
    connect(m_setup.get(), &ModelSetup::keyStored, m_key, &QLineEdit::clear);
    // refresh() calls none of the setup's load, search, list, test or save functions, so it can
    // follow every change without starting new work.
    connect(m_setup.get(), &ModelSetup::changed, this, &ModelSourceCard::refresh);
    connect(&m_model, &AppModel::prefsChanged, this, &ModelSourceCard::refresh);
    refresh();
}

// Defined here because the header only declares ModelSetup, and unique_ptr needs the complete type
// to delete it.
ModelSourceCard::~ModelSourceCard() = default;

bool ModelSourceCard::isOpen() const
{
    // Asks isHidden() and not isVisible(), which would also be false while the card's page or
    // window is not on screen, although the chooser is open.
    return !m_editor->isHidden();
}

bool ModelSourceCard::endpointChosen() const
{
    return m_endpoint->isChecked();
}

// Starts over from the saved values, so text left in the fields by an earlier visit is replaced.
// Setting the address from code does not send editingFinished, hence the direct call of
// listModels() after the fields are filled.
void ModelSourceCard::open()
{
    m_setup->load();
    const ModelSetup::Saved &saved = m_setup->saved();
    (saved.source == ModelSetup::Source::endpoint ? m_endpoint : m_standIn)->setChecked(true);
    m_address->setText(saved.address);
    m_modelName->setEditText(saved.model);
    m_key->clear();
    m_editor->show();
    m_change->hide();
    m_setup->search();
    listModels();
    // Shows or hides the server's fields to match the chosen source, so it comes before the focus
    // is given to one of them.
    refresh();
    (endpointChosen() ? static_cast<QWidget *>(m_address) : m_standIn)->setFocus(Qt::OtherFocusReason);
}

// Leaves without saving. The key is wiped at once, while the address and model stay in their
// hidden fields until open() overwrites them.
void ModelSourceCard::close()
{
    m_key->clear();
    m_editor->hide();
    m_change->show();
    refresh();
}

void ModelSourceCard::listModels()
{
    const QString address = m_address->text().trimmed();
    if (address == m_listedFor)
        return;
    // Noted when asking and not when answered, so leaving the field again while the answer is
    // pending does not ask a second time.
    m_listedFor = address;
    m_setup->listModels(address, m_key->text());
}

// Fills the fields from a found server and saves nothing. The index was fixed when its row was
// built, so it is checked against the list as it is now.
void ModelSourceCard::useServer(int index)
{
    const QList<LocalModelServer> &found = m_setup->found();
    if (index < 0 || index >= found.size())
        return;
    const LocalModelServer &server = found[index];
    m_endpoint->setChecked(true);
    m_address->setText(server.url);
    // A server that came with its models needs no question; its address is marked as already asked
    // for, so that leaving the address field does not ask either.
    if (server.models.isEmpty())
        listModels();
    else
        m_listedFor = server.url;
    m_modelName->clear();
    m_modelName->addItems(server.models);
    // With no models, -1 leaves the name empty, and refreshModels() puts in the first entry once
    // it has a list.
    m_modelName->setCurrentIndex(server.models.isEmpty() ? -1 : 0);
    refresh();
    (server.needsKey ? static_cast<QWidget *>(m_key) : m_modelName)->setFocus(Qt::OtherFocusReason);
}

void ModelSourceCard::refreshTexts()
{
    auto text = [this](const char16_t *key) { return m_model.text(QString::fromUtf16(key)); };
    m_title->setText(text(u"modelTitle"));
    m_info->setText(text(u"modelInfo"));
    m_change->setText(SettingsLook::buttonText(text(u"modelChange")));
    m_standIn->setText(SettingsLook::buttonText(text(u"modelStandIn")));
    m_endpoint->setText(SettingsLook::buttonText(text(u"modelEndpoint")));
    m_addressLabel->setText(text(u"modelAddress"));
    m_modelLabel->setText(text(u"modelName"));
    // lineEdit() exists because the box was made editable; for a plain combo box it would be null.
    m_modelName->lineEdit()->setPlaceholderText(text(u"modelNamePlaceholder"));
    m_modelName->setAccessibleName(text(u"modelName"));
    m_address->setAccessibleName(text(u"modelAddress"));
    m_keyLabel->setText(text(u"modelKey"));
    m_key->setAccessibleName(text(u"modelKey"));
    // The placeholder tells whether a key is stored, never the key itself. It can change without a
    // change of language, so these texts are set on every refresh.
    m_key->setPlaceholderText(text(m_setup->keySaved() ? u"modelKeySaved" : u"modelKeyNone"));
    m_removeKey->setText(SettingsLook::buttonText(text(u"modelKeyRemove")));
    m_test->setText(SettingsLook::buttonText(text(u"modelTest")));
    m_save->setText(SettingsLook::buttonText(text(u"modelSave")));
    m_cancel->setText(SettingsLook::buttonText(text(u"cancel")));
}

// Compares the finished descriptions with those on screen and rebuilds only on a difference.
// Otherwise every refresh would replace the buttons, even one that is being pressed or has the
// focus.
void ModelSourceCard::refreshFound()
{
    const QList<LocalModelServer> &found = m_setup->found();
    QStringList descriptions;
    for (const LocalModelServer &server : found) {
        const QString where = QUrl(server.url).authority();
        QString description = server.name.isEmpty() ? where : server.name + u" · "_s + where;
        description += u" · "_s + (server.needsKey ? m_model.text(u"modelFoundKey"_s)
                                                    : m_model.text(u"modelFoundModels"_s).arg(server.models.size()));
        descriptions.append(description);
    }
    // Set before the early return: when nothing has been found yet, both lists are empty and
    // equal, and the box still has to be hidden.
    m_foundList->setVisible(!found.isEmpty());
    if (descriptions == m_foundShown)
        return;
    m_foundShown = descriptions;
    // Rebuilt whole: a handful of rows at most.
    QLayout *rows = m_foundList->layout();
    // takeAt() hands the item over, so it is deleted here; the row widget is not part of it and is
    // removed separately.
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            // The rebuild may run inside the click of a button in this very row, through
            // useServer(), so the row is deleted later. Until then it would still be drawn, hence
            // the hide.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < descriptions.size(); ++i) {
        QHBoxLayout *line = nullptr;
        QWidget *row = SettingsLook::boxWidget(m_foundList, line, 8, u"modelFound%1"_s.arg(i));
        QLabel *label = SettingsLook::plainLabel(row, SettingsLook::calloutFont());
        label->setText(descriptions[i]);
        QPushButton *use = SettingsLook::pushButton(row, u"modelUse%1"_s.arg(i));
        use->setText(SettingsLook::buttonText(m_model.text(u"modelUse"_s)));
        // The buttons all carry the same title; the description tells a screen reader's user which
        // server each one means.
        use->setAccessibleDescription(descriptions[i]);
        line->addWidget(label, 1);
        line->addWidget(use);
        rows->addWidget(row);
        connect(use, &QPushButton::clicked, this, [this, i] { useServer(i); });
    }
}

// For example, with "a" and "b" listed, "x" typed and "b" and "c" reported by the setup, the list
// becomes "b" and "c" and the field still says "x".
void ModelSourceCard::refreshModels()
{
    // The list follows the server; what was typed or chosen stays.
    const QString current = m_modelName->currentText();
    const QSignalBlocker blocker(m_modelName);
    QStringList items;
    for (int i = 0; i < m_modelName->count(); ++i)
        items.append(m_modelName->itemText(i));
    // An empty list from the setup leaves the old entries in place, and an equal one is not
    // entered again.
    if (items != m_setup->models() && !m_setup->models().isEmpty()) {
        m_modelName->clear();
        m_modelName->addItems(m_setup->models());
    }
    // clear() also empties the edit field, so the text read at the start is put back. An empty
    // field takes the first model, also when the person has just emptied it.
    m_modelName->setEditText(current.isEmpty() && !m_setup->models().isEmpty() ? m_setup->models().first() : current);
}

// Safe to call at any time and as often as needed, since the whole card is set from the current
// state and not from what changed.
void ModelSourceCard::refresh()
{
    refreshTexts();
    m_summary->setText(m_setup->summary());

    const bool endpoint = endpointChosen();
    m_endpointBox->setVisible(endpoint);
    // A running search wins over servers already found. "None found" needs a completed search;
    // before the first one the note is empty and hidden.
    if (m_setup->searching())
        m_searchNote->setText(m_model.text(u"modelSearching"_s));
    else if (!m_setup->found().isEmpty())
        m_searchNote->setText(m_model.text(u"modelFound"_s));
    else
        m_searchNote->setText(m_setup->searched() ? m_model.text(u"modelFoundNone"_s) : QString());
    m_searchNote->setVisible(!m_searchNote->text().isEmpty());
    refreshFound();
    refreshModels();
    m_removeKey->setVisible(m_setup->keySaved());

    const QString outcome = m_setup->outcome();
    m_outcome->setText(outcome);
    m_outcome->setVisible(!outcome.isEmpty());
    switch (m_setup->tone()) {
    case ModelSetup::Tone::plain:
        SettingsLook::setTint(m_outcome, SettingsLook::Tint::secondary);
        break;
    case ModelSetup::Tone::good:
        SettingsLook::setTint(m_outcome, SettingsLook::Tint::green);
        break;
    case ModelSetup::Tone::bad:
        SettingsLook::setTint(m_outcome, SettingsLook::Tint::error);
        break;
    }
    // While the setup is busy neither Test nor Save can start another step; Cancel stays
    // available.
    const bool idle = m_setup->step() == ModelSetup::Step::idle;
    m_test->setVisible(endpoint);
    m_test->setEnabled(idle);
    m_save->setEnabled(idle);
}

} // namespace parlo

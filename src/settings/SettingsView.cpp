#include "SettingsView.h"

#include "AccountSettingsView.h"
#include "AppModel.h"
#include "ClampedLabel.h"
#include "L10n.h"
#include "MenuSettingsView.h"
#include "SectionSwitch.h"
#include "SettingsLook.h"
#include "SettingsWindow.h"
#include "Symbols.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

struct Language {
    const char16_t *code;
    const char16_t *name;
};

// Each language is named in itself, so the list reads the same in every interface language.
constexpr Language languages[] = {
    {u"en", u"English"},
    {u"es", u"Español"},
    {u"uk", u"Українська"},
    {u"ru", u"Русский"},
};

SettingsView::CloseChoice askWithMessageBox(QWidget *parent, const QString &question, const QString &save,
                                            const QString &discard, const QString &stay)
{
    QMessageBox box(QMessageBox::Question, SettingsWindow::title(), question, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *saving = box.addButton(save, QMessageBox::AcceptRole);
    QPushButton *discarding = box.addButton(discard, QMessageBox::DestructiveRole);
    QPushButton *staying = box.addButton(stay, QMessageBox::RejectRole);
    box.setDefaultButton(saving);
    box.setEscapeButton(staying);
    box.exec();
    if (box.clickedButton() == saving)
        return SettingsView::CloseChoice::save;
    if (box.clickedButton() == discarding)
        return SettingsView::CloseChoice::discard;
    return SettingsView::CloseChoice::stay;
}

// The text key of each section's segment.
QString sectionKey(const QString &section)
{
    return section == u"menu" ? u"customize"_s : section;
}

constexpr int iconSize = 36;

} // namespace

const QStringList &SettingsView::sections()
{
    static const QStringList values{u"account"_s, u"snippets"_s, u"rules"_s, u"menu"_s};
    return values;
}

QString SettingsView::pageFor(const QString &settingsTab)
{
    if (settingsTab == u"account" || settingsTab == u"snippets" || settingsTab == u"menu")
        return settingsTab;
    return u"rules"_s;
}

SettingsView::SettingsView(AppModel &model, Seams seams, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_seams(std::move(seams))
{
    setMinimumSize(minimumContentSize);
    build();
    refreshTexts();
    refreshSection();
    refreshMessage();

    connect(&m_model, &AppModel::prefsChanged, this, &SettingsView::refreshTexts);
    connect(&m_model, &AppModel::settingsTabChanged, this, &SettingsView::refreshSection);
    connect(&m_model, &AppModel::messageChanged, this, &SettingsView::refreshMessage);
    // Coming back to the program, for example after granting access in the desktop's
    // settings, shows what changed meanwhile. The ring's panels take the focus as well and
    // so make the program active too; they refresh the account themselves, after their first
    // paint, and are not held up here.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible() && QGuiApplication::focusWindow()
            && QGuiApplication::focusWindow() == window()->windowHandle())
            m_model.startRefresh();
    });
}

void SettingsView::build()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(22, 22, 22, 22);
    header->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(u"applicationIcon"_s);
    m_icon->setFixedSize(iconSize, iconSize);
    const QPixmap icon = Symbols::applicationIcon().pixmap(QSize(iconSize, iconSize), devicePixelRatioF());
    m_icon->setPixmap(icon);
    // Without an icon the row starts with the titles.
    m_icon->setVisible(!icon.isNull());
    header->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The program's name and edition are the same in every language.
    m_title = SettingsLook::plainLabel(this, SettingsLook::title2Font(), u"title"_s);
    m_title->setText(u"Kestrin Parlo"_s);
    m_subtitle = SettingsLook::plainLabel(this, SettingsLook::captionFont(), u"subtitle"_s);
    SettingsLook::setTint(m_subtitle, SettingsLook::Tint::secondary);
    m_subtitle->setText(u"Linux · Beta 0.2.0"_s);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);

    m_language = new QComboBox(this);
    m_language->setObjectName(u"language"_s);
    m_language->setAccessibleName(u"Interface language"_s);
    m_language->setFixedWidth(135);
    for (const Language &language : languages)
        m_language->addItem(QString::fromUtf16(language.name), QString::fromUtf16(language.code));
    // On Linux a combo box is announced by its current item, and what it is for by the label
    // that names it as buddy; the header shows no such label, so that one stays hidden.
    auto *languageLabel = new QLabel(m_language->accessibleName(), this);
    languageLabel->setObjectName(u"languageLabel"_s);
    languageLabel->setBuddy(m_language);
    languageLabel->hide();
    header->addWidget(m_language, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    // 2. Section switch.
    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(22, 0, 22, 16);
    m_switch = new SectionSwitch(sections(), u"section-"_s, this);
    m_switch->setObjectName(u"section"_s);
    m_switch->setAccessibleName(u"Settings section"_s);
    switchRow->addWidget(m_switch);
    stack->addLayout(switchRow);

    // 3. Page area.
    m_pageArea = new QVBoxLayout;
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    m_pageArea->setSpacing(0);
    stack->addLayout(m_pageArea, 1);

    // 4. Status bar.
    auto *status = new QHBoxLayout;
    status->setContentsMargins(18, 18, 18, 18);
    status->setSpacing(12);
    m_message = new ClampedLabel(3, this);
    m_message->setObjectName(u"status-message"_s);
    m_message->setFont(SettingsLook::captionFont());
    SettingsLook::setTint(m_message, SettingsLook::Tint::secondary);
    status->addWidget(m_message, 1, Qt::AlignVCenter);
    m_openWheel = SettingsLook::pushButton(this, u"openWheel"_s);
    status->addWidget(m_openWheel, 0, Qt::AlignVCenter);
    stack->addLayout(status);

    connect(m_language, &QComboBox::activated, this, [this](int index) {
        const QString code = m_language->itemData(index).toString();
        m_model.updatePrefs([&code](Preferences &prefs) { prefs.locale = code; });
    });
    connect(m_switch, &SectionSwitch::activated, this, [this](const QString &tab) { m_model.setSettingsTab(tab); });
    connect(m_openWheel, &QPushButton::clicked, this, [this] {
        if (m_model.showWheel)
            m_model.showWheel();
    });
}

void SettingsView::refreshTexts()
{
    const QString &locale = m_model.prefs().locale;
    for (const QString &section : sections())
        m_switch->setTitle(section, L10n::text(sectionKey(section), locale));
    m_openWheel->setText(SettingsLook::buttonText(L10n::text(u"openWheel", locale)));
    const QSignalBlocker blocker(m_language);
    m_language->setCurrentIndex(m_language->findData(locale));
}

void SettingsView::refreshSection()
{
    const QString &tab = m_model.settingsTab();
    m_switch->setCurrent(tab);
    // The same page stays as it is; another one is made afresh.
    const QString page = pageFor(tab);
    if (page != m_pageTab || !m_page)
        showPage(page);
}

void SettingsView::showPage(const QString &tab)
{
    if (const auto *menu = qobject_cast<MenuSettingsView *>(m_page.data()); menu && menu->hasUnsavedChanges())
        m_keptMenuDraft = menu->draft();
    if (m_page) {
        // The old page may be the sender of the change that brought us here: it goes once
        // control is back in the event loop, and out of sight at once.
        m_pageArea->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_pageTab = tab;
    QWidget *page = nullptr;
    if (tab == u"account") {
        page = new AccountSettingsView(m_model, m_seams.recorder ? m_seams.recorder() : nullptr,
                                       m_seams.startAtLogin, m_seams.commandBinding, this,
                                       m_seams.desktopShortcut);
    } else if (m_seams.pages) {
        page = m_seams.pages(tab, this);
    }
    if (!page)
        page = new QWidget(this);
    if (auto *menu = qobject_cast<MenuSettingsView *>(page); menu && m_keptMenuDraft)
        menu->resumeDraft(*std::exchange(m_keptMenuDraft, std::nullopt));
    if (page->parentWidget() != this)
        page->setParent(this);
    m_page = page;
    m_pageArea->addWidget(page);
    page->show();
}

bool SettingsView::confirmClose()
{
    auto *menu = qobject_cast<MenuSettingsView *>(m_page.data());
    const bool unsaved = (menu && menu->isVisible() && menu->hasUnsavedChanges()) || m_keptMenuDraft;
    if (!unsaved)
        return true;
    const auto text = [this](const char16_t *key) { return m_model.text(QString::fromUtf16(key)); };
    const AskToSave ask = m_seams.askToSave ? m_seams.askToSave : askWithMessageBox;
    switch (ask(window(), text(u"unsavedMenu"), text(u"save"), text(u"discard"), text(u"cancel"))) {
    case CloseChoice::stay:
        return false;
    case CloseChoice::discard:
        m_keptMenuDraft.reset();
        return true;
    case CloseChoice::save:
        break;
    }
    if (menu && menu->isVisible() && menu->hasUnsavedChanges())
        return menu->save();
    // The draft of a page left earlier: saved the way its Save button would.
    const RingPreferences stored = std::exchange(m_keptMenuDraft, std::nullopt)->normalized();
    if (stored.layoutPair.value(0) == stored.layoutPair.value(1))
        return false;
    return m_model.updatePrefs([&](Preferences &p) { p.menu = stored; }) != AppModel::PrefsWrite::failed;
}

void SettingsView::refreshMessage()
{
    m_message->setFullText(m_model.message());
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The refresh reads the keyring and the accessibility bus before its first wait: it
    // starts once the window is painted, so that the window does not wait for it.
    m_refreshPending = true;
}

void SettingsView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_refreshPending)
        return;
    m_refreshPending = false;
    // Queued, so that it runs after the painted window has been flushed to the screen.
    QMetaObject::invokeMethod(
        this, [this] { m_model.startRefresh(); }, Qt::QueuedConnection);
}

} // namespace parlo

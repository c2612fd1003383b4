/*
 * Checks the settings content by driving an AppModel and its widgets against each other: a test
 * sets model state and reads the widgets, or clicks a widget and reads the model. Each test starts
 * from a new ModelHarness, whose model has to exist before the view built on it. The view's Seams
 * replace pages, the shortcut recorder, start at login and the save question with fakes that count
 * or record their use. Tests about the real menu page and unsaved changes have a fixture of their
 * own, and a few tests need no SettingsView at all.
 */
#include "AccountSettingsView.h"
#include "ClampedLabel.h"
#include "L10n.h"
#include "MenuSettingsView.h"
#include "ProfileSettingsView.h"
#include "ModelHarness.h"
#include "SectionSwitch.h"
#include "SettingsFakes.h"
#include "SettingsLook.h"
#include "SettingsView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <span>
#include <vector>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// A signed-in account with an empty profile list. The numbers agree with each other, 50 less 38
// leaves 12, and the language test expects the 12 and the 50 back as "12/50 " in the remaining
// label.
AccountState makeAccount()
{
    return AccountState{Account{u"a1"_s, u"demo@kestrin.example"_s},
                        Entitlement{u"pro"_s, u"Pro"_s, 50, 38, 12, std::nullopt}, {}};
}

// Qt delivers a deferred delete when control returns to the event loop, which does not happen in
// the middle of a test body. Sending these events by hand, to every receiver, destroys widgets
// given to deleteLater() before the next line looks for them.
void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The settings content on a model wired to fakes, with stand-in pages for the three pages
// made elsewhere: each is a label named after its tab.
class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest()
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        SettingsView::Seams seams;
        // Counts each page per tab, so that a test can tell a new page from a kept one. The object
        // name carries the tab, and the page test compares it with the page it expects. The lambda
        // writes to the fixture, so the counters must outlive the view that holds it.
        seams.pages = [this](const QString &tab, QWidget *parent) -> QWidget * {
            ++m_pagesMade[tab];
            auto *page = new QLabel(u"page " + tab, parent);
            page->setObjectName(u"page-"_s + tab);
            return page;
        };
        // Each call makes a new recorder, but they all write to the one log in the fixture. Its
        // made and destroyed counts therefore run across several account pages.
        seams.recorder = [this] { return std::make_unique<FakeRecording>(m_recording); };
        seams.startAtLogin = &m_startAtLogin;
        m_view = std::make_unique<SettingsView>(*m_model, std::move(seams));
        m_view->resize(SettingsView::contentSize);
        m_view->show();
    }

    // A missing part is recorded as a failure, but EXPECT_NE does not stop the test and the null
    // pointer is still returned. A caller that uses the result directly crashes on a wrong name,
    // with the name already in the output.
    template <typename T = QWidget>
    T *part(const QString &name) const
    {
        T *found = m_view->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    SectionSwitch *sectionSwitch() const { return part<SectionSwitch>(u"section"_s); }

    // Members are destroyed in reverse order, so the view goes first, while the model, the
    // recording log, the login fake and the page counters it refers to still exist. Keep m_view
    // last.
    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    RecordingLog m_recording;
    FakeStartAtLogin m_startAtLogin;
    std::map<QString, int> m_pagesMade;
    std::unique_ptr<SettingsView> m_view;
};

// A tab that is not one of the four sections falls back to the rules page, but chooses no segment.
// Page and switch are therefore checked separately for each row.
TEST_F(SettingsViewTest, PageAndSwitchFollowTheSettingsTab)
{
    EXPECT_EQ(m_view->minimumSize(), QSize(590, 640));
    EXPECT_EQ(m_view->sizeHint(), QSize(650, 730));
    struct Row {
        const char *tab;
        const char *page;    // which page shows
        const char *segment; // which segment is chosen; empty for none
    };
    // Tabs match exactly: "Account" with a capital and "menu " with a trailing space both count as
    // unknown. "customize" is the text key of the menu segment, not a tab, so it falls back too.
    // The last row returns from the fallback to a known tab.
    const Row rows[] = {
        {"snippets", "snippets", "snippets"},
        {"menu", "menu", "menu"},
        {"rules", "rules", "rules"},
        {"account", "account", "account"},
        {"customize", "rules", ""},
        {"Account", "rules", ""},
        {"menu ", "rules", ""},
        {"", "rules", ""},
        {"account", "account", "account"},
    };
    for (const Row &row : rows) {
        const QString tab = QString::fromUtf8(row.tab);
        SCOPED_TRACE(row.tab);
        m_model->setSettingsTab(tab);
        EXPECT_EQ(SettingsView::pageFor(tab), QString::fromUtf8(row.page));
        EXPECT_EQ(m_view->pageTab(), QString::fromUtf8(row.page));
        QWidget *page = m_view->page();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisible());
        // The account page is the real one, not a label from the pages seam, so it is recognised
        // by its type instead of its object name.
        if (tab == u"account") {
            EXPECT_NE(qobject_cast<AccountSettingsView *>(page), nullptr);
        } else {
            EXPECT_EQ(page->objectName(), u"page-"_s + QString::fromUtf8(row.page));
        }
        EXPECT_EQ(sectionSwitch()->current(), QString::fromUtf8(row.segment));
        // Looks at all the segments, not just the chosen one, so a segment left checked from the
        // row before is noticed. With an empty row.segment none may be checked.
        for (const QString &section : SettingsView::sections())
            EXPECT_EQ(sectionSwitch()->segment(section)->isChecked(), section == QString::fromUtf8(row.segment));
    }
}

TEST_F(SettingsViewTest, SwitchingPagesMakesFreshPagesAndKeepsTheSamePage)
{
    struct Step {
        const char *tab;
        bool fresh; // a new page replaces the one shown
    };
    const Step steps[] = {
        {"account", false}, // the model starts on the account page; assigning it again keeps it
        {"menu", true},     {"menu", false},   {"account", true}, {"rules", true},
        {"unknown", false}, // the same business-rules page
        {"snippets", true}, {"rules", true},   {"menu", true},
    };
    // A QPointer becomes null when its widget is destroyed. That lets the loop ask whether the old
    // page is gone without touching a deleted widget.
    QPointer<QWidget> before = m_view->page();
    ASSERT_NE(before, nullptr);
    // Starts at 1 for the account page the view already shows. The steps add six fresh pages,
    // menu, account, rules, snippets, rules and menu, which makes 7.
    int made = 1;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.tab);
        m_model->setSettingsTab(QString::fromUtf8(step.tab));
        QPointer<QWidget> after = m_view->page();
        EXPECT_EQ(after != before, step.fresh);
        deleteLaterNow();
        // The page left behind is gone; a page kept stays.
        EXPECT_EQ(before.isNull(), step.fresh);
        if (step.fresh)
            ++made;
        before = after;
    }
    int total = m_recording.made;
    for (const auto &entry : m_pagesMade)
        total += entry.second;
    EXPECT_EQ(total, made);
    // Every account page had its own recorder, and the ones left behind are gone.
    EXPECT_EQ(m_recording.made, 2);
    EXPECT_EQ(m_recording.destroyed, 2);
}

// No deferred deletes are delivered between the tab change and the last check. The recording has
// to end during setSettingsTab itself, not later when the old page is destroyed.
TEST_F(SettingsViewTest, LeavingTheAccountPageEndsARecording)
{
    m_model->setSettingsTab(u"account"_s);
    QTest::mouseClick(part<QPushButton>(u"record"_s), Qt::LeftButton);
    EXPECT_TRUE(m_model->recordingShortcut());
    m_model->setSettingsTab(u"menu"_s);
    EXPECT_FALSE(m_model->recordingShortcut());
}

TEST_F(SettingsViewTest, SegmentsChooseTheTabInTheirOrder)
{
    const QStringList order{u"account"_s, u"snippets"_s, u"rules"_s, u"menu"_s};
    // Titles come from text keys, which match the tabs except for the last: the "menu" segment is
    // titled with the text of "customize".
    const QStringList keys{u"account"_s, u"snippets"_s, u"rules"_s, u"customize"_s};
    EXPECT_EQ(SettingsView::sections(), order);
    EXPECT_EQ(sectionSwitch()->accessibleName(), u"Settings section"_s);
    // Each segment follows the one before it, left to right.
    int left = -1;
    // Goes from the last segment to the first because the model starts on the account page.
    // Clicking menu, rules, snippets and then account makes every click a real change of tab; the
    // other way round, the first click would prove nothing.
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        QPushButton *segment = sectionSwitch()->segment(order[i]);
        SCOPED_TRACE(order[i].toStdString());
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->text(), L10n::text(keys[i], u"en"));
        QTest::mouseClick(segment, Qt::LeftButton);
        EXPECT_EQ(m_model->settingsTab(), order[i]);
        EXPECT_EQ(m_view->pageTab(), order[i]);
        // The loop runs right to left, so each segment must start further left than the one
        // measured before it. The initial -1 means that nothing has been measured yet.
        if (left >= 0) {
            EXPECT_LT(segment->geometry().left(), left);
        }
        left = segment->geometry().left();
    }
}

// Where there are segments, the widths add up to the track width exactly. A text wider than an
// equal share keeps its width and the others divide what is left: with 178, 55, 73 and 71 in 483
// the share is about 120, so 178 stays and the remaining 305 becomes 102, 102 and 101. When the
// texts together are wider than the track, all shrink in proportion, as 100, 50 and 50 in 100
// become 50, 25 and 25.
TEST(SectionSwitchWidths, SegmentsFillTheTrackAndKeepTheirTextsWholeWhereTheyFit)
{
    struct Row {
        const char *name;
        QList<int> wanted; // the widths the texts ask for
        int width;
        QList<int> widths;
    };
    const Row rows[] = {
        {"room for all: equal", {50, 60, 40}, 300, {100, 100, 100}},
        {"pixels that do not divide go to the first", {10, 10, 10}, 100, {34, 33, 33}},
        {"a long text keeps its width, the others share the rest", {178, 55, 73, 71}, 483, {178, 102, 102, 101}},
        {"two long texts", {150, 140, 20}, 330, {150, 140, 40}},
        {"a text exactly as wide as its share", {100, 20}, 200, {100, 100}},
        {"exactly as wide as the texts", {100, 50}, 150, {100, 50}},
        {"narrower: each gives up the same part", {100, 50, 50}, 100, {50, 25, 25}},
        {"narrower, with pixels left", {10, 10, 10}, 20, {7, 7, 6}},
        {"no room", {30, 30}, 0, {0, 0}},
        {"no segments", {}, 100, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SectionSwitch::segmentWidths(row.wanted, row.width), row.widths);
    }
}

TEST(SectionSwitchValues, NewValuesAndTitlesKeepTheChoiceAndReportTheirOwnValues)
{
    SectionSwitch control({u"a"_s, u"b"_s, u"c"_s}, u"pick-"_s);
    // The signal stands for a choice by the user. Setting the current value from code must not
    // emit it, otherwise a model change shown in the switch would come back as a new choice.
    QSignalSpy activated(&control, &SectionSwitch::activated);
    control.resize(300, control.sizeHint().height());
    control.show();
    control.setCurrent(u"b"_s);
    EXPECT_EQ(activated.count(), 0);

    // Offered again in another order and fewer, the chosen value stays chosen.
    control.setValues({u"c"_s, u"b"_s});
    EXPECT_EQ(control.current(), u"b"_s);
    EXPECT_EQ(control.segment(u"a"_s), nullptr);
    // The same two pointers are used until after the clicks below, so setTitles has to change the
    // texts of the existing buttons and not replace them.
    QPushButton *c = control.segment(u"c"_s);
    QPushButton *b = control.segment(u"b"_s);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c->objectName(), u"pick-c"_s);
    EXPECT_TRUE(b->isChecked());
    // The remaining segments fill the track, in the new order.
    EXPECT_EQ(c->geometry().left(), 0);
    // QRect::right() is left plus width minus 1. The next segment therefore starts at right() + 1,
    // and the last one ends at the control's width minus 1.
    EXPECT_EQ(b->geometry().left(), c->geometry().right() + 1);
    EXPECT_EQ(b->geometry().right(), control.width() - 1);

    // A title is plain text: an ampersand is shown, and the screen reader hears the title.
    control.setTitles({u"Cats & dogs"_s, u"Birds"_s});
    // Qt reads a single ampersand in a button text as the mark of a shortcut letter, so the
    // visible text needs it doubled. The accessible name has no such rule and keeps the title as
    // given.
    EXPECT_EQ(c->text(), u"Cats && dogs"_s);
    EXPECT_EQ(c->accessibleName(), u"Cats & dogs"_s);
    EXPECT_EQ(b->accessibleName(), u"Birds"_s);

    // A segment reports the value it stands for now, by click and by the arrow keys.
    QTest::mouseClick(c, Qt::LeftButton);
    // Keyboard focus takes effect only in an active window, and activation arrives asynchronously
    // from the window system, hence the wait before the arrow key is sent.
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control, 15000));
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Right);
    EXPECT_EQ(control.current(), u"b"_s);
    // One signal for the click on c and one for the arrow key that moves on to b. The first place
    // belonged to "a" before setValues, so reporting "c" shows that the segment uses its present
    // value.
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.at(0).at(0).toString(), u"c"_s);
    EXPECT_EQ(activated.at(1).at(0).toString(), u"b"_s);

    // A choice no longer offered leaves none chosen.
    control.setValues({u"x"_s});
    EXPECT_EQ(control.current(), QString());
}

TEST_F(SettingsViewTest, TintedTextsAndButtonsFollowTheColourScheme)
{
    m_model->setSettingsTab(u"account"_s);
    // The fixture's view has labels in place of these two pages, so the real ones are made here as
    // windows of their own, and the rows below name the root to search.
    MenuSettingsView menu(*m_model);
    ProfileSettingsView rules(*m_model); // signed out
    const QPalette original = QApplication::palette();
    // The palette belongs to the whole application and would leak into later tests. The guard also
    // runs when an ASSERT leaves the test early, and it is declared after original, so the palette
    // it refers to still exists then.
    const auto restore = qScopeGuard([&original] {
        QApplication::setPalette(original);
        QCoreApplication::sendPostedEvents();
    });
    using SettingsLook::Tint;
    struct Row {
        QWidget *root;
        const char16_t *name;
        Tint tint;
    };
    const Row rows[] = {
        {m_view.get(), u"subtitle", Tint::secondary},
        {m_view.get(), u"status-message", Tint::secondary},
        {m_view.get(), u"permissionInfo", Tint::secondary},
        {m_view.get(), u"enabled", Tint::green},
        {m_view.get(), u"unlimitedActions", Tint::mint},
        {&menu, u"moduleHelp", Tint::secondary},
        {&rules, u"shared", Tint::secondary},
        {&menu, u"pairError", Tint::error},
        {&menu, u"localLayout", Tint::secondary},
    };
    const QPalette light(QColor(0xe4, 0xe4, 0xe4), QColor(0xf4, 0xf4, 0xf4));
    const QPalette dark(QColor(0x3a, 0x3a, 0x3a), QColor(0x22, 0x22, 0x22));
    // Light comes a second time to show that the colours also turn back, not just away from what
    // the widgets were built with.
    for (const QPalette &scheme : {light, dark, light}) {
        QApplication::setPalette(scheme);
        // Widgets hear of a new application palette through posted events.
        QCoreApplication::sendPostedEvents();
        const QPalette &now = m_view->palette();
        // Proves that the new palette has reached the view. Without this, the expected tints below
        // could be worked out from the old palette and match widgets that had not changed at all.
        ASSERT_EQ(now.color(QPalette::Window), scheme.color(QPalette::Window));
        for (const Row &row : rows) {
            const QString name = QString::fromUtf16(row.name);
            SCOPED_TRACE(name.toStdString());
            auto *widget = row.root->findChild<QWidget *>(name);
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->palette().color(QPalette::WindowText), SettingsLook::tint(row.tint, now));
        }
        // The filled buttons of every page take the scheme's accent.
        const QString accent = now.color(QPalette::Highlight).name(QColor::HexRgb);
        // A colour written into a style sheet does not follow the palette by itself. The sheet has
        // to be built again for each scheme, so its text is searched for the present accent as
        // #rrggbb.
        for (QPushButton *button : {part<QPushButton>(u"signIn"_s), menu.findChild<QPushButton *>(u"save"_s)}) {
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->styleSheet().contains(accent)) << button->objectName().toStdString();
        }
    }
}

TEST_F(SettingsViewTest, LanguagePopUpOffersFourLanguagesAndWritesTheLocale)
{
    auto *language = part<QComboBox>(u"language"_s);
    EXPECT_EQ(language->accessibleName(), u"Interface language"_s);
    // On Linux a combo box is announced by its current item; what it is for comes from the
    // label it is labelled by, which is what a screen reader says with it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(language);
    ASSERT_NE(accessible, nullptr);
    QStringList labels;
    for (const auto &[label, relation] : accessible->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    EXPECT_EQ(labels.join(u", "_s).toStdString(), "Interface language");
    EXPECT_EQ(language->width(), 135);
    struct Option {
        const char16_t *code;
        const char16_t *name;
    };
    const Option options[] = {{u"en", u"English"}, {u"es", u"Español"}, {u"uk", u"Українська"}, {u"ru", u"Русский"}};
    ASSERT_EQ(language->count(), 4);
    // Runs from the last entry to the first, so that English is picked after the others and needs
    // a real change too. Setting the index from code does not emit activated, which Qt keeps for a
    // choice by the user, so the test emits it.
    for (int i = 3; i >= 0; --i) {
        const QString code = QString::fromUtf16(options[i].code);
        EXPECT_EQ(language->itemText(i), QString::fromUtf16(options[i].name));
        EXPECT_EQ(language->itemData(i).toString(), code);
        language->setCurrentIndex(i);
        Q_EMIT language->activated(i);
        EXPECT_EQ(m_model->prefs().locale, code);
        // Loads the preferences again from the store, which shows that the choice was written
        // there and not only kept in the model.
        EXPECT_EQ(m_model->store().load().locale, code);
    }
    // The other direction: a locale changed in the model has to move the combo box without a pick.
    m_model->updatePrefs([](Preferences &prefs) { prefs.locale = u"ru"_s; });
    EXPECT_EQ(language->currentText(), u"Русский"_s);
}

// A text shown by a widget, or spoken for it, that is one of the interface texts.
struct ShownText {
    // The list is kept across language changes. If a widget is replaced instead of given its new
    // text, the pointer turns null and the test reports it rather than reading freed memory.
    QPointer<QWidget> widget;
    bool accessible; // the accessible name rather than the visible text
    QString key;
};

// Needs a live widget, and for the visible text a label or a button; englishTexts skips other
// widgets before it calls this.
QString shownText(const ShownText &shown)
{
    if (shown.accessible)
        return shown.widget->accessibleName();
    if (auto *label = qobject_cast<QLabel *>(shown.widget.data()))
        return label->text();
    // A button shows a doubled ampersand as one.
    return qobject_cast<QAbstractButton *>(shown.widget.data())->text().replace(u"&&"_s, u"&"_s);
}

// Every visible widget under root whose text or accessible name is the English text of a key.
std::vector<ShownText> englishTexts(QWidget *root)
{
    // Looks up a key by its English text, so it works only while the interface is in English.
    // emplace keeps the first key for a text that occurs twice, so keys that share an English text
    // need the same translation wherever one of them is shown.
    std::map<QString, QString> keyOf;
    for (const std::span<const L10n::Entry> table : {L10n::strings(), L10n::desktopStrings()}) {
        for (const L10n::Entry &entry : table)
            keyOf.emplace(entry.texts[0].toString(), entry.key.toString());
    }
    std::vector<ShownText> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root))
            continue;
        for (const bool accessible : {false, true}) {
            ShownText candidate{widget, accessible, {}};
            // Other widgets, such as combo boxes, are left out for the visible text only; their
            // accessible name is still looked up in the second pass.
            if (!accessible && !qobject_cast<QLabel *>(widget) && !qobject_cast<QAbstractButton *>(widget))
                continue;
            const auto key = keyOf.find(shownText(candidate));
            if (key == keyOf.end())
                continue;
            candidate.key = key->second;
            found.push_back(candidate);
        }
    }
    return found;
}

TEST_F(SettingsViewTest, LanguageSwitchRendersEveryTextAgainAndKeepsTheTitles)
{
    struct Row {
        const char *name;
        std::function<void(AppModel &)> state;
        std::vector<const char *> mustShow; // keys that this state shows for sure
    };
    const Row rows[] = {
        {"signed out",
         [](AppModel &model) {
             model.setAccessibility(false);
             model.setDestination(u"local"_s);
         },
         {"account", "customize", "openWheel", "permission", "allow", "signIn", "shortcut", "record", "target",
          "auto", "consentLocal", "startAtLogin"}},
        {"connecting",
         [](AppModel &model) {
             model.setConnecting(true);
             model.setConfirmation(u"4821"_s);
             model.setAccessibility(true);
         },
         {"enabled", "connecting", "cancel", "shared"}},
        {"signed in", [](AppModel &model) { model.setAccount(makeAccount()); },
         {"refresh", "signOut", "plans", "snippets", "rules"}},
        {"unlimited",
         [](AppModel &model) {
             AccountState owner = makeAccount();
             owner.entitlement.id = u"owner"_s;
             model.setAccount(owner);
         },
         {"unlimitedActions"}},
        {"recording", [](AppModel &model) { model.setRecordingShortcut(true); }, {"recording"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row before ended in Spanish, and the texts can be matched to keys only in English.
        m_model->updatePrefs([](Preferences &prefs) { prefs.locale = u"en"_s; });
        m_model->setSettingsTab(u"account"_s);
        row.state(*m_model);
        const std::vector<ShownText> texts = englishTexts(m_view.get());
        // The comparison below covers just what englishTexts found and would pass on an empty
        // list. These keys make sure that the state really showed its texts.
        for (const char *key : row.mustShow) {
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [key](const ShownText &t) { return t.key == QString::fromUtf8(key); }))
                << key;
        }

        for (const char *locale : {"uk", "ru", "es"}) {
            const QString code = QString::fromUtf8(locale);
            m_model->updatePrefs([&code](Preferences &prefs) { prefs.locale = code; });
            for (const ShownText &shown : texts) {
                ASSERT_FALSE(shown.widget.isNull()) << shown.key.toStdString();
                EXPECT_EQ(shownText(shown), L10n::text(shown.key, code))
                    << locale << " " << shown.key.toStdString() << " on " << shown.widget->objectName().toStdString();
            }
            EXPECT_EQ(part<QLabel>(u"title"_s)->text(), u"Kestrin Parlo"_s);
            EXPECT_EQ(part<QLabel>(u"subtitle"_s)->text(), u"Linux · Beta 0.2.0"_s);
            // This label joins numbers with a text, so it equals no entry of the tables and
            // englishTexts cannot find it.
            if (m_model->account()) {
                EXPECT_EQ(part<QLabel>(u"remaining"_s)->text(), u"12/50 "_s + L10n::text(u"remaining", code));
            }
        }
        // Takes back the account, connecting, recording and permission states, so that a row does
        // not inherit them from the one before. The destination stays "local" after the first row.
        m_model->setAccount(std::nullopt);
        m_model->setConnecting(false);
        m_model->setRecordingShortcut(false);
        m_model->setAccessibility(false);
    }
}

TEST_F(SettingsViewTest, StatusBarShowsTheMessageInAtMostThreeLinesAndOpensTheRing)
{
    auto *message = part<ClampedLabel>(u"status-message"_s);
    EXPECT_EQ(message->maximumLines(), 3);
    struct Row {
        QString text;
        bool cut;
    };
    const Row rows[] = {
        {QString(), false},
        {u"Saved"_s, false},
        {u"<b>not markup</b>"_s, false},
        {QString(u"A long status line that keeps going. "_s).repeated(30), true},
        {u"one\ntwo\nthree\nfour\nfive"_s, true},
    };
    // fullText() keeps the message as it was given, while text() holds what is drawn. Three lines
    // contain at most two line breaks, so the five-line message with its four breaks must be cut,
    // and so must the 1110 characters without any. Markup appears as typed.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        m_model->setMessage(row.text);
        EXPECT_EQ(message->fullText(), row.text);
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        EXPECT_LE(message->text().count(u'\n'), 2);
        EXPECT_EQ(message->text() != row.text, row.cut);
    }

    auto *openWheel = part<QPushButton>(u"openWheel"_s);
    EXPECT_EQ(openWheel->text(), L10n::text(u"openWheel", u"en"));
    QTest::mouseClick(openWheel, Qt::LeftButton); // no callback installed: nothing happens
    int shown = 0;
    m_model->showWheel = [&shown] { ++shown; };
    QTest::mouseClick(openWheel, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
}

TEST_F(SettingsViewTest, ShowingTheContentAndBecomingActiveRefreshTheAccount)
{
    // Another window of the program, as the ring's panels are.
    QWidget panel;
    panel.resize(200, 200);
    panel.show();
    auto activate = [](QWidget &window) {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window, 15000);
    };
    // A refresh re-reads the permission, which the fake reports; no session is stored, so the
    // account is dropped too.
    struct Row {
        const char *name;
        QWidget *focused; // the window that has the focus when the trigger comes
        std::function<void(SettingsView &)> trigger;
        bool refreshes;
        bool onceDrawn = false; // the refresh waits until the content has been painted
    };
    // Emits the application's signal by hand, so a row can report a state such as hidden without
    // the real windows changing. The focused window stays the one the row asked for.
    auto becomes = [](Qt::ApplicationState state) {
        return [state](SettingsView &) { Q_EMIT qGuiApp->applicationStateChanged(state); };
    };
    const Row rows[] = {
        {"shown again", m_view.get(),
         [](SettingsView &view) {
             view.hide();
             view.show();
         },
         true, true},
        {"active in the settings window", m_view.get(), becomes(Qt::ApplicationActive), true},
        {"inactive", m_view.get(), becomes(Qt::ApplicationInactive), false},
        {"hidden", m_view.get(), becomes(Qt::ApplicationHidden), false},
        // The panels refresh on their own, after the ring is on screen.
        {"active in a panel", &panel, becomes(Qt::ApplicationActive), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(activate(*row.focused));
        // The fake says the permission is granted while the model says it is not, and an account
        // is set although no session is stored. Only a refresh can change both. This comes after
        // the activation, which may cause a refresh itself.
        m_harness.accessibility.trusted = true;
        m_model->setAccessibility(false);
        m_model->setAccount(makeAccount());
        row.trigger(*m_view);
        if (row.onceDrawn) {
            // The event loop has not run since show(), so nothing is painted yet and the refresh
            // must still be waiting. The qWaitFor below runs the loop and lets the paint happen.
            EXPECT_FALSE(m_model->accessibility()) << "not before the window is drawn";
            EXPECT_TRUE(QTest::qWaitFor([this] { return m_model->accessibility(); })) << "once it is drawn";
        }
        EXPECT_EQ(m_model->accessibility(), row.refreshes);
        EXPECT_EQ(!m_model->account().has_value(), row.refreshes);
        // The permission card turns without reopening anything.
        EXPECT_EQ(part(u"enabledRow"_s)->isVisibleTo(m_view.get()), row.refreshes);
    }
    // Hidden, the settings window has nothing to show.
    m_view->hide();
    // The fake still reports the permission as granted from the last row, so a refresh would show
    // here as true.
    m_model->setAccessibility(false);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(m_model->accessibility());
}

} // namespace

namespace {

// The real menu page behind the "menu" section, and an answer to the question about unsaved
// changes that the test chooses.
class UnsavedMenuTest : public ::testing::Test {
protected:
    UnsavedMenuTest()
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        open();
    }

    // A settings view of its own, on the menu page.
    void open()
    {
        // Destroys the old view before the new one is built. The assignment below alone would
        // build the new one first, and for a moment two views would follow the same model.
        m_view.reset();
        SettingsView::Seams seams;
        seams.pages = [this](const QString &tab, QWidget *parent) -> QWidget * {
            if (tab == u"menu")
                return new MenuSettingsView(*m_model, parent);
            return new QLabel(u"page " + tab, parent);
        };
        // Records the question with the caption of its save button, then answers with m_answer as
        // it is at the time of the call. A test can therefore set the answer after the view
        // exists.
        seams.askToSave = [this](QWidget *, const QString &question, const QString &save, const QString &,
                                 const QString &) {
            m_asked.append(question + u" / "_s + save);
            return m_answer;
        };
        m_view = std::make_unique<SettingsView>(*m_model, std::move(seams));
        m_view->show();
        m_model->setSettingsTab(u"menu"_s);
    }

    MenuSettingsView *menu() const { return qobject_cast<MenuSettingsView *>(m_view->page()); }
    // Emits the switch's own signal, as a pick by the user would. A failed ASSERT in here returns
    // from this helper only, and the calling test goes on.
    void chooseDarkStyle()
    {
        auto *style = m_view->findChild<SectionSwitch *>(u"style"_s);
        ASSERT_NE(style, nullptr);
        Q_EMIT style->activated(u"dark"_s);
        ASSERT_EQ(menu()->draft().style, u"dark"_s);
    }

    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    SettingsView::CloseChoice m_answer = SettingsView::CloseChoice::stay;
    QStringList m_asked;
    std::unique_ptr<SettingsView> m_view;
};

TEST_F(UnsavedMenuTest, ADraftLeftOnTheMenuPageIsThereOnTheNextVisit)
{
    chooseDarkStyle();
    m_model->setSettingsTab(u"snippets"_s);
    // Destroys the old menu page for certain. The draft found on the next visit must then have
    // been kept outside the page.
    deleteLaterNow();
    m_model->setSettingsTab(u"menu"_s);
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(menu()->draft().style, u"dark"_s);
    EXPECT_TRUE(menu()->hasUnsavedChanges());
    EXPECT_NE(m_model->prefs().menu.style, u"dark"_s) << "nothing was saved";

    // Cancel on the page drops it for good.
    auto *cancel = m_view->findChild<QPushButton *>(u"cancel"_s);
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    m_model->setSettingsTab(u"snippets"_s);
    m_model->setSettingsTab(u"menu"_s);
    EXPECT_FALSE(menu()->hasUnsavedChanges());
    // With nothing unsaved, confirmClose() agrees at once and the question is not asked.
    EXPECT_TRUE(m_view->confirmClose());
    EXPECT_TRUE(m_asked.isEmpty()) << "nothing to ask about";
}

TEST_F(UnsavedMenuTest, ClosingWithUnsavedChangesAsksAndDoesWhatTheUserSays)
{
    const struct {
        const char *what;
        SettingsView::CloseChoice answer;
        bool leaveThePageFirst;
        bool closes;
        QString storedStyle;
    } cases[] = {
        {"stay", SettingsView::CloseChoice::stay, false, false, u"original"_s},
        {"discard", SettingsView::CloseChoice::discard, false, true, u"original"_s},
        {"save", SettingsView::CloseChoice::save, false, true, u"dark"_s},
        {"save a draft left on another page", SettingsView::CloseChoice::save, true, true, u"dark"_s},
        {"discard a draft left on another page", SettingsView::CloseChoice::discard, true, true, u"original"_s},
    };
    for (const auto &c : cases) {
        // An earlier case may have saved the dark style, so each case starts from the default
        // menu. The Spanish locale shows that the question and its button are translated.
        m_model->updatePrefs([](Preferences &p) { p.menu = RingPreferences(); p.locale = u"es"_s; });
        open();
        m_asked.clear();
        chooseDarkStyle();
        // The menu page is no longer the one shown, so confirmClose() has to find the draft that
        // was kept from it.
        if (c.leaveThePageFirst)
            m_model->setSettingsTab(u"snippets"_s);
        m_answer = c.answer;
        EXPECT_EQ(m_view->confirmClose(), c.closes) << c.what;
        // Exactly one question, also for a draft kept from a page no longer shown. Being an
        // ASSERT, it also protects first() below from an empty list.
        ASSERT_EQ(m_asked.size(), 1) << c.what;
        EXPECT_EQ(m_asked.first(), L10n::text(u"unsavedMenu", u"es") + u" / Guardar"_s) << c.what;
        EXPECT_EQ(m_model->prefs().menu.style, c.storedStyle) << c.what;
        // Only after "stay" does the draft remain, so that case is left out. After "save" the page
        // starts from the stored dark style, which again means no unsaved changes.
        if (c.closes) {
            // Opened again, the page starts from what is stored.
            m_view->hide();
            m_view->show();
            m_model->setSettingsTab(u"menu"_s);
            EXPECT_FALSE(menu()->hasUnsavedChanges()) << c.what;
        }
    }
}

} // namespace

namespace {

// Texts in the fonts the pages are drawn with: notes in the caption font, the keyboard help in
// the callout font in the text colour, and numbers that change with figures of one width.
TEST(SettingsFonts, EachTextInItsFont)
{
    ModelHarness harness;
    AppModel &model = harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
    // The one profile with a priced item gives the rules page a priceAmount label to look up.
    model.setAccount(AccountState{Account{u"a1"_s, u"demo@kestrin.example"_s},
                                  Entitlement{u"pro"_s, u"Pro"_s, 50, 38, 12, std::nullopt},
                                  {BusinessProfile{u"b"_s, u"Bakery"_s, u"Bakery"_s, u"English"_s, u"Warm"_s, u""_s,
                                                   {{u"Cake"_s, 1038.5, u"cake"_s, u"EUR"_s}}, std::nullopt}}});
    MenuSettingsView menu(model);
    ProfileSettingsView rules(model);
    // Returns a default font when the label is missing, so the failure is recorded and the
    // remaining texts are still checked.
    const auto font = [](QWidget &root, const char16_t *name) {
        auto *label = root.findChild<QLabel *>(QString::fromUtf16(name));
        EXPECT_NE(label, nullptr) << QString::fromUtf16(name).toStdString();
        return label ? label->font() : QFont();
    };
    EXPECT_EQ(font(menu, u"moduleHelp"), SettingsLook::captionFont());
    EXPECT_EQ(font(menu, u"pairHelp"), SettingsLook::calloutFont());
    auto *pairHelp = menu.findChild<QLabel *>(u"pairHelp"_s);
    ASSERT_NE(pairHelp, nullptr);
    EXPECT_EQ(pairHelp->palette().color(QPalette::WindowText), menu.palette().color(QPalette::WindowText))
        << "the keyboard help is no secondary note";
    for (QFont numbers : {font(menu, u"sizeValue"), font(menu, u"rotationValue"), font(rules, u"priceAmount")})
        EXPECT_TRUE(SettingsLook::hasEvenDigits(numbers)) << numbers.family().toStdString();
    // Figures of one width must not come at the cost of another text size.
    EXPECT_EQ(SettingsLook::monospacedDigits(SettingsLook::bodyFont()).pointSizeF(), SettingsLook::bodyFont().pointSizeF());
}

} // namespace

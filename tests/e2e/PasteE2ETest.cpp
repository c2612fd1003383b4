// The whole program on editors that AT-SPI cannot write: Insert pastes the draft there and
// gives the user's clipboard back; a paste the editor drops is reported and left alone; a
// read-only editor offers Copy alone.
#include "DesktopProbe.h"
#include "L10n.h"
#include "ParloSession.h"
#include "SampleNote.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the user had copied before, offered by the editor's process in three formats.
const QString usersCopy = u"Copied by the user earlier"_s;

// The user's earlier copy, in every format it was offered in.
bool clipboardIsTheUsers()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->text() == usersCopy && data->html() == u"<b>"_s + usersCopy + u"</b>"_s
        && data->data(u"application/x-kestrin-test"_s) == usersCopy.toUtf8();
}

class ParloPaste : public ParloSession {
protected:
    // The Qt editor with the note, in one of its modes, in front.
    bool openQtTarget(const QStringList &options)
    {
        const QString file = probe::writeFile(dir.path(), u"note.txt"_s, note);
        target = std::make_unique<probe::Program>(u"" PARLO_QT_TARGET ""_s,
                                                  options + QStringList{u"--copy"_s, usersCopy, file},
                                                  QStringList{u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
        editor = probe::waitForObject(target->pid(), ATSPI_ROLE_TEXT);
        return editor && probe::waitFor([&] { return probe::text(editor.get()) == note; }) && activate()
            && probe::waitFor(clipboardIsTheUsers);
    }

    // The editor counts in UTF-16 units; the note is ASCII.
    bool selectSentence()
    {
        const auto start = static_cast<int>(note.indexOf(sentence));
        const std::pair<int, int> span{start, start + static_cast<int>(sentence.size())};
        return activate() && probe::select(editor.get(), span.first, span.second)
            && probe::waitFor([&] { return probe::selection(editor.get()) == span; });
    }

    // Opens the ring on the sentence and waits for the reply's draft.
    bool replyDrafted(const QString &locale)
    {
        const bool drafted = selectSentence() && openRing(u"ctrl+alt+space"_s, L10n::text(u"reply", locale))
                             && click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, L10n::text(u"reply", locale))
                             && probe::waitFor([&] { return !textOf(resultTitle, u"Draft"_s).isEmpty(); });
        step(u"draft"_s);
        return drafted;
    }

    static Start inLanguage(const QString &locale)
    {
        Start how;
        how.preferences[u"locale"_s] = locale;
        return how;
    }
};

struct Editor {
    const char *name;
    QStringList options;
};

void PrintTo(const Editor &value, std::ostream *out)
{
    *out << value.name;
}

class PastingEditor : public ParloPaste, public ::testing::WithParamInterface<Editor> {};

TEST_P(PastingEditor, InsertPastesTheDraftAndGivesTheClipboardBack)
{
    ASSERT_TRUE(openQtTarget(GetParam().options));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(replyDrafted(u"en"_s));
    ASSERT_EQ(textOf(resultTitle, u"Draft"_s), replyDraft(sentence));

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    const QString expected = firstLine + u'\n' + replyDraft(sentence) + u'\n' + lastLine + u'\n';
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == expected; }))
        << probe::text(editor.get()).toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"inserted"_s);
    EXPECT_TRUE(probe::waitFor(clipboardIsTheUsers)) << clipboard().toStdString();
}

const Editor pastingEditors[] = {
    {"WithoutEditableText", {u"--pasting-only"_s}},
    {"WithEditableTextThatDoesNothing", {u"--ignoring-writes"_s}},
};

INSTANTIATE_TEST_SUITE_P(Editors, PastingEditor, ::testing::ValuesIn(pastingEditors),
                         [](const auto &param) { return std::string(param.param.name); });

class InLanguage : public ParloPaste, public ::testing::WithParamInterface<const char *> {
protected:
    QString locale() const { return QString::fromUtf8(GetParam()); }
    QString t(const char16_t *key) const { return L10n::text(QStringView(key), locale()); }
};

// The editor drops what is pasted: the panel says so and keeps the draft, nothing is undone
// in the editor, and the user's clipboard comes back once nobody takes the draft.
TEST_P(InLanguage, ADroppedPasteIsReportedAndLeftAlone)
{
    ASSERT_TRUE(openQtTarget({u"--pasting-only"_s, u"--refusing-paste"_s}));
    ASSERT_TRUE(start(inLanguage(locale())));
    ASSERT_TRUE(replyDrafted(locale()));
    const QString draft = textOf(resultTitle, u"Draft"_s);

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, t(u"insert")));
    EXPECT_TRUE(says(resultTitle, t(u"fieldUnverified")));
    step(u"unverified"_s);
    EXPECT_TRUE(shown(resultTitle));
    EXPECT_EQ(textOf(resultTitle, u"Draft"_s), draft);
    EXPECT_EQ(probe::text(editor.get()), note);
    EXPECT_TRUE(probe::waitFor(clipboardIsTheUsers, 15s)) << clipboard().toStdString();
}

// A read-only editor: no Insert, a line that says why, and Copy works.
TEST_P(InLanguage, AReadOnlyEditorOffersCopyAlone)
{
    ASSERT_TRUE(openQtTarget({u"--read-only"_s}));
    ASSERT_TRUE(start(inLanguage(locale())));
    ASSERT_TRUE(replyDrafted(locale()));
    EXPECT_TRUE(says(resultTitle, t(u"copyOnly")));
    EXPECT_FALSE(showsNow(resultTitle, ATSPI_ROLE_PUSH_BUTTON, t(u"insert")));
    step(u"copy-only"_s);

    const QString draft = textOf(resultTitle, u"Draft"_s);
    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, t(u"copy")));
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == draft; }));
    EXPECT_EQ(probe::text(editor.get()), note);
}

INSTANTIATE_TEST_SUITE_P(Languages, InLanguage, ::testing::Values("en", "es", "uk", "ru"),
                         [](const auto &param) { return std::string(param.param); });

} // namespace

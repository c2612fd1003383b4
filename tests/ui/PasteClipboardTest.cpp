/*
 * Checks that a draft can borrow the clipboard for a paste and that the earlier content returns
 * afterwards. The tests fill the clipboard, call hold() with the draft and then putBack(), which
 * restores at once when the draft has been read and otherwise waits for a read, the time limit or
 * the end of the object. The clipboard belongs to the whole process, so a test first sets the
 * content it starts from.
 */
#include "QtPasteClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QClipboard &board()
{
    return *QGuiApplication::clipboard();
}

// What the user had copied: text with its rich form and a format of some application.
void copyUsersContent()
{
    auto *data = new QMimeData;
    data->setText(u"the user's text"_s);
    data->setHtml(u"<b>the user's text</b>"_s);
    // The length is given because the data begins with a zero byte; read as a C string it would
    // come out empty.
    data->setData(u"application/x-kestrin-test"_s, QByteArray("\x00\x01\x02", 3));
    board().setMimeData(data);
}

void expectUsersContent()
{
    const QMimeData *now = board().mimeData();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->text(), u"the user's text"_s);
    EXPECT_EQ(now->html(), u"<b>the user's text</b>"_s);
    EXPECT_EQ(now->data(u"application/x-kestrin-test"_s), QByteArray("\x00\x01\x02", 3));
}

// Another application reading the clipboard, as a paste does.
QString paste()
{
    return board().mimeData()->text();
}

TEST(QtPasteClipboard, PutsEveryFormatBackOnceThePasteTookTheDraft)
{
    QtPasteClipboard clipboard;
    copyUsersContent();
    ASSERT_TRUE(clipboard.hold(u"the draft"_s));
    EXPECT_EQ(paste(), u"the draft"_s);
    clipboard.putBack();
    expectUsersContent();
    EXPECT_FALSE(clipboard.holding());
}

TEST(QtPasteClipboard, ALatePasteStillGetsTheDraft)
{
    // With a limit of an hour, only the read in paste() can end the hold within the two seconds
    // waited below.
    QtPasteClipboard clipboard(1h);
    copyUsersContent();
    ASSERT_TRUE(clipboard.hold(u"the draft"_s));
    clipboard.putBack();
    EXPECT_TRUE(clipboard.holding()) << "nobody has asked for the draft yet";
    EXPECT_EQ(paste(), u"the draft"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clipboard.holding(); }, 2000));
    expectUsersContent();
}

TEST(QtPasteClipboard, ADraftNobodyTakesGoesAfterAWhile)
{
    QtPasteClipboard clipboard(50ms);
    copyUsersContent();
    ASSERT_TRUE(clipboard.hold(u"the draft"_s));
    clipboard.putBack();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clipboard.holding(); }, 2000));
    expectUsersContent();
}

TEST(QtPasteClipboard, WhatSomebodyCopiedMeanwhileStays)
{
    QtPasteClipboard clipboard(50ms);
    copyUsersContent();
    ASSERT_TRUE(clipboard.hold(u"the draft"_s));
    board().setText(u"copied since"_s);
    clipboard.putBack();
    // Waits well past the 50 ms limit, so that a restoration on the timer would have overwritten
    // the new text by now.
    QTest::qWait(150);
    EXPECT_EQ(board().text(), u"copied since"_s);
}

TEST(QtPasteClipboard, AnEmptyClipboardIsEmptyAgain)
{
    QtPasteClipboard clipboard;
    board().clear();
    ASSERT_TRUE(clipboard.hold(u"the draft"_s));
    EXPECT_EQ(paste(), u"the draft"_s);
    clipboard.putBack();
    EXPECT_TRUE(board().text().isEmpty());
}

// The program ends before anybody took the draft: the user's content goes back first.
TEST(QtPasteClipboard, EndingPutsTheContentBack)
{
    copyUsersContent();
    {
        // The inner block ends the object's life before the check, long before its limit of an
        // hour.
        QtPasteClipboard clipboard(1h);
        ASSERT_TRUE(clipboard.hold(u"the draft"_s));
        clipboard.putBack();
    }
    expectUsersContent();
}

} // namespace

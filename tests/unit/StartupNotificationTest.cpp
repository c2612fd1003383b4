/*
 * Checks that a startup-notification remove message is cut into fixed 20-byte pieces which, put
 * back together, give the quoted text followed by NUL bytes up to the end of the last piece.
 */
#include "X11StartupNotification.h"

#include <gtest/gtest.h>

using namespace parlo;

namespace {

QByteArray joined(const QList<QByteArray> &pieces)
{
    QByteArray all;
    for (const QByteArray &piece : pieces)
        all += piece;
    return all;
}

TEST(StartupNotification, RemoveMessageInPiecesOfTwentyBytes)
{
    const struct {
        QByteArray id;
        QByteArray text; // the message before its NUL byte
    } cases[] = {
        {"kestrin-parlo-42-host_TIME1234", "remove: ID=kestrin-parlo-42-host_TIME1234"},
        {"short", "remove: ID=short"},
        {"with space", "remove: ID=\"with space\""},
        {"a\"b\\c", "remove: ID=\"a\\\"b\\\\c\""},
        {"exactly-nine", "remove: ID=exactly-nine"}, // 23 bytes and the NUL: two pieces
    };
    for (const auto &c : cases) {
        const QList<QByteArray> pieces = X11StartupNotification::removeMessage(c.id);
        const QByteArray all = joined(pieces);
        ASSERT_FALSE(pieces.isEmpty()) << c.id.toStdString();
        for (const QByteArray &piece : pieces)
            EXPECT_EQ(piece.size(), 20) << c.id.toStdString();
        // Rounds up, with the closing NUL counted: 16 bytes of text give (16 + 1 + 19) / 20 = 1
        // piece, 41 give 3.
        EXPECT_EQ(pieces.size(), (c.text.size() + 1 + 19) / 20) << c.id.toStdString();
        EXPECT_TRUE(all.startsWith(QByteArray(c.text).append('\0'))) << c.id.toStdString();
        // From the end of the text on, the NUL count must equal the number of bytes left.
        EXPECT_EQ(all.mid(c.text.size()).count('\0'), all.size() - c.text.size()) << "NUL to the end";
    }
}

} // namespace

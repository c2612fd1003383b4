#pragma once

#include <QString>

// The note the end-to-end tests write into an editor: three lines, the middle one the
// sentence the user works on, and the draft the reference service makes of it for Reply.
namespace parlo::e2e::sample {

using namespace Qt::StringLiterals;

inline const QString firstLine = u"First line stays as it is."_s;
inline const QString sentence = u"Please send the invoice for the cake today."_s;
inline const QString lastLine = u"Last line stays as well."_s;
inline const QString note = firstLine + u'\n' + sentence + u'\n' + lastLine + u'\n';

inline QString replyDraft(const QString &text)
{
    return u"Reply from Kestrin Bakery (warm and friendly, English):\n"_s + text;
}

} // namespace parlo::e2e::sample

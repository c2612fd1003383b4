/*
 * Puts a heading chosen by the action above the request's text. Only a summary shortens that text,
 * through summaryOf(), and only a translation fills the second field of the result.
 */
#include "DraftWriter.h"

#include "Graphemes.h"

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

constexpr qsizetype summaryLength = 200;

QString summaryOf(const QString &text)
{
    if (!Graphemes::exceeds(text, summaryLength))
        return text;
    // The ellipsis comes on top of the prefix, so a cut summary is one character longer than
    // summaryLength.
    return Graphemes::prefix(text, summaryLength) + u'…';
}

} // namespace

QString translationTargetOf(const DraftRequest &request)
{
    if (!request.translationTarget.isEmpty())
        return request.translationTarget;
    return request.profile.translationLanguage.value_or(u"English"_s);
}

AIResult writeDraft(const DraftRequest &request)
{
    const BusinessProfile &p = request.profile;
    const QString voice = p.tone + u", "_s + p.language;
    switch (request.action) {
    case ParloAction::translate:
        // The text is appended after arg() has run, so a "%1" typed by the user stays as it is.
        return {u"Translation into %1 for %2 (%3):\n"_s.arg(translationTargetOf(request), p.company, p.tone) + request.text,
                u"Back translation (%1):\n"_s.arg(request.interfaceLanguage) + request.text};
    case ParloAction::rewrite:
        return {u"Rewritten for %1 (%2):\n"_s.arg(p.company, voice) + request.text, std::nullopt};
    case ParloAction::summarize:
        return {u"Summary for %1 (%2):\n"_s.arg(p.company, voice) + summaryOf(request.text), std::nullopt};
    // These actions share the reply wording below the switch.
    case ParloAction::reply:
    case ParloAction::fixLayout:
    case ParloAction::saved:
        break;
    }
    return {u"Reply from %1 (%2):\n"_s.arg(p.company, voice) + request.text, std::nullopt};
}

} // namespace parlo

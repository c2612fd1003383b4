/*
 * Builds the HTML pages as strings and picks their language. document() and paragraph() escape the
 * plain text they are given, but document() inserts its content as it stands, so callers must
 * build that part from pieces already escaped. languageOf() reduces an Accept-Language header to
 * one of four codes, which can then serve as the language of document().
 */
#include "HtmlPage.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo::HtmlPage {

QString escaped(const QString &text)
{
    // toHtmlEscaped leaves the apostrophe alone; attributes here use double quotes, but an
    // escaped apostrophe keeps the page safe whichever quotes a later edit picks.
    return text.toHtmlEscaped().replace(u'\'', u"&#39;"_s);
}

Page document(const QString &language, int status, const QString &title, const QString &content)
{
    // One arg() call fills all the places in a single pass, so a "%1" inside the title or the
    // content stays as text and is not filled in turn.
    const QString html = u"<!DOCTYPE html>\n<html lang=\"%3\"><head><meta charset=\"utf-8\">"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                         "<title>%1 · Kestrin Parlo</title>"
                         "<style>body{font-family:sans-serif;max-width:32em;margin:4em auto;padding:0 1em;"
                         "text-align:center}.number{font-size:2.5em;letter-spacing:.15em;font-weight:bold}"
                         "button{font-size:1.2em;padding:.5em 2em}"
                         "table{margin:1.5em auto;border-collapse:collapse;text-align:left}"
                         "td{padding:.4em .8em;border-top:1px solid #ccc}.digits{font-variant-numeric:tabular-nums}"
                         "</style></head>"
                         "<body><h1>%1</h1>%2</body></html>\n"_s.arg(escaped(title), content, escaped(language));
    return {status, html};
}

QString paragraph(const QString &text)
{
    return u"<p>"_s + escaped(text) + u"</p>"_s;
}

QString languageOf(const QString &acceptLanguage)
{
    static const QStringList known{u"en"_s, u"es"_s, u"uk"_s, u"ru"_s};
    struct Choice {
        double weight;
        qsizetype order;
        QString language;
    };
    QList<Choice> choices;
    const QStringList items = acceptLanguage.split(u',');
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QStringList parts = items.at(i).split(u';');
        // Only the primary subtag counts: "es-MX" becomes "es".
        const QString language = parts.first().trimmed().section(u'-', 0, 0).toLower();
        if (!known.contains(language))
            continue;
        double weight = 1;
        for (const QString &parameter : parts.mid(1)) {
            const QString p = parameter.trimmed();
            if (p.startsWith(u"q="_s)) {
                bool ok = false;
                weight = p.mid(2).toDouble(&ok);
                // A weight that cannot be read counts as 0, which drops the language below just as
                // an explicit "q=0" does.
                if (!ok)
                    weight = 0;
            }
        }
        if (weight > 0)
            choices.append({weight, i, language});
    }
    if (choices.isEmpty())
        return u"en"_s;
    // Higher weight first, then header order: in "de, uk;q=0.8, en;q=0.8" the unknown de was
    // skipped, uk and en tie at 0.8, and uk wins with order 1 against 2.
    return std::min_element(choices.begin(), choices.end(),
                            [](const Choice &a, const Choice &b) {
                                return a.weight != b.weight ? a.weight > b.weight : a.order < b.order;
                            })
        ->language;
}

} // namespace parlo::HtmlPage

#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>

// The service's small HTML pages (sign-in and plans): one look, every value escaped.
namespace parlo::HtmlPage {

struct Page {
    int status = 200;
    QString html;
};

// The text made safe for HTML content and double- or single-quoted attributes.
QString escaped(const QString &text);

// A whole page in `language` ("en", "es", "uk" or "ru") whose heading is `title` (escaped
// here) and whose body is `content` (already HTML).
Page document(const QString &language, int status, const QString &title, const QString &content);

// "<p>text</p>", the text escaped.
QString paragraph(const QString &text);

// The entry of a page's table of texts whose `code` is `language`; the first (English) for
// any other language.
template <typename Texts, std::size_t count>
const Texts &inLanguage(const Texts (&table)[count], QStringView language)
{
    for (const Texts &texts : table) {
        if (language == QStringView(texts.code))
            return texts;
    }
    return table[0];
}

// The page language for a browser's Accept-Language header: the first of en, es, uk and ru
// that it names, by preference; English when it names none of them.
QString languageOf(const QString &acceptLanguage);

} // namespace parlo::HtmlPage

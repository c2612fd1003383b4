#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <span>

// The interface texts in the four interface languages, looked up by a short key.
// The table is compiled in and never changes; views, menus and the model's status
// line all read it through `text`.
namespace parlo::L10n {

// Positions of the languages inside `Entry::texts`.
enum class Language : std::size_t { English = 0, Spanish = 1, Ukrainian = 2, Russian = 3 };

inline constexpr std::size_t languageCount = 4;

struct Entry {
    QStringView key;
    // English, Spanish, Ukrainian, Russian, in that order.
    std::array<QStringView, languageCount> texts;
};

// The language for an interface locale: "en", "es", "uk" or "ru" exactly; anything
// else (other codes, "EN", "en-US") is English.
Language language(QStringView locale) noexcept;

// The text of `key` in `locale`; a key the table does not know comes back unchanged.
QString text(QStringView key, QStringView locale);

// Every entry, in stored order.
std::span<const Entry> strings() noexcept;
// The few status texts this desktop adds; `text` finds them too.
std::span<const Entry> desktopStrings() noexcept;

} // namespace parlo::L10n

#include "ShortcutText.h"

#include "L10n.h"

#include <QRegularExpression>

#include <array>
#include <optional>
#include <span>
#include <utility>

using namespace Qt::StringLiterals;

namespace parlo::ShortcutText {
namespace {

// Keys that print nothing, by stored key code, named as Qt writes them on Linux.
constexpr std::array<std::pair<quint32, QStringView>, 25> namedKeys{{
    {36, u"Return"}, {48, u"Tab"}, {51, u"Backspace"}, {53, u"Esc"}, {117, u"Del"}, {115, u"Home"},
    {119, u"End"}, {116, u"PgUp"}, {121, u"PgDown"}, {123, u"Left"}, {124, u"Right"}, {125, u"Down"},
    {126, u"Up"}, {122, u"F1"}, {120, u"F2"}, {99, u"F3"}, {118, u"F4"}, {96, u"F5"}, {97, u"F6"},
    {98, u"F7"}, {100, u"F8"}, {101, u"F9"}, {109, u"F10"}, {103, u"F11"}, {111, u"F12"},
}};

// Keys recorded by their X key code (evdev code + 8, the same on every Linux X server).
constexpr std::array<std::pair<quint32, QStringView>, 32> xKeys{{
    {118, u"Ins"},    {127, u"Pause"},  {107, u"Print"},  {135, u"Menu"},   {191, u"F13"},    {192, u"F14"},
    {193, u"F15"},    {194, u"F16"},    {195, u"F17"},    {196, u"F18"},    {197, u"F19"},    {198, u"F20"},
    {199, u"F21"},    {200, u"F22"},    {201, u"F23"},    {202, u"F24"},    {90, u"Num+0"},   {87, u"Num+1"},
    {88, u"Num+2"},   {89, u"Num+3"},   {83, u"Num+4"},   {84, u"Num+5"},   {85, u"Num+6"},   {79, u"Num+7"},
    {80, u"Num+8"},   {81, u"Num+9"},   {91, u"Num+."},   {104, u"Num+Enter"}, {106, u"Num+/"}, {63, u"Num+*"},
    {82, u"Num+-"},   {86, u"Num++"},
}};

constexpr quint32 spaceKeyCode = 49;

QString keyName(const Shortcut &shortcut, QStringView locale)
{
    if (shortcut.keyCode == spaceKeyCode)
        return L10n::text(u"keySpace", locale);
    const bool byXKeycode = shortcut.keyCode >= Shortcut::firstXKeycode;
    const quint32 code = byXKeycode ? shortcut.keyCode - Shortcut::firstXKeycode : shortcut.keyCode;
    using Names = std::span<const std::pair<quint32, QStringView>>;
    for (const auto &[known, name] : byXKeycode ? Names(xKeys) : Names(namedKeys)) {
        if (known == code)
            return name.toString();
    }
    static const QRegularExpression numbered(u"^Key (\\d+)$"_s);
    if (const QRegularExpressionMatch match = numbered.match(shortcut.key); match.hasMatch())
        return L10n::text(u"keyNumber", locale).arg(match.captured(1));
    return shortcut.key;
}

// Where each desktop, as XDG_CURRENT_DESKTOP names it, binds a command to a key.
constexpr std::array<std::pair<QStringView, QStringView>, 7> desktopPlaces{{
    {u"gnome", u"bindGnome"},     {u"unity", u"bindGnome"},   {u"kde", u"bindKde"},
    {u"xfce", u"bindXfce"},       {u"x-cinnamon", u"bindCinnamon"}, {u"mate", u"bindMate"},
    {u"lxqt", u"bindLxqt"},
}};

// The text key of the first desktop of the list that the table knows; "bindOther" for none.
template <size_t N>
QStringView placeKey(QStringView currentDesktop, const std::array<std::pair<QStringView, QStringView>, N> &places)
{
    for (QStringView name : currentDesktop.split(u':')) {
        for (const auto &[desktop, key] : places) {
            if (name.compare(desktop, Qt::CaseInsensitive) == 0)
                return key;
        }
    }
    return u"bindOther";
}

QString modifierText(quint32 modifiers, QStringView locale)
{
    QString text;
    if (modifiers & Shortcut::command)
        text += u"Super+"_s;
    if (modifiers & Shortcut::control)
        text += u"Ctrl+"_s;
    if (modifiers & Shortcut::option)
        text += u"Alt+"_s;
    // Spanish desktops name the shift key by its keycap; the others keep the English word.
    if (modifiers & Shortcut::shift)
        text += L10n::language(locale) == L10n::Language::Spanish ? u"Mayús+"_s : u"Shift+"_s;
    return text;
}

// Modifier words of the freedesktop syntax, GTK accelerators and Qt, lower-cased.
constexpr std::array<std::pair<QStringView, quint32>, 12> modifierWords{{
    {u"ctrl", Shortcut::control}, {u"control", Shortcut::control}, {u"primary", Shortcut::control},
    {u"alt", Shortcut::option},   {u"mod1", Shortcut::option},     {u"shift", Shortcut::shift},
    {u"logo", Shortcut::command}, {u"super", Shortcut::command},   {u"meta", Shortcut::command},
    {u"win", Shortcut::command},  {u"mod4", Shortcut::command},    {u"hyper", Shortcut::command},
}};

// Keysym names that read differently, as Qt writes the keys on Linux.
constexpr std::array<std::pair<QStringView, QStringView>, 25> keysymWords{{
    {u"period", u"."},      {u"comma", u","},          {u"minus", u"-"},      {u"equal", u"="},
    {u"slash", u"/"},       {u"backslash", u"\\"},    {u"semicolon", u";"},  {u"apostrophe", u"'"},
    {u"grave", u"`"},       {u"bracketleft", u"["},    {u"bracketright", u"]"}, {u"escape", u"Esc"},
    {u"delete", u"Del"},    {u"insert", u"Ins"},       {u"prior", u"PgUp"},   {u"page_up", u"PgUp"},
    {u"next", u"PgDown"},   {u"page_down", u"PgDown"}, {u"backspace", u"Backspace"}, {u"return", u"Return"},
    {u"enter", u"Return"},  {u"print", u"Print"},      {u"pause", u"Pause"},  {u"menu", u"Menu"},
    {u"tab", u"Tab"},
}};

std::optional<quint32> modifierBit(QStringView word)
{
    for (const auto &[name, bit] : modifierWords) {
        if (word.compare(name, Qt::CaseInsensitive) == 0)
            return bit;
    }
    return std::nullopt;
}

QString desktopKeyName(QStringView key, QStringView locale)
{
    if (key.compare(u"space", Qt::CaseInsensitive) == 0)
        return L10n::text(u"keySpace", locale);
    for (const auto &[name, word] : keysymWords) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return word.toString();
    }
    if (key.startsWith(u"KP_")) {
        static constexpr std::array<std::pair<QStringView, QStringView>, 6> keypad{{
            {u"Decimal", u"."}, {u"Enter", u"Enter"}, {u"Divide", u"/"}, {u"Multiply", u"*"},
            {u"Subtract", u"-"}, {u"Add", u"+"},
        }};
        QStringView rest = key.mid(3);
        for (const auto &[name, word] : keypad) {
            if (rest == name)
                return u"Num+"_s + word;
        }
        return u"Num+"_s + rest;
    }
    // Letters as the keycaps show them; named keys (F5, Home, Left) as they are.
    if (key.size() == 1)
        return key.toString().toUpper();
    return key.toString();
}

// One key combination in any of the three forms; nothing when the text is in none of them.
std::optional<QString> desktopCombination(QStringView text, QStringView locale)
{
    quint32 modifiers = 0;
    QStringView key;
    if (text.startsWith(u'<')) {
        // <Control><Alt>space
        while (text.startsWith(u'<')) {
            const qsizetype end = text.indexOf(u'>');
            if (end < 0)
                return std::nullopt;
            const std::optional<quint32> bit = modifierBit(text.mid(1, end - 1));
            if (!bit)
                return std::nullopt;
            modifiers |= *bit;
            text = text.mid(end + 1);
        }
        key = text;
    } else {
        // CTRL+ALT+space, Ctrl+Alt+Space; "Ctrl++" is the plus key.
        QList<QStringView> parts = text.split(u'+');
        if (text.endsWith(u"++")) {
            parts.resize(parts.size() - 2);
            parts.append(u"+");
        }
        key = parts.takeLast();
        for (QStringView part : parts) {
            const std::optional<quint32> bit = modifierBit(part.trimmed());
            if (!bit)
                return std::nullopt;
            modifiers |= *bit;
        }
    }
    key = key.trimmed();
    if (key.isEmpty() || key.contains(u' ') || modifierBit(key))
        return std::nullopt;
    return modifierText(modifiers, locale) + desktopKeyName(key, locale);
}

} // namespace

QString display(const Shortcut &shortcut, QStringView locale)
{
    return modifierText(shortcut.modifiers, locale) + keyName(shortcut, locale);
}

QString fromDesktop(QStringView description, QStringView locale)
{
    const QStringView trimmed = description.trimmed();
    QStringList combinations;
    for (QStringView part : trimmed.split(u", ")) {
        const std::optional<QString> read = desktopCombination(part.trimmed(), locale);
        if (!read)
            return trimmed.toString();
        combinations.append(*read);
    }
    return combinations.join(u", ");
}

QString bindingHelp(QStringView currentDesktop, QStringView locale)
{
    return L10n::text(u"shortcutTaken", locale).arg(L10n::text(placeKey(currentDesktop, desktopPlaces), locale));
}

QString commandBindingHelp(QStringView currentDesktop, QStringView locale)
{
    // Compositors set up by a file of their own first: the exact line beats a menu path.
    static constexpr std::array<std::pair<QStringView, QStringView>, 2> files{{
        {u"sway", u"bindSway"}, {u"hyprland", u"bindHyprland"},
    }};
    QStringView place = placeKey(currentDesktop, files);
    if (place == u"bindOther")
        place = placeKey(currentDesktop, desktopPlaces);
    return L10n::text(u"shortcutUngrabbable", locale).arg(L10n::text(place, locale));
}

} // namespace parlo::ShortcutText

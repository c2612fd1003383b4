#include "FailureText.h"
#include "L10n.h"
#include "ShortcutText.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure output for Qt strings.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(QStringView s, std::ostream *os)
{
    PrintTo(s.toString(), os);
}

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

constexpr const char16_t *locales[] = {u"en", u"es", u"uk", u"ru"};

const L10n::Entry *find(QStringView key)
{
    for (const auto &entry : L10n::strings()) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

bool containsAny(QStringView text, QStringView letters)
{
    for (const QChar c : text) {
        if (letters.contains(c.toLower())) {
            return true;
        }
    }
    return false;
}

bool hasCyrillic(QStringView text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Cyrillic) {
            return true;
        }
    }
    return false;
}

TEST(L10nTable, HoldsDistinctKeysInStoredOrder)
{
    const auto table = L10n::strings();
    ASSERT_EQ(table.size(), 105u);

    QSet<QStringView> keys;
    for (const auto &entry : table) {
        EXPECT_FALSE(keys.contains(entry.key)) << "duplicate key " << entry.key.toString().toStdString();
        keys.insert(entry.key);
    }

    // Row numbers as the table is numbered, counting from 1.
    const struct {
        std::size_t number;
        const char16_t *key;
    } rows[] = {
        {1, u"customize"}, {2, u"fixLayout"},    {3, u"localLayout"}, {21, u"glass"},       {22, u"original"},
        {34, u"bottom-left"}, {44, u"unlimitedActions"}, {55, u"reply"}, {59, u"saved"}, {60, u"settings"},
        {78, u"consent"},  {85, u"savedOK"},     {96, u"message"},    {104, u"fieldChanged"}, {105, u"consentFirst"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(table[row.number - 1].key, QStringView(row.key)) << "row " << row.number;
    }
}

TEST(L10nTable, EveryTextIsPresentAndTranslated)
{
    std::vector<L10n::Entry> all(L10n::strings().begin(), L10n::strings().end());
    all.insert(all.end(), L10n::desktopStrings().begin(), L10n::desktopStrings().end());
    for (const auto &entry : all) {
        const auto key = entry.key.toString().toStdString();
        const QStringView en = entry.texts[0];
        const QStringView es = entry.texts[1];
        const QStringView uk = entry.texts[2];
        const QStringView ru = entry.texts[3];
        for (const QStringView text : entry.texts) {
            EXPECT_FALSE(text.trimmed().isEmpty()) << key;
        }
        // No text in the table is genuinely the same word in English, so a copy of the
        // English text is always a missed translation.
        EXPECT_NE(es, en) << key;
        EXPECT_NE(uk, en) << key;
        EXPECT_NE(ru, en) << key;

        // Catch texts placed in the wrong language column.
        EXPECT_FALSE(hasCyrillic(en)) << key;
        EXPECT_FALSE(hasCyrillic(es)) << key;
        EXPECT_TRUE(hasCyrillic(uk)) << key;
        EXPECT_TRUE(hasCyrillic(ru)) << key;
        EXPECT_FALSE(containsAny(uk, u"ыэъё")) << "Russian letters in Ukrainian text of " << key;
        EXPECT_FALSE(containsAny(ru, u"іїєґ")) << "Ukrainian letters in Russian text of " << key;
    }
}

TEST(L10nTable, KnowsEveryStoredIdentifierAsKey)
{
    const char16_t *identifiers[] = {
        // actions
        u"reply", u"translate", u"rewrite", u"summarize", u"fixLayout", u"saved",
        // ring styles
        u"original", u"glass", u"light", u"dark",
        // accents
        u"mint", u"blue", u"violet", u"amber",
        // positions
        u"cursor", u"selection", u"bottom-left", u"bottom-right",
    };
    for (const char16_t *id : identifiers) {
        EXPECT_NE(find(id), nullptr) << QString::fromUtf16(id).toStdString();
    }
}

TEST(L10nTable, NamesNoOtherPlatform)
{
    // Linux users have a computer and a keyring, in every language.
    static const QRegularExpression otherPlatform(u"\\bMac\\b|Keychain|macOS"_s);
    for (const auto &entry : L10n::strings()) {
        for (QStringView text : entry.texts) {
            EXPECT_FALSE(otherPlatform.match(text.toString()).hasMatch()) << entry.key.toString().toStdString();
        }
    }
}

TEST(L10nText, ReturnsTheExactTexts)
{
    const struct {
        const char16_t *key;
        const char16_t *locale;
        const char16_t *expected;
    } cases[] = {
        // English texts with their typographic characters.
        {u"customize", u"en", u"Menu"},
        {u"localLayout", u"en", u"On this computer · no AI actions used"},
        {u"blue", u"en", u"Ocean"},
        {u"original", u"en", u"Original (default)"},
        {u"plans", u"en", u"Plans & billing"},
        {u"recording", u"en", u"Press a shortcut… Esc to cancel"},
        {u"working", u"en", u"Preparing your draft…"},
        {u"snippets", u"en", u"Quick Inserts"},
        {u"selectAll", u"en", u"Select All"},
        {u"savedOK", u"en", u"Saved"},
        {u"consent", u"en",
         u"I allow selected text and business rules to be sent to our server and AI providers (OpenRouter, Anthropic and OpenAI) for the AI actions I request."},
        {u"consentFirst", u"en", u"Enable requested AI processing in Settings first."},
        {u"openWheel", u"es", u"Abrir menú"},
        // Texts that named another platform say "computer" in every language.
        {u"signOut", u"en", u"Disconnect this computer"},
        {u"signOut", u"uk", u"Від’єднати цей комп’ютер"},
        {u"permission", u"ru", u"Работай в любой программе на компьютере"},
        {u"local", u"es",
         u"Se guarda en este ordenador. Copiar no gasta acciones de IA. Guarda las contraseñas en tu gestor de contraseñas."},

        {u"localLayout", u"es", u"En este ordenador · sin acciones de IA"},
        {u"localLayout", u"uk", u"На цьому комп’ютері · без дій ШІ"},
        {u"localLayout", u"ru", u"На этом компьютере · без действий ИИ"},
        {u"swapLayout", u"es", u"Intercambiar teclados"},
        {u"swapLayout", u"uk", u"Змінити напрямок"},
        {u"swapLayout", u"ru", u"Сменить направление"},
        {u"deleted", u"es", u"Elemento eliminado"},
        {u"deleted", u"uk", u"Запис видалено"},
        {u"deleted", u"ru", u"Запись удалена"},
        {u"textRequired", u"es", u"Añade texto o un enlace."},
        {u"textRequired", u"uk", u"Додай текст або посилання."},
        {u"textRequired", u"ru", u"Добавь текст или ссылку."},
        {u"conflict", u"es", u"El elemento cambió. Ábrelo de nuevo."},
        {u"conflict", u"uk", u"Запис змінився. Відкрий його знову."},
        {u"conflict", u"ru", u"Запись изменилась. Открой её снова."},
        {u"accent", u"es", u"Color"},
        {u"accent", u"uk", u"Акцент"},
        {u"accent", u"ru", u"Акцент"},
        {u"blue", u"es", u"Océano"},
        {u"blue", u"uk", u"Синій"},
        {u"blue", u"ru", u"Синий"},
        {u"unlimitedActions", u"es", u"Acciones de IA ilimitadas"},
        {u"unlimitedActions", u"uk", u"Безлімітні дії ШІ"},
        {u"unlimitedActions", u"ru", u"Безлимитные действия ИИ"},
        {u"quit", u"es", u"Salir de Kestrin Parlo"},
        {u"quit", u"uk", u"Завершити Kestrin Parlo"},
        {u"quit", u"ru", u"Завершить Kestrin Parlo"},
        {u"signIn", u"es", u"Entrar con Google o email"},
        {u"signIn", u"uk", u"Увійти через Google або email"},
        {u"signIn", u"ru", u"Войти через Google или email"},
        {u"shared", u"es", u"Tu cuenta, plan y reglas de Chrome."},
        {u"shared", u"uk", u"Той самий акаунт, тариф і правила, що в Chrome."},
        {u"shared", u"ru", u"Тот же аккаунт, тариф и правила, что в Chrome."},
        {u"remaining", u"es", u"acciones IA restantes"},
        {u"remaining", u"uk", u"дій ШІ залишилося"},
        {u"remaining", u"ru", u"действий ИИ осталось"},
        {u"permissionInfo", u"es", u"Accesibilidad permite usar texto seleccionado e insertar un borrador cuando lo pidas."},
        {u"permissionInfo", u"uk", u"Доступність дозволяє брати виділений текст і вставляти чернетку за твоїм запитом."},
        {u"permissionInfo", u"ru", u"Универсальный доступ позволяет брать выделенный текст и вставлять черновик по запросу."},
        {u"recording", u"es", u"Pulsa un atajo… Esc cancela"},
        {u"recording", u"uk", u"Натисни комбінацію… Esc — скасувати"},
        {u"recording", u"ru", u"Нажми сочетание… Esc — отмена"},
        {u"consent", u"es",
         u"Autorizo el envío del texto seleccionado y las reglas del negocio a nuestro servidor y a los proveedores de IA (OpenRouter, Anthropic y OpenAI) para las acciones que solicite."},
        {u"consent", u"uk",
         u"Дозволяю надсилати виділений текст і бізнес-правила на наш сервер та постачальникам ШІ (OpenRouter, Anthropic і OpenAI) для запитаних мною дій."},
        {u"consent", u"ru",
         u"Разрешаю отправлять выделенный текст и бизнес-правила на наш сервер и поставщикам ИИ (OpenRouter, Anthropic и OpenAI) для запрошенных мною действий."},
        {u"connecting", u"es", u"Completa el acceso en el navegador y comprueba el número."},
        {u"connecting", u"uk", u"Заверши вхід у браузері та перевір однаковий номер."},
        {u"connecting", u"ru", u"Заверши вход в браузере и проверь одинаковый номер."},
        {u"savedOK", u"es", u"Guardado"},
        {u"savedOK", u"uk", u"Збережено"},
        {u"savedOK", u"ru", u"Сохранено"},
        {u"empty", u"es", u"Posición vacía"},
        {u"empty", u"uk", u"Порожня позиція"},
        {u"empty", u"ru", u"Пустая позиция"},
        {u"copied", u"es", u"Copiado"},
        {u"copied", u"uk", u"Скопійовано"},
        {u"copied", u"ru", u"Скопировано"},
        {u"selectFirst", u"es", u"Selecciona texto en otra app o usa texto copiado."},
        {u"selectFirst", u"uk", u"Виділи текст в іншій програмі або візьми скопійований текст."},
        {u"selectFirst", u"ru", u"Выдели текст в другой программе или возьми скопированный текст."},
        {u"fieldChanged", u"es", u"La selección original cambió. Copia y pega el borrador donde lo necesites."},
        {u"fieldChanged", u"uk", u"Початкове виділення змінилося. Скопіюй чернетку й встав у потрібне місце."},
        {u"fieldChanged", u"ru", u"Исходное выделение изменилось. Скопируй черновик и вставь в нужное место."},
        {u"consentFirst", u"es", u"Activa el procesamiento IA solicitado en Ajustes."},
        {u"consentFirst", u"uk", u"Спершу дозволь запитані дії ШІ в Налаштуваннях."},
        {u"consentFirst", u"ru", u"Сначала разреши запрошенные действия ИИ в Настройках."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(L10n::text(c.key, c.locale), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.key).toStdString() << " / " << QString::fromUtf16(c.locale).toStdString();
    }
}

TEST(L10nText, LooksUpEveryStoredTextByKeyAndLocale)
{
    for (const auto &entry : L10n::strings()) {
        for (std::size_t i = 0; i < L10n::languageCount; ++i) {
            EXPECT_EQ(L10n::text(entry.key, locales[i]), entry.texts[i].toString())
                << entry.key.toString().toStdString() << " / " << QString::fromUtf16(locales[i]).toStdString();
        }
    }
}

TEST(L10nText, AnyOtherLocaleGivesEnglish)
{
    EXPECT_EQ(L10n::text(u"copied", u"ru"), QStringLiteral("Скопировано"));
    for (const char16_t *locale : {u"de", u"EN", u"en-US", u"ES", u"ru-RU", u"ua", u" ru", u""}) {
        EXPECT_EQ(L10n::text(u"copied", locale), QStringLiteral("Copied")) << QString::fromUtf16(locale).toStdString();
        EXPECT_EQ(L10n::language(locale), L10n::Language::English);
    }
    EXPECT_EQ(L10n::language(u"en"), L10n::Language::English);
    EXPECT_EQ(L10n::language(u"es"), L10n::Language::Spanish);
    EXPECT_EQ(L10n::language(u"uk"), L10n::Language::Ukrainian);
    EXPECT_EQ(L10n::language(u"ru"), L10n::Language::Russian);
}

TEST(L10nText, DesktopTextsAreFoundAndKeepTheirPlaceholder)
{
    for (const auto &entry : L10n::desktopStrings()) {
        for (const char16_t *locale : locales) {
            const QString text = L10n::text(entry.key, QStringView(locale));
            EXPECT_NE(text, entry.key.toString());
            // Every language fills in the same places as English.
            const QString english = L10n::text(entry.key, u"en");
            for (const char16_t *place : {u"%1", u"%2"}) {
                EXPECT_EQ(text.contains(QStringView(place)), english.contains(QStringView(place)))
                    << entry.key.toString().toStdString();
            }
            if (entry.key == u"settingsSetAside") {
                EXPECT_TRUE(text.contains(u"%1"_s));
            }
        }
        EXPECT_EQ(std::count_if(L10n::strings().begin(), L10n::strings().end(),
                                [&](const L10n::Entry &e) { return e.key == entry.key; }),
                  0);
    }
}

// Keys as Linux desktops write them in each language; the stored form is not what a person reads.
TEST(ShortcutText, NamesKeysAsLinuxDesktopsDo)
{
    struct Row {
        Shortcut shortcut;
        const char16_t *locale;
        const char16_t *expected;
    };
    const Row rows[] = {
        {{49, 2048, u"Space"_s}, u"en", u"Alt+Space"},
        {{49, 6144, u"Space"_s}, u"en", u"Ctrl+Alt+Space"},
        {{40, 6144, u"K"_s}, u"en", u"Ctrl+Alt+K"},
        {{96, 256 | 512, u"Key 96"_s}, u"en", u"Super+Shift+F5"},
        {{40, 4096 + 2048 + 512 + 256, u"K"_s}, u"en", u"Super+Ctrl+Alt+Shift+K"},
        {{36, 2048, u"Key 36"_s}, u"en", u"Alt+Return"},
        {{123, 256, u"Key 123"_s}, u"en", u"Super+Left"},
        {{44, 2048, u"/"_s}, u"en", u"Alt+/"},
        {{0x100 + 107, 4096, u"Key 363"_s}, u"en", u"Ctrl+Print"},
        {{0x100 + 87, 2048, u"Key 343"_s}, u"en", u"Alt+Num+1"},
        {{0x100 + 191, 4096, u"Key 447"_s}, u"en", u"Ctrl+F13"},
        {{0x100 + 94, 2048, u"Key 350"_s}, u"en", u"Alt+Key 350"},
        {{10, 2048, u"Key 10"_s}, u"es", u"Alt+Tecla 10"},
        {{49, 6144, u"Space"_s}, u"es", u"Ctrl+Alt+Espacio"},
        {{40, 4096 | 512, u"K"_s}, u"es", u"Ctrl+Mayús+K"},
        {{49, 6144, u"Space"_s}, u"uk", u"Ctrl+Alt+Пробіл"},
        {{40, 4096 | 512, u"K"_s}, u"uk", u"Ctrl+Shift+K"},
        {{10, 2048, u"Key 10"_s}, u"uk", u"Alt+Клавіша 10"},
        {{49, 2048, u"Space"_s}, u"ru", u"Alt+Пробел"},
        {{10, 2048, u"Key 10"_s}, u"ru", u"Alt+Клавиша 10"},
        {{96, 0, u"F5"_s}, u"ru", u"F5"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ShortcutText::display(row.shortcut, row.locale), QString::fromUtf16(row.expected))
            << row.shortcut.display().toStdString();
    }
    // The stored form is left as it was.
    EXPECT_EQ(Shortcut().display(), u"\u2303\u2325Space"_s);
}

// The portal's description of a key, in whichever syntax the desktop writes it, reads as the
// program's own keys do; words of the desktop's own stay as they are.
TEST(ShortcutText, ReadsTheDesktopsKeyAsItsOwn)
{
    struct Row {
        const char16_t *description;
        const char16_t *locale;
        const char16_t *expected;
    };
    const Row rows[] = {
        {u"CTRL+ALT+space", u"en", u"Ctrl+Alt+Space"},
        {u"<Control><Alt>space", u"en", u"Ctrl+Alt+Space"},
        {u"Ctrl+Alt+Space", u"en", u"Ctrl+Alt+Space"},
        {u"LOGO+period", u"en", u"Super+."},
        {u"Meta+.", u"en", u"Super+."},
        {u"<Super>period", u"en", u"Super+."},
        // Modifiers in the program's order, whatever the desktop's.
        {u"Shift+Super+P", u"en", u"Super+Shift+P"},
        {u"SHIFT+CTRL+a", u"en", u"Ctrl+Shift+A"},
        {u"<Primary><Shift>F5", u"en", u"Ctrl+Shift+F5"},
        {u"Ctrl++", u"en", u"Ctrl++"},
        {u"ALT+KP_1", u"en", u"Alt+Num+1"},
        {u"CTRL+Prior", u"en", u"Ctrl+PgUp"},
        {u"F12", u"en", u"F12"},
        // KDE lists alternatives.
        {u"Ctrl+Alt+Space, Meta+P", u"en", u"Ctrl+Alt+Space, Super+P"},
        {u"  CTRL+ALT+space ", u"en", u"Ctrl+Alt+Space"},
        {u"CTRL+ALT+space", u"es", u"Ctrl+Alt+Espacio"},
        {u"Shift+Super+P", u"es", u"Super+Mayús+P"},
        {u"CTRL+ALT+space", u"uk", u"Ctrl+Alt+Пробіл"},
        {u"<Control>space", u"ru", u"Ctrl+Пробел"},
        // Not a combination: as the desktop wrote it.
        {u"Press the keys in System Settings", u"en", u"Press the keys in System Settings"},
        {u"Hyper+Fn+X", u"en", u"Hyper+Fn+X"},
        {u"<Control", u"en", u"<Control"},
        {u"", u"en", u""},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ShortcutText::fromDesktop(QStringView(row.description), row.locale), QString::fromUtf16(row.expected))
            << QString::fromUtf16(row.description).toStdString();
    }
}

// The desktop named by XDG_CURRENT_DESKTOP decides where the help sends the user.
TEST(ShortcutText, BindingHelpNamesTheDesktopsOwnSettings)
{
    struct Row {
        const char16_t *desktop;
        const char16_t *locale;
        const char16_t *place;
    };
    const Row rows[] = {
        {u"GNOME", u"en", u"bindGnome"},         {u"ubuntu:GNOME", u"en", u"bindGnome"},
        {u"KDE", u"es", u"bindKde"},             {u"XFCE", u"uk", u"bindXfce"},
        {u"X-Cinnamon", u"ru", u"bindCinnamon"}, {u"MATE", u"en", u"bindMate"},
        {u"LXQt", u"en", u"bindLxqt"},           {u"Budgie:GNOME", u"en", u"bindGnome"},
        {u"", u"en", u"bindOther"},              {u"Hyprland", u"ru", u"bindOther"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.desktop).toStdString());
        const QString help = ShortcutText::bindingHelp(row.desktop, row.locale);
        EXPECT_TRUE(help.contains(L10n::text(row.place, row.locale)));
        EXPECT_TRUE(help.contains(u"parlo --toggle"_s));
        EXPECT_FALSE(help.contains(u"%1"_s));
    }
    EXPECT_EQ(ShortcutText::bindingHelp(u"GNOME", u"en"),
              u"Another program or the desktop already uses it. Choose another shortcut, or give the command "
              u"\u201Cparlo --toggle\u201D a key in Settings \u2192 Keyboard \u2192 View and Customize Shortcuts "
              u"\u2192 Custom Shortcuts \u2192 +."_s);
}

// Where no program may take a key, the help blames none: it says so, and gives the line for
// compositors set up by a file, else the desktop's own place.
TEST(ShortcutText, CommandBindingHelpGivesTheLineOrThePlace)
{
    struct Row {
        const char16_t *desktop;
        const char16_t *locale;
        const char16_t *place;
    };
    const Row rows[] = {
        {u"sway", u"en", u"bindSway"},   {u"Hyprland", u"ru", u"bindHyprland"}, {u"ubuntu:GNOME", u"es", u"bindGnome"},
        {u"KDE", u"uk", u"bindKde"},     {u"", u"en", u"bindOther"},            {u"wlroots:sway", u"es", u"bindSway"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.desktop).toStdString());
        const QString help = ShortcutText::commandBindingHelp(row.desktop, row.locale);
        EXPECT_TRUE(help.contains(L10n::text(row.place, row.locale)));
        EXPECT_TRUE(help.contains(u"parlo --toggle"_s));
        EXPECT_FALSE(help.contains(u"%1"_s));
        EXPECT_FALSE(help.startsWith(L10n::text(u"shortcutTaken", row.locale).section(u'.', 0, 0)))
            << "no other program is blamed";
    }
    EXPECT_EQ(ShortcutText::commandBindingHelp(u"sway", u"en"),
              u"This desktop lets no program take a key of its own. Give the command \u201Cparlo --toggle\u201D a "
              u"key in ~/.config/sway/config, with the line \u201Cbindsym Ctrl+Alt+space exec parlo --toggle\u201D."_s);
}

TEST(L10nText, UnknownKeyComesBackUnchanged)
{
    for (const char16_t *locale : locales) {
        EXPECT_EQ(L10n::text(u"status-message", locale), QStringLiteral("status-message"));
        // Keys are case-sensitive.
        EXPECT_EQ(L10n::text(u"Copied", locale), QStringLiteral("Copied"));
        EXPECT_EQ(L10n::text(u"COPY", locale), QStringLiteral("COPY"));
        EXPECT_EQ(L10n::text(u"", locale), QString());
    }
}

} // namespace

// Transport failures read in the interface language and say what to do; for the local service
// they say how to start it. Everything else keeps its own text.
TEST(FailureText, TransportFailuresInTheUsersLanguage)
{
    using parlo::RequestFailure;
    using Transport = RequestFailure::Transport;
    const auto transport = [](Transport reason) {
        return RequestFailure::transportFailure(QStringLiteral("Connection refused"), false, reason);
    };
    const struct {
        RequestFailure failure;
        bool local;
        const char16_t *key; // null: the failure's own text
    } cases[] = {
        {transport(Transport::refused), true, u"serviceNotRunning"},
        {transport(Transport::refused), false, u"networkRefused"},
        {transport(Transport::timedOut), true, u"serviceTimedOut"},
        {transport(Transport::timedOut), false, u"networkTimedOut"},
        {transport(Transport::interrupted), true, u"networkInterrupted"},
        {transport(Transport::hostNotFound), false, u"networkHostNotFound"},
        {transport(Transport::otherUser), true, u"serviceOtherUser"},
        {transport(Transport::other), true, nullptr},
        {RequestFailure::transportFailure(QStringLiteral("Operation canceled"), true, Transport::refused), true, nullptr},
        {RequestFailure::fromAPIError({QStringLiteral("limit_reached"), QStringLiteral("No actions left.")}), true, nullptr},
    };
    for (const auto &c : cases) {
        for (const char16_t *locale : locales) {
            const QString shown = parlo::failureText(c.failure, QStringView(locale), c.local);
            const QString expected = c.key ? parlo::L10n::text(QStringView(c.key), QStringView(locale)) : c.failure.text;
            EXPECT_EQ(shown, expected) << (c.key ? QString::fromUtf16(c.key).toStdString() : c.failure.text.toStdString());
            EXPECT_NE(shown, QString::fromUtf16(c.key ? c.key : u"")) << "the key itself is never shown";
        }
    }
    // Only the local service's texts name the command that starts it.
    const QString spanish = parlo::failureText(transport(Transport::refused), u"es", true);
    EXPECT_TRUE(spanish.contains(QStringLiteral("systemctl --user start parlo-service")));
    EXPECT_FALSE(parlo::failureText(transport(Transport::refused), u"es", false).contains(QStringLiteral("systemctl")));
}

/*
 * Holds the interface texts in four languages as two constant tables and looks them up by key and
 * locale. A lookup joins two steps: language() turns the locale into a column, index() finds the
 * row for the key, and text() copies the string where they meet. Neither step fails: an unknown
 * locale reads as English and an unknown key comes back as itself. The tables are fixed at compile
 * time and the key index is only read once built, so calls need no setup and no order. strings()
 * and desktopStrings() expose the tables themselves, for code that walks the rows instead of
 * asking for one.
 */
#include "L10n.h"

#include <QHash>

#include <iterator>

namespace parlo::L10n {
namespace {

// Stored order matters: settings and tests walk the table in this order.
constexpr Entry entries[] = {
    {u"customize", {u"Menu", u"Menú", u"Меню", u"Меню"}},
    {u"fixLayout", {u"Fix layout", u"Corregir distribución", u"Виправити розкладку", u"Исправить раскладку"}},
    {u"localLayout", {u"On this computer · no AI actions used", u"En este ordenador · sin acciones de IA", u"На цьому комп’ютері · без дій ШІ", u"На этом компьютере · без действий ИИ"}},
    {u"layoutHelp",
     {u"Keyboard positions, not translation. Accents and unsupported combinations stay unchanged.",
      u"Posiciones de las teclas, no traducción. Los acentos y las combinaciones no compatibles no cambian.",
      u"Позиції клавіш, а не переклад. Літери з діакритикою та непідтримувані комбінації не змінюються.",
      u"Позиции клавиш, а не перевод. Буквы с диакритикой и неподдерживаемые сочетания не меняются."}},
    {u"swapLayout", {u"Swap layouts", u"Intercambiar teclados", u"Змінити напрямок", u"Сменить направление"}},
    {u"addItem", {u"Add item", u"Añadir elemento", u"Додати запис", u"Добавить запись"}},
    {u"editItem", {u"Edit item", u"Editar elemento", u"Редагувати запис", u"Изменить запись"}},
    {u"deleteItem", {u"Delete item", u"Eliminar elemento", u"Видалити запис", u"Удалить запись"}},
    {u"deleted", {u"Item deleted", u"Elemento eliminado", u"Запис видалено", u"Запись удалена"}},
    {u"textRequired", {u"Add text or a link.", u"Añade texto o un enlace.", u"Додай текст або посилання.", u"Добавь текст или ссылку."}},
    {u"conflict",
     {u"This item changed. Reopen it before saving.", u"El elemento cambió. Ábrelo de nuevo.",
      u"Запис змінився. Відкрий його знову.", u"Запись изменилась. Открой её снова."}},
    {u"ringLabels", {u"Ring labels", u"Etiquetas del anillo", u"Підписи на кільці", u"Подписи на кольце"}},
    {u"numbers", {u"Numbers", u"Números", u"Номери", u"Номера"}},
    {u"names", {u"Names", u"Nombres", u"Назви", u"Названия"}},
    {u"preview", {u"Menu preview", u"Vista previa del menú", u"Попередній перегляд меню", u"Предпросмотр меню"}},
    {u"appearance", {u"Appearance", u"Apariencia", u"Вигляд", u"Внешний вид"}},
    {u"modules", {u"Actions", u"Acciones", u"Дії", u"Действия"}},
    {u"keyboards", {u"Keyboards", u"Teclados", u"Розкладки", u"Раскладки"}},
    {u"resetMenu", {u"Reset menu", u"Restablecer menú", u"Скинути меню", u"Сбросить меню"}},
    {u"style", {u"Style", u"Estilo", u"Стиль", u"Стиль"}},
    {u"glass", {u"Glass", u"Cristal", u"Скло", u"Стекло"}},
    {u"original", {u"Original (default)", u"Original (predeterminado)", u"Оригінальний (типовий)", u"Оригинальный (по умолчанию)"}},
    {u"light", {u"Light", u"Claro", u"Світлий", u"Светлый"}},
    {u"dark", {u"Dark", u"Oscuro", u"Темний", u"Тёмный"}},
    {u"accent", {u"Accent", u"Color", u"Акцент", u"Акцент"}},
    {u"mint", {u"Mint", u"Menta", u"М’ятний", u"Мятный"}},
    {u"blue", {u"Ocean", u"Océano", u"Синій", u"Синий"}},
    {u"violet", {u"Violet", u"Violeta", u"Фіолетовий", u"Фиолетовый"}},
    {u"amber", {u"Amber", u"Ámbar", u"Бурштиновий", u"Янтарный"}},
    {u"size", {u"Size", u"Tamaño", u"Розмір", u"Размер"}},
    {u"position", {u"Where it opens", u"Dónde se abre", u"Де відкривається", u"Где открывается"}},
    {u"cursor", {u"Near the cursor", u"Junto al cursor", u"Біля курсора", u"Рядом с курсором"}},
    {u"selection", {u"Below selected text", u"Debajo del texto seleccionado", u"Під виділеним текстом", u"Под выделенным текстом"}},
    {u"bottom-left", {u"Bottom left", u"Abajo a la izquierda", u"Знизу ліворуч", u"Внизу слева"}},
    {u"bottom-right", {u"Bottom right", u"Abajo a la derecha", u"Знизу праворуч", u"Внизу справа"}},
    {u"rotation", {u"Ring rotation", u"Rotación del anillo", u"Поворот кільця", u"Поворот кольца"}},
    {u"moduleHelp",
     {u"Reorder or hide actions. Keep at least one; restore hidden actions here.",
      u"Reordena u oculta acciones. Deja al menos una; aquí puedes recuperar las ocultas.",
      u"Зміни порядок дій або сховай їх. Залиш хоча б одну; приховані дії можна повернути тут.",
      u"Меняй порядок действий или скрывай их. Оставь хотя бы одно; скрытые действия можно вернуть здесь."}},
    {u"up", {u"Move up", u"Mover arriba", u"Перемістити вгору", u"Переместить вверх"}},
    {u"down", {u"Move down", u"Mover abajo", u"Перемістити вниз", u"Переместить вниз"}},
    {u"pairHelp",
     {u"Choose two keyboard layouts for correction in both directions.",
      u"Elige dos teclados para corregir en ambos sentidos.",
      u"Вибери дві розкладки клавіатури для виправлення в обидва боки.",
      u"Выбери две раскладки клавиатуры для исправления в обе стороны."}},
    {u"firstKeyboard", {u"First keyboard", u"Primer teclado", u"Перша розкладка", u"Первая раскладка"}},
    {u"secondKeyboard", {u"Second keyboard", u"Segundo teclado", u"Друга розкладка", u"Вторая раскладка"}},
    {u"pairError", {u"Choose two different keyboards.", u"Elige dos teclados diferentes.", u"Вибери дві різні розкладки.", u"Выбери две разные раскладки."}},
    {u"unlimitedActions", {u"Unlimited AI actions", u"Acciones de IA ilimitadas", u"Безлімітні дії ШІ", u"Безлимитные действия ИИ"}},
    {u"edit", {u"Edit", u"Edición", u"Редагування", u"Правка"}},
    {u"undo", {u"Undo", u"Deshacer", u"Відмінити", u"Отменить"}},
    {u"redo", {u"Redo", u"Rehacer", u"Повторити", u"Повторить"}},
    {u"cut", {u"Cut", u"Cortar", u"Вирізати", u"Вырезать"}},
    {u"pasteCommand", {u"Paste", u"Pegar", u"Вставити", u"Вставить"}},
    {u"selectAll", {u"Select All", u"Seleccionar todo", u"Виділити все", u"Выделить всё"}},
    {u"quit", {u"Quit Kestrin Parlo", u"Salir de Kestrin Parlo", u"Завершити Kestrin Parlo", u"Завершить Kestrin Parlo"}},
    {u"account", {u"Account", u"Cuenta", u"Акаунт", u"Аккаунт"}},
    {u"snippets", {u"Quick Inserts", u"Inserciones rápidas", u"Швидкі вставки", u"Быстрые вставки"}},
    {u"rules", {u"Business rules", u"Reglas del negocio", u"Бізнес-правила", u"Бизнес-правила"}},
    {u"reply", {u"Reply", u"Responder", u"Відповісти", u"Ответить"}},
    {u"translate", {u"Translate", u"Traducir", u"Перекласти", u"Перевести"}},
    {u"rewrite", {u"Rewrite", u"Reescribir", u"Переписати", u"Переписать"}},
    {u"summarize", {u"Summarize", u"Resumir", u"Підсумувати", u"Подытожить"}},
    {u"saved", {u"Saved", u"Guardados", u"Збережене", u"Сохранённое"}},
    {u"settings", {u"Settings", u"Ajustes", u"Налаштування", u"Настройки"}},
    {u"openWheel", {u"Open menu", u"Abrir menú", u"Відкрити меню", u"Открыть меню"}},
    {u"close", {u"Close", u"Cerrar", u"Закрити", u"Закрыть"}},
    {u"signIn", {u"Sign in with Google or email", u"Entrar con Google o email", u"Увійти через Google або email", u"Войти через Google или email"}},
    {u"shared",
     {u"Your Chrome account, plan and business rules.", u"Tu cuenta, plan y reglas de Chrome.",
      u"Той самий акаунт, тариф і правила, що в Chrome.", u"Тот же аккаунт, тариф и правила, что в Chrome."}},
    {u"refresh", {u"Refresh", u"Actualizar", u"Оновити", u"Обновить"}},
    {u"signOut", {u"Disconnect this computer", u"Desconectar este ordenador", u"Від’єднати цей комп’ютер", u"Отключить этот компьютер"}},
    {u"plans", {u"Plans & billing", u"Planes y facturación", u"Тарифи й оплата", u"Тарифы и оплата"}},
    {u"remaining", {u"AI actions remaining", u"acciones IA restantes", u"дій ШІ залишилося", u"действий ИИ осталось"}},
    {u"permission", {u"Work across your computer", u"Trabaja en todo tu ordenador", u"Працюй у будь-якій програмі на комп’ютері", u"Работай в любой программе на компьютере"}},
    {u"permissionInfo",
     {u"Accessibility lets Parlo use selected text and insert a draft when you request it.",
      u"Accesibilidad permite usar texto seleccionado e insertar un borrador cuando lo pidas.",
      u"Доступність дозволяє брати виділений текст і вставляти чернетку за твоїм запитом.",
      u"Универсальный доступ позволяет брать выделенный текст и вставлять черновик по запросу."}},
    {u"allow", {u"Open Accessibility settings", u"Abrir ajustes de Accesibilidad", u"Відкрити налаштування Доступності", u"Открыть настройки Универсального доступа"}},
    {u"enabled", {u"Accessibility enabled", u"Accesibilidad activada", u"Доступність увімкнено", u"Универсальный доступ включён"}},
    {u"shortcut", {u"Global shortcut", u"Atajo global", u"Глобальна комбінація клавіш", u"Глобальное сочетание клавиш"}},
    {u"record", {u"Change shortcut", u"Cambiar atajo", u"Змінити комбінацію", u"Изменить сочетание"}},
    {u"recording", {u"Press a shortcut… Esc to cancel", u"Pulsa un atajo… Esc cancela", u"Натисни комбінацію… Esc — скасувати", u"Нажми сочетание… Esc — отмена"}},
    {u"target", {u"Translate to", u"Traducir a", u"Перекладати на", u"Переводить на"}},
    {u"auto",
     {u"Source language: auto-detect", u"Idioma de origen: detección automática", u"Мова оригіналу: визначається автоматично",
      u"Исходный язык: определяется автоматически"}},
    {u"consent",
     {u"I allow selected text and business rules to be sent to our server and AI providers (OpenRouter, Anthropic and OpenAI) for the AI actions I request.",
      u"Autorizo el envío del texto seleccionado y las reglas del negocio a nuestro servidor y a los proveedores de IA (OpenRouter, Anthropic y OpenAI) para las acciones que solicite.",
      u"Дозволяю надсилати виділений текст і бізнес-правила на наш сервер та постачальникам ШІ (OpenRouter, Anthropic і OpenAI) для запитаних мною дій.",
      u"Разрешаю отправлять выделенный текст и бизнес-правила на наш сервер и поставщикам ИИ (OpenRouter, Anthropic и OpenAI) для запрошенных мною действий."}},
    {u"cancel", {u"Cancel", u"Cancelar", u"Скасувати", u"Отмена"}},
    {u"connecting",
     {u"Finish signing in in your browser. Check the matching number.", u"Completa el acceso en el navegador y comprueba el número.",
      u"Заверши вхід у браузері та перевір однаковий номер.", u"Заверши вход в браузере и проверь одинаковый номер."}},
    {u"label", {u"Short label", u"Etiqueta corta", u"Коротка назва", u"Короткое название"}},
    {u"text", {u"Link or reusable text", u"Enlace o texto reutilizable", u"Посилання або готовий текст", u"Ссылка или готовый текст"}},
    {u"local",
     {u"Stored on this computer. Copying uses no AI actions. Keep passwords in your password manager.",
      u"Se guarda en este ordenador. Copiar no gasta acciones de IA. Guarda las contraseñas en tu gestor de contraseñas.",
      u"Зберігається на цьому комп’ютері. Копіювання не витрачає дій ШІ. Паролі тримай у менеджері паролів.",
      u"Хранится на этом компьютере. Копирование не тратит действия ИИ. Пароли храни в менеджере паролей."}},
    {u"save", {u"Save", u"Guardar", u"Зберегти", u"Сохранить"}},
    {u"savedOK", {u"Saved", u"Guardado", u"Збережено", u"Сохранено"}},
    {u"empty", {u"Empty slot", u"Posición vacía", u"Порожня позиція", u"Пустая позиция"}},
    {u"copied", {u"Copied", u"Copiado", u"Скопійовано", u"Скопировано"}},
    {u"profile", {u"Business profile", u"Perfil de negocio", u"Бізнес-профіль", u"Бизнес-профиль"}},
    {u"name", {u"Profile name", u"Nombre del perfil", u"Назва профілю", u"Название профиля"}},
    {u"company", {u"Business name", u"Nombre del negocio", u"Назва компанії", u"Название компании"}},
    {u"instructions", {u"Instructions", u"Instrucciones", u"Інструкції", u"Инструкции"}},
    {u"replyLanguage", {u"Reply language", u"Idioma de respuesta", u"Мова відповіді", u"Язык ответа"}},
    {u"tone", {u"Tone", u"Tono", u"Тон", u"Тон"}},
    {u"prices", {u"Price list", u"Lista de precios", u"Прайс-лист", u"Прайс-лист"}},
    {u"priceInfo",
     {u"These prices come from the same Chrome business profile.", u"Estos precios vienen del mismo perfil de negocio de Chrome.",
      u"Ці ціни беруться з того самого бізнес-профілю в Chrome.", u"Эти цены берутся из того же бизнес-профиля в Chrome."}},
    {u"message", {u"Selected text", u"Texto seleccionado", u"Виділений текст", u"Выделенный текст"}},
    {u"paste", {u"Use copied text", u"Usar texto copiado", u"Взяти скопійований текст", u"Взять скопированный текст"}},
    {u"generate", {u"Generate", u"Generar", u"Створити", u"Создать"}},
    {u"working", {u"Preparing your draft…", u"Preparando tu borrador…", u"Готую чернетку…", u"Готовлю черновик…"}},
    {u"review",
     {u"Review your draft. You send the message.", u"Revisa tu borrador. El mensaje lo envías tú.",
      u"Перевір чернетку. Повідомлення надсилаєш ти.", u"Проверь черновик. Сообщение отправляешь ты."}},
    {u"copy", {u"Copy", u"Copiar", u"Копіювати", u"Копировать"}},
    {u"insert", {u"Insert", u"Insertar", u"Вставити", u"Вставить"}},
    {u"selectFirst",
     {u"Select text in another app, or choose Use copied text.", u"Selecciona texto en otra app o usa texto copiado.",
      u"Виділи текст в іншій програмі або візьми скопійований текст.", u"Выдели текст в другой программе или возьми скопированный текст."}},
    {u"fieldChanged",
     {u"The original selection changed. Copy the draft and paste it where you need it.",
      u"La selección original cambió. Copia y pega el borrador donde lo necesites.",
      u"Початкове виділення змінилося. Скопіюй чернетку й встав у потрібне місце.",
      u"Исходное выделение изменилось. Скопируй черновик и вставь в нужное место."}},
    {u"consentFirst",
     {u"Enable requested AI processing in Settings first.", u"Activa el procesamiento IA solicitado en Ajustes.",
      u"Спершу дозволь запитані дії ШІ в Налаштуваннях.", u"Сначала разреши запрошенные действия ИИ в Настройках."}},
};

// Ties the first table to a fixed size: adding or dropping a row stops the build until the number
// here, and the one in the message, are changed on purpose. It counts rows, not distinct keys, so
// a key entered twice in place of another still passes. The second table has no such check, and a
// text added there leaves this number alone.
static_assert(std::size(entries) == 105, "the interface has 105 texts");

// Texts of this desktop's own: what happened to an unreadable settings file, a field that an
// insertion changed and could not restore, and starting at login. Looked up like the others.
constexpr Entry desktopEntries[] = {
    {u"draftMadeFor",
     {u"This draft is for %1, not %2. Generate makes one for %2.",
      u"Este borrador es para %1, no para %2. Generar crea uno para %2.",
      u"Ця чернетка для: %1, а не %2. «Створити» зробить її для: %2.",
      u"Этот черновик для: %1, а не %2. «Создать» сделает его для: %2."}},
    {u"signInForAI",
     {u"Sign in to use AI actions.", u"Inicia sesión para usar las acciones de IA.",
      u"Увійди, щоб користуватися діями ШІ.", u"Войди, чтобы пользоваться действиями ИИ."}},
    {u"consentLocal",
     {u"I allow selected text and business rules to be used for the AI actions I request. Drafts are written on this computer, and the text is not sent anywhere.",
      u"Autorizo el uso del texto seleccionado y las reglas del negocio para las acciones que solicite. Los borradores se escriben en este ordenador y el texto no se envía a ninguna parte.",
      u"Дозволяю використовувати виділений текст і бізнес-правила для запитаних мною дій. Чернетки створюються на цьому комп’ютері, а текст нікуди не надсилається.",
      u"Разрешаю использовать выделенный текст и бизнес-правила для запрошенных мною действий. Черновики создаются на этом компьютере, а текст никуда не отправляется."}},
    {u"consentModel",
     {u"I allow selected text and business rules to be sent to the language model at %1 for the AI actions I request, and nowhere else.",
      u"Autorizo el envío del texto seleccionado y las reglas del negocio al modelo de lenguaje en %1 para las acciones que solicite, y a ningún otro sitio.",
      u"Дозволяю надсилати виділений текст і бізнес-правила мовній моделі за адресою %1 для запитаних мною дій — і більше нікуди.",
      u"Разрешаю отправлять выделенный текст и бизнес-правила языковой модели по адресу %1 для запрошенных мною действий — и больше никуда."}},
    {u"consentUnknown",
     {u"The Kestrin Parlo service on this computer has not said yet where it sends selected text. AI actions wait until it does.",
      u"El servicio de Kestrin Parlo de este ordenador aún no ha dicho adónde envía el texto seleccionado. Las acciones de IA esperan hasta que lo diga.",
      u"Служба Kestrin Parlo на цьому комп’ютері ще не повідомила, куди надсилає виділений текст. Дії ШІ чекають, доки вона це скаже.",
      u"Служба Kestrin Parlo на этом компьютере ещё не сообщила, куда отправляет выделенный текст. Действия ИИ ждут, пока она это скажет."}},
    {u"consentForAI",
     {u"Allow this to use AI actions.", u"Permite esto para usar las acciones de IA.",
      u"Дозволь це, щоб користуватися діями ШІ.", u"Разреши это, чтобы пользоваться действиями ИИ."}},
    {u"settingsSetAside",
     {u"Your settings file could not be read, so Kestrin Parlo started with default settings. The old file was kept as “%1”.",
      u"No se pudo leer tu archivo de ajustes, así que Kestrin Parlo empezó con los ajustes predeterminados. El archivo anterior se guardó como “%1”.",
      u"Не вдалося прочитати файл налаштувань, тому Kestrin Parlo запущено з типовими налаштуваннями. Старий файл збережено як «%1».",
      u"Не удалось прочитать файл настроек, поэтому Kestrin Parlo запущен с настройками по умолчанию. Старый файл сохранён как «%1»."}},
    {u"fieldAltered",
     {u"The field was changed and could not be put back. Check its text before you paste the draft.",
      u"El campo cambió y no se pudo restaurar. Revisa su texto antes de pegar el borrador.",
      u"Поле змінилося, і повернути його не вдалося. Перевір його текст, перш ніж вставляти чернетку.",
      u"Поле изменилось, и вернуть его не удалось. Проверь его текст, прежде чем вставлять черновик."}},
    {u"startAtLogin", {u"Start at login", u"Iniciar al iniciar sesión", u"Запускати під час входу", u"Запускать при входе в систему"}},
    {u"startAtLoginFailed",
     {u"Start at login could not be changed. Check that this folder can be written:",
      u"No se pudo cambiar el inicio al iniciar sesión. Comprueba que se puede escribir en esta carpeta:",
      u"Не вдалося змінити запуск під час входу. Перевір, чи можна записувати в цю теку:",
      u"Не удалось изменить запуск при входе в систему. Проверь, можно ли записывать в эту папку:"}},
    {u"unsavedMenu",
     {u"The menu has changes that are not saved. Save them before closing?",
      u"El menú tiene cambios sin guardar. ¿Quieres guardarlos antes de cerrar?",
      u"У меню є незбережені зміни. Зберегти їх перед закриттям?",
      u"В меню есть несохранённые изменения. Сохранить их перед закрытием?"}},
    {u"discard", {u"Don’t save", u"No guardar", u"Не зберігати", u"Не сохранять"}},
    {u"accessibilityHelp",
     {u"Turn on assistive technologies in your desktop’s accessibility settings (or run “gsettings set org.gnome.desktop.interface toolkit-accessibility true”), then log out and back in.",
      u"Activa las tecnologías de asistencia en los ajustes de accesibilidad de tu escritorio (o ejecuta “gsettings set org.gnome.desktop.interface toolkit-accessibility true”), luego cierra la sesión y vuelve a entrar.",
      u"Увімкни допоміжні технології в налаштуваннях доступності своєї стільниці (або виконай «gsettings set org.gnome.desktop.interface toolkit-accessibility true»), потім вийди із сеансу й увійди знову.",
      u"Включи вспомогательные технологии в настройках специальных возможностей своего рабочего стола (или выполни «gsettings set org.gnome.desktop.interface toolkit-accessibility true»), затем выйди из сеанса и войди снова."}},
    {u"serviceNotRunning",
     {u"The Kestrin Parlo service is not running on this computer. Start it with “systemctl --user start parlo-service”, then try again.",
      u"El servicio de Kestrin Parlo no está en marcha en este ordenador. Inícialo con “systemctl --user start parlo-service” y vuelve a intentarlo.",
      u"Служба Kestrin Parlo не працює на цьому комп’ютері. Запусти її командою «systemctl --user start parlo-service» і спробуй ще раз.",
      u"Служба Kestrin Parlo не запущена на этом компьютере. Запусти её командой «systemctl --user start parlo-service» и попробуй ещё раз."}},
    {u"serviceTimedOut",
     {u"The Kestrin Parlo service on this computer did not answer in time. Try again; if it keeps happening, restart it with “systemctl --user restart parlo-service”.",
      u"El servicio de Kestrin Parlo de este ordenador no respondió a tiempo. Vuelve a intentarlo; si sigue pasando, reinícialo con “systemctl --user restart parlo-service”.",
      u"Служба Kestrin Parlo на цьому комп’ютері не відповіла вчасно. Спробуй ще раз; якщо це повторюється, перезапусти її командою «systemctl --user restart parlo-service».",
      u"Служба Kestrin Parlo на этом компьютере не ответила вовремя. Попробуй ещё раз; если это повторяется, перезапусти её командой «systemctl --user restart parlo-service»."}},
    {u"serviceOtherUser",
     {u"Another user of this computer answers at Kestrin Parlo’s local address, so nothing was sent. Start your own service with “systemctl --user start parlo-service”, then quit Kestrin Parlo and open it again.",
      u"Otro usuario de este ordenador responde en la dirección local de Kestrin Parlo, así que no se envió nada. Inicia tu propio servicio con “systemctl --user start parlo-service”, luego cierra Kestrin Parlo y ábrelo de nuevo.",
      u"За локальною адресою Kestrin Parlo відповідає інший користувач цього комп’ютера, тому нічого не надіслано. Запусти власну службу командою «systemctl --user start parlo-service», потім закрий Kestrin Parlo і відкрий його знову.",
      u"По локальному адресу Kestrin Parlo отвечает другой пользователь этого компьютера, поэтому ничего не отправлено. Запусти свою службу командой «systemctl --user start parlo-service», затем закрой Kestrin Parlo и открой его снова."}},
    {u"networkRefused",
     {u"The Kestrin Parlo server refused the connection. Check your internet connection, then try again.",
      u"El servidor de Kestrin Parlo rechazó la conexión. Comprueba tu conexión a internet y vuelve a intentarlo.",
      u"Сервер Kestrin Parlo відхилив з’єднання. Перевір підключення до інтернету і спробуй ще раз.",
      u"Сервер Kestrin Parlo отклонил соединение. Проверь подключение к интернету и попробуй ещё раз."}},
    {u"networkTimedOut",
     {u"Kestrin Parlo did not answer in time. Check your internet connection, then try again.",
      u"Kestrin Parlo no respondió a tiempo. Comprueba tu conexión a internet y vuelve a intentarlo.",
      u"Kestrin Parlo не відповів вчасно. Перевір підключення до інтернету і спробуй ще раз.",
      u"Kestrin Parlo не ответил вовремя. Проверь подключение к интернету и попробуй ещё раз."}},
    {u"networkInterrupted",
     {u"The connection to Kestrin Parlo was interrupted. Please try again.",
      u"Se interrumpió la conexión con Kestrin Parlo. Vuelve a intentarlo.",
      u"З’єднання з Kestrin Parlo перервалося. Спробуй ще раз.",
      u"Соединение с Kestrin Parlo прервалось. Попробуй ещё раз."}},
    {u"networkHostNotFound",
     {u"The Kestrin Parlo server could not be found. Check your internet connection, then try again.",
      u"No se encontró el servidor de Kestrin Parlo. Comprueba tu conexión a internet y vuelve a intentarlo.",
      u"Не вдалося знайти сервер Kestrin Parlo. Перевір підключення до інтернету і спробуй ще раз.",
      u"Не удалось найти сервер Kestrin Parlo. Проверь подключение к интернету и попробуй ещё раз."}},
    {u"keySpace", {u"Space", u"Espacio", u"Пробіл", u"Пробел"}},
    {u"keyNumber", {u"Key %1", u"Tecla %1", u"Клавіша %1", u"Клавиша %1"}},
    {u"shortcutInactive", {u"not active", u"no activo", u"не активна", u"не активно"}},
    {u"shortcutOff", {u"Shortcut not active", u"Atajo no activo", u"Комбінація не активна", u"Сочетание не активно"}},
    {u"shortcutNotActive",
     {u"Shortcut %1 is not active", u"El atajo %1 no está activo", u"Комбінація %1 не активна",
      u"Сочетание %1 не активно"}},
    {u"shortcutTaken",
     {u"Another program or the desktop already uses it. Choose another shortcut, or give the command “parlo --toggle” a key in %1.",
      u"Otro programa o el escritorio ya lo usa. Elige otro atajo o asigna una tecla a la orden “parlo --toggle” en %1.",
      u"Її вже використовує інша програма або стільниця. Вибери іншу комбінацію або признач клавіші команді «parlo --toggle» тут: %1.",
      u"Его уже использует другая программа или рабочий стол. Выбери другое сочетание или назначь клавиши команде «parlo --toggle» здесь: %1."}},
    {u"bindGnome",
     {u"Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts → +",
      u"Configuración → Teclado → Ver y personalizar atajos → Atajos personalizados → +",
      u"Параметри → Клавіатура → Перегляд і налаштування скорочень → Власні скорочення → +",
      u"Параметры → Клавиатура → Просмотр и настройка комбинаций клавиш → Пользовательские комбинации → +"}},
    {u"bindKde",
     {u"System Settings → Shortcuts → Add New → Command or Script",
      u"Preferencias del sistema → Atajos de teclado → Añadir nuevo → Orden o script",
      u"Системні параметри → Скорочення → Додати → Команда або скрипт",
      u"Параметры системы → Комбинации клавиш → Добавить → Команда или сценарий"}},
    {u"bindXfce",
     {u"Settings → Keyboard → Application Shortcuts → Add",
      u"Configuración → Teclado → Atajos de aplicaciones → Añadir",
      u"Параметри → Клавіатура → Скорочення програм → Додати",
      u"Настройки → Клавиатура → Комбинации клавиш приложений → Добавить"}},
    {u"bindCinnamon",
     {u"System Settings → Keyboard → Shortcuts → Add custom shortcut",
      u"Configuración del sistema → Teclado → Atajos de teclado → Añadir atajo personalizado",
      u"Системні налаштування → Клавіатура → Скорочення → Додати власне скорочення",
      u"Системные настройки → Клавиатура → Комбинации клавиш → Добавить свою комбинацию"}},
    {u"bindMate",
     {u"Control Center → Keyboard Shortcuts → Add",
      u"Centro de control → Atajos de teclado → Añadir",
      u"Центр керування → Клавіатурні скорочення → Додати",
      u"Центр управления → Комбинации клавиш → Добавить"}},
    {u"bindLxqt",
     {u"LXQt Configuration Center → Shortcut Keys → Add",
      u"Centro de configuración de LXQt → Atajos de teclado → Añadir",
      u"Центр налаштувань LXQt → Клавіатурні скорочення → Додати",
      u"Центр настроек LXQt → Комбинации клавиш → Добавить"}},
    {u"bindOther",
     {u"your desktop’s keyboard shortcut settings",
      u"los ajustes de atajos de teclado de tu escritorio",
      u"налаштування клавіатурних скорочень стільниці",
      u"настройки комбинаций клавиш рабочего стола"}},
};

// Built on first use; the function-local static makes that safe from any thread.
const QHash<QStringView, const Entry *> &index()
{
    // The lambda runs at once, so the map can be filled in steps and still end up const. Neither
    // keys nor values own anything: each key is a view of a string literal and each value points
    // at a row of a constexpr table, and both last as long as the program runs. A key must
    // therefore stay a literal; a view of a string built at run time would dangle here once that
    // string was gone.
    static const QHash<QStringView, const Entry *> byKey = [] {
        QHash<QStringView, const Entry *> map;
        // Makes room for both tables at once, 105 + 33 = 138 keys, so the hash need not grow while
        // it is filled. This saves work only; the lookups would give the same answers without it.
        // The cast is there because std::size counts in an unsigned type while Qt's containers
        // take the signed qsizetype.
        map.reserve(static_cast<qsizetype>(std::size(entries) + std::size(desktopEntries)));
        // The loop variable has to be a reference. Its address goes into the map, and with a copy
        // per turn every stored pointer would refer to a local that is gone after the loop.
        for (const Entry &entry : entries) {
            // Only the address is stored, so a row's four texts exist once, in the table. Editing
            // a text there changes what the lookup returns, with nothing to update here.
            map.insert(entry.key, &entry);
        }
        // The second table goes into the same map, so a caller need not know which table holds a
        // key. QHash::insert replaces the value of a key already present, so a key used in both
        // tables would resolve to the row from this loop, while strings() would go on listing the
        // other one. Keys have to be unique across both tables for lookup and listing to agree.
        // Nothing checks this at build time.
        for (const Entry &entry : desktopEntries) {
            map.insert(entry.key, &entry);
        }
        // Handing the map out of the lambda does not disturb its values, because they point into
        // the tables and not into the map's own storage.
        return map;
    }();
    // A reference is enough, since the map lives on after the call. Callers get it as const and so
    // cannot add keys or detach it, which lets several threads look up texts at once without a
    // lock.
    return byKey;
}

} // namespace

// Picks the language by comparing the whole locale string, with case counted and no region or
// script removed. So "es" gives Spanish, but "es_ES", "es-MX" and "ES" all give English. A caller
// that holds a full system locale has to cut it down to the bare lower-case language code first.
// Nothing is allocated, because the view is compared directly with the literals, and that suits
// the noexcept promise.
Language language(QStringView locale) noexcept
{
    // A further language needs more than another test here: it also takes an enumerator and a
    // further text in the rows of both tables, in the same position, because text() uses the
    // enumerator as the column number.
    if (locale == u"es") {
        return Language::Spanish;
    }
    // "uk" is the ISO 639 code for the Ukrainian language, not a country code for the United
    // Kingdom. The country code "ua" is not recognized and ends in English.
    if (locale == u"uk") {
        return Language::Ukrainian;
    }
    if (locale == u"ru") {
        return Language::Russian;
    }
    // English is both a language of its own and the fallback. "en" has no test above and arrives
    // here together with "fr", an empty view and anything else unmatched, so a caller cannot tell
    // from the result whether its locale was recognized.
    return Language::English;
}

// Returns the text for a key in the language of the locale. For example, "undo" with "es" gives
// "Deshacer", and with "fr" it gives "Undo", because an unmatched locale reads as English. Keys
// are compared exactly, so "Undo" is a different key and is not found. Placeholders come back
// unfilled: "keyNumber" with "en" gives "Key %1", and the caller has to put the value in. Where a
// text has two of them, as "draftMadeFor" does, %1 may occur once and %2 twice, so fill them by
// number and not by position.
QString text(QStringView key, QStringView locale)
{
    // Bound as a reference to avoid copying the hash object on every lookup. The first call to
    // reach this line pays for building the index; later ones only search it.
    const auto &byKey = index();
    // constFind searches once and gives an iterator that serves both the test and the read below.
    // Asking contains() and then value() would hash the key twice.
    const auto found = byKey.constFind(key);
    // A key in neither table is answered with the key itself, not with an empty string or an
    // error. A mistyped key such as "savedOk" for "savedOK" therefore shows up as that word in the
    // interface, where it can be noticed. The caller gets no other signal, so code that must know
    // whether a key exists has to walk the tables.
    if (found == byKey.constEnd()) {
        return key.toString();
    }
    // The enumerator's number is the column, so the values of Language must follow the order in
    // which the rows list their texts: English, Spanish, Ukrainian, Russian. For "cut" with "uk"
    // that is the third text, "Вирізати". Reordering either side alone would still compile and
    // show the wrong language. No bounds check is needed as long as each enumerator has its
    // column, because language() returns nothing but those four. toString() makes a QString that
    // owns its characters, so the result does not depend on the table.
    return found.value()->texts[static_cast<std::size_t>(language(locale))].toString();
}

// Gives the first table alone, its 105 rows in stored order and with all languages, for callers
// that need the rows themselves. A search here misses the keys of the second table although text()
// finds them; a check over all texts has to walk desktopStrings() as well.
std::span<const Entry> strings() noexcept
{
    // The span takes its length from the array type, so it follows the table when rows are added.
    // It copies no rows, and since the table has static storage the caller may keep the span for
    // as long as the program runs.
    return entries;
}

// Gives the second table, kept apart so that the counted set behind strings() stays as it is when
// a text is added here. Rows have the same shape in both, so one loop body can serve the two
// spans. Several of these texts carry %1 or %2, and a walker sees them unfilled, just as text()
// returns them.
std::span<const Entry> desktopStrings() noexcept
{
    // As with the first table, this is a view of constant rows: the caller can read them but not
    // change them, and has nothing to free.
    return desktopEntries;
}

} // namespace parlo::L10n

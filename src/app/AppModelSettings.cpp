// Fix layout with the keyboard pair, the global shortcut and business profiles.
#include "AppModel.h"

#include "KeyboardLayouts.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace parlo {

void AppModel::updateLayoutDirection()
{
    const QStringList pair = m_prefs.menu.normalized().layoutPair;
    const auto direction = KeyboardLayouts::direction(m_source, pair);
    setLayoutFrom(direction.from);
    setLayoutTo(direction.to);
    updateLayout();
}

void AppModel::updateLayout()
{
    setDraft(KeyboardLayouts::convert(m_source, m_layoutFrom, m_layoutTo));
    setResultTranslation(QString());
    sayText(u"localLayout"_s);
}

void AppModel::swapLayout()
{
    const QString from = m_layoutFrom;
    setLayoutFrom(m_layoutTo);
    setLayoutTo(from);
    updateLayout();
}

void AppModel::updateShortcut(const Shortcut &shortcut)
{
    if (registerShortcut) {
        if (const std::optional<QString> refusal = registerShortcut(shortcut)) {
            setMessage(*refusal);
            return;
        }
    }
    // A failed write, or the note on an unreadable file, stays in the status line.
    if (updatePrefs([&shortcut](Preferences &prefs) { prefs.shortcut = shortcut; }) == PrefsWrite::saved)
        sayText(u"savedOK"_s);
}

QCoro::Task<void> AppModel::saveProfile(BusinessProfile profile)
{
    // JSON has no form for an infinite or undefined amount.
    for (const Price &price : profile.prices) {
        if (!std::isfinite(price.amount)) {
            setMessage(u"The data couldn’t be written because it isn’t in the correct format."_s);
            co_return;
        }
    }
    ParloAPI::Options put;
    put.method = u"PUT"_s;
    put.body = profile.encode();
    put.cancellation = m_lifetime;
    const auto saved = co_await m_api->request<Saved>(u"profiles/"_s + profile.id, put);
    if (m_lifetime->isCancelled())
        co_return;
    if (!saved) {
        sayFailure(saved.error());
        co_return;
    }
    co_await refresh();
    sayText(u"savedOK"_s);
}

} // namespace parlo

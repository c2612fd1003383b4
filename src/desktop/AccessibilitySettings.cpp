#include "AccessibilitySettings.h"

using namespace Qt::StringLiterals;

namespace parlo::AccessibilitySettings {

QList<Command> commands(const QString &currentDesktop)
{
    QList<Command> result;
    for (const QString &entry : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const QString desktop = entry.trimmed().toUpper();
        if (desktop == u"GNOME"_s || desktop == u"UNITY"_s) {
            result.append({u"gnome-control-center"_s, {u"universal-access"_s}});
        } else if (desktop == u"KDE"_s) {
            result.append({u"systemsettings"_s, {u"kcm_access"_s}});
            result.append({u"systemsettings5"_s, {u"kcm_access"_s}});
        } else if (desktop == u"XFCE"_s) {
            result.append({u"xfce4-accessibility-settings"_s, {}});
        } else if (desktop == u"MATE"_s) {
            result.append({u"mate-at-properties"_s, {}});
        } else if (desktop == u"X-CINNAMON"_s || desktop == u"CINNAMON"_s) {
            result.append({u"cinnamon-settings"_s, {u"universal-access"_s}});
        } else if (desktop == u"BUDGIE"_s) {
            result.append({u"budgie-control-center"_s, {u"universal-access"_s}});
        }
    }
    return result;
}

} // namespace parlo::AccessibilitySettings

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where each desktop keeps its accessibility settings.
namespace parlo::AccessibilitySettings {

struct Command {
    QString program;
    QStringList arguments;
    bool operator==(const Command &) const = default;
};

// The commands that open the accessibility page of the desktops named in
// XDG_CURRENT_DESKTOP (colon-separated), most preferred first; empty for a desktop
// without such a page.
QList<Command> commands(const QString &currentDesktop);

} // namespace parlo::AccessibilitySettings

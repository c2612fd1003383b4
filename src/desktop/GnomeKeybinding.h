#pragma once

#include "CommandBinding.h"
#include "Shortcut.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <optional>

// GNOME binds a command to a key through a custom shortcut of its settings daemon: a list of
// setting paths in org.gnome.settings-daemon.plugins.media-keys custom-keybindings, and at each
// path a name, a command and a binding. The list is shared with the user's own shortcuts, so it
// is only ever edited by our one path.
namespace parlo::GnomeKeybinding {

inline constexpr QStringView schema = u"org.gnome.settings-daemon.plugins.media-keys";
inline constexpr QStringView entrySchema = u"org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
inline constexpr QStringView ourPath = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/kestrin-parlo/";

// Whether XDG_CURRENT_DESKTOP (a colon-separated list such as "ubuntu:GNOME") names GNOME.
bool isGnome(QStringView currentDesktop);

// The paths of a list as `gsettings get` prints it ("@as []", "['/a/', '/b/']"); nothing when
// the text is not such a list, so that a surprise never overwrites the user's shortcuts.
std::optional<QStringList> parseList(QStringView text);
// A list in the form `gsettings set` reads.
QString formatList(const QStringList &paths);

// The list with our path appended (unchanged when it is there), or without it (unchanged when
// it is not); nothing when the text is not a list.
std::optional<QString> withOurPath(QStringView listText);
std::optional<QString> withoutOurPath(QStringView listText);

// The keysym name of a stored key code ("space", "period", "KP_1"), the key's word in GNOME's
// accelerators and in the freedesktop shortcut syntax; empty for a key it cannot name.
QString keyName(quint32 keyCode);

// A modifier's word in a shortcut syntax: the Shortcut bit and how the syntax writes it.
struct ModifierWord {
    quint32 modifier;
    QStringView word;
};

// The shortcut as a syntax spells it: the word of each held modifier, in the order given, then
// the key's keysym name; empty for a key without one.
QString spelled(const Shortcut &shortcut, std::initializer_list<ModifierWord> words);

// The shortcut in GNOME's accelerator syntax, "<Control><Alt>space"; empty for a key GNOME
// cannot name.
QString accelerator(const Shortcut &shortcut);

// A string as GVariant text ('it\'s'), the form `gsettings set` reads.
QString variantString(QStringView text);

// The command line GNOME runs: the program's path, quoted when it needs to be, and --toggle.
QString toggleCommand(QStringView programPath);

} // namespace parlo::GnomeKeybinding

namespace parlo {

// CommandBinding for GNOME through the gsettings tool. `Run` runs gsettings with the arguments
// and answers what it printed, or nothing when it is missing or failed.
class GnomeCommandBinding : public CommandBinding {
public:
    using Run = std::function<std::optional<QString>(const QStringList &arguments)>;

    // runGSettings when run is unset.
    GnomeCommandBinding(QString programPath, Run run = {});

    bool installed() const override;
    bool install(const Shortcut &shortcut) override;
    bool remove() override;

    // gsettings started as a process of its own with the arguments as a list (no shell), waited
    // for a few seconds at most.
    static std::optional<QString> runGSettings(const QStringList &arguments);

private:
    std::optional<QString> list() const;
    bool setEntry(QStringView key, const QString &value) const;

    QString m_programPath;
    Run m_run;
};

} // namespace parlo

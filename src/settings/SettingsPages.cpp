/*
 * Maps a section name to a newly built page; a name matching neither test, even an empty one, gets
 * the profile page.
 */
#include "SettingsPages.h"

#include "MenuSettingsView.h"
#include "ProfileSettingsView.h"
#include "SnippetSettingsView.h"

namespace parlo {

QWidget *makeSettingsPage(const QString &tab, AppModel &model, QWidget *parent)
{
    if (tab == u"menu")
        return new MenuSettingsView(model, parent);
    if (tab == u"snippets")
        return new SnippetSettingsView(model, parent);
    return new ProfileSettingsView(model, parent);
}

} // namespace parlo

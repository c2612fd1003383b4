#pragma once

#include <QString>

class QWidget;

namespace parlo {

class AppModel;

// A fresh page of the settings window for a section: "menu" the menu page, "snippets" the
// quick-insert page, anything else the business-rules page. Every page starts with its own
// state new, so a page made again for each visit forgets what the last visit left.
QWidget *makeSettingsPage(const QString &tab, AppModel &model, QWidget *parent = nullptr);

} // namespace parlo

/*
 * Owns the fakes and the temporary folder, and make() builds the model around them, so a test can
 * set the fakes up first and inspect them afterwards.
 */
#pragma once

#include "AppModel.h"
#include "FakeDesktop.h"
#include "MemorySecretStore.h"

#include <QTemporaryDir>

#include <memory>

namespace parlo {

// An AppModel wired to desktop fakes, an in-memory vault and a private preferences file.
struct ModelHarness {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    FakeSelection selection;
    FakeClipboard clipboard;
    FakeBrowser browser;
    FakeAccessibility accessibility;
    // Declared last so that it is destroyed first, while the fakes it was given pointers to still
    // exist.
    std::unique_ptr<AppModel> model;

    QString defaultPrefsPath() const { return dir.filePath(QStringLiteral("Kestrin Parlo/preferences.json")); }

    AppModel &make(const QUrl &base, Pause pause, const QString &prefsPath = QString())
    {
        AppModel::Dependencies d;
        d.store = PreferencesStore(prefsPath.isEmpty() ? defaultPrefsPath() : prefsPath);
        d.base = base;
        d.secrets = secrets;
        d.selection = &selection;
        d.clipboard = &clipboard;
        d.browser = &browser;
        d.accessibility = &accessibility;
        // Lets a permission request on the selection fake switch on the trust that the model
        // reads.
        selection.accessibility = &accessibility;
        d.pause = std::move(pause);
        // A second call replaces the model, ending references returned earlier, but keeps the
        // fakes, secrets and folder.
        model = std::make_unique<AppModel>(std::move(d));
        return *model;
    }
};

} // namespace parlo

#pragma once

#include "Cancellation.h"
#include "ModelEndpoint.h"
#include "ModelRecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace parlo {

class AppModel;
class SecretStore;

// Where the bundled service's drafts come from, as the settings window chooses it: the
// service's stand-in drafts, or an OpenAI-compatible server with its address, model and API
// key. The address and the model go into the service's settings file, the key into the keyring
// (never a file, and never read back into the window); the service is then asked to read its
// settings again, which it does only for a program of its own user. Finding local servers,
// listing a server's models and the test all go through the service, so they see what it sees.
class ModelSetup : public QObject {
    Q_OBJECT

public:
    enum class Source { standIn, endpoint };
    enum class Tone { plain, good, bad };
    // What runs now; one of them at a time.
    enum class Step { idle, testing, saving };

    // The keyring item the service reads the key from.
    static constexpr const char16_t *keyringService = u"ai.kestrin.parlo.llm";
    static constexpr const char16_t *keyringAccount = u"api-key";

    struct Saved {
        Source source = Source::standIn;
        QString address; // as written in the file
        QString model;
        bool operator==(const Saved &) const = default;
    };

    // `configPath` is the service's settings file; the default one unless a test names another.
    explicit ModelSetup(AppModel &model, QString configPath = ModelEndpoint::defaultConfigPath(),
                        QObject *parent = nullptr);
    ~ModelSetup() override;

    // Only the bundled service on this computer takes a model of the user's choosing.
    static bool applies(const QUrl &serviceBase);

    const Saved &saved() const { return m_saved; }
    bool keySaved() const { return m_keySaved; }
    bool searching() const { return m_searching; }
    bool searched() const { return m_searched; }
    const QList<LocalModelServer> &found() const { return m_found; }
    const QStringList &models() const { return m_models; }
    Step step() const { return m_step; }
    // The outcome of the last test or save, in the interface language of now.
    QString outcome() const { return m_outcome ? m_outcome() : QString(); }
    Tone tone() const { return m_tone; }
    // Where drafts come from according to the settings file, one line.
    QString summary() const;

    // Reads the settings file and whether a key is stored.
    void load();
    // Looks for servers on this computer's usual ports, through the service.
    void search();
    // The models the server at `address` lists; `typedKey` (when not empty) instead of the stored one.
    void listModels(const QString &address, const QString &typedKey);
    // One short request through the service to the model as the form names it.
    void test(const QString &address, const QString &model, const QString &typedKey);
    // Stores a typed key in the keyring, writes the file and has the service read it again.
    void save(Source source, const QString &address, const QString &model, const QString &typedKey);
    void removeKey();

    // What keeps the form from being tested or saved, as a text key; none when nothing does.
    static std::optional<QString> problem(Source source, const QString &address, const QString &model,
                                          const QString &typedKey);
    // The text key that says in plain words what a failure code of the service's means.
    static QString failureKey(const QString &code);
    // The address to send and store for what was typed: trimmed, checked.
    static std::optional<QUrl> endpointFor(const QString &address);

Q_SIGNALS:
    void changed();
    // A typed key is in the keyring now: the window lets go of it.
    void keyStored();

private:
    QCoro::Task<void> runSearch(CancellationPtr cancellation);
    QCoro::Task<void> runListing(QString address, QString typedKey, CancellationPtr cancellation);
    QCoro::Task<void> runTest(QString address, QString model, QString typedKey, CancellationPtr cancellation);
    QCoro::Task<void> runSave(Source source, QString address, QString model, QString typedKey,
                              CancellationPtr cancellation);
    void say(Tone tone, std::function<QString()> render);
    void sayKey(Tone tone, const QString &key);
    TaskHandle start(TaskBody body);

    AppModel &m_model;
    QString m_configPath;
    Saved m_saved;
    bool m_keySaved = false;
    bool m_searching = false;
    bool m_searched = false;
    QList<LocalModelServer> m_found;
    QStringList m_models;
    Step m_step = Step::idle;
    std::function<QString()> m_outcome;
    Tone m_tone = Tone::plain;

    CancellationPtr m_lifetime = std::make_shared<Cancellation>();
    TaskHandle m_search;
    TaskHandle m_listing;
    TaskHandle m_work;
};

} // namespace parlo

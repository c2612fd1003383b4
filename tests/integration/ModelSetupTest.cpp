// The settings window's choice of where drafts come from, as ModelSetup carries it out against
// parlo-service and FakeChatModel: what it says for each state of the model, that saving reaches
// the running service without a restart, and that the API key lives in the keyring alone.

#include "FakeChatModel.h"
#include "L10n.h"
#include "ModelHarness.h"
#include "ModelSetup.h"
#include "PrivateSessionBus.h"
#include "SecretServiceStore.h"
#include "ServiceProcess.h"
#include "Spin.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace parlo;
using namespace std::chrono_literals;

namespace {

const QByteArray apiKey = "sk-window-2b7e151628aed2a6";

int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// parlo-service reading its settings from `configHome`, looking for servers at `ports`.
std::unique_ptr<ServiceProcess> serviceFor(const QString &configHome, const QString &ports)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"PARLO_LLM_API_KEY"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, configHome);
    return std::make_unique<ServiceProcess>(
        ServiceProcess::Options{{u"--model-ports"_s, ports}, true, environment});
}

bool settled(ModelSetup &setup)
{
    return spinUntil([&] { return setup.step() == ModelSetup::Step::idle && !setup.searching(); }, 20000);
}

// Every file below `folder` whose bytes hold `secret`.
QStringList filesHolding(const QString &folder, const QByteArray &secret)
{
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            holding << file.fileName();
    }
    return holding;
}

} // namespace

TEST(ModelSetup, saysForEachStateOfTheModelWhatHappened)
{
    FakeChatModel model;
    QTemporaryDir configHome;
    auto service = serviceFor(configHome.path(), QString::number(model.port()));
    ASSERT_TRUE(service->isRunning()) << service->errorString().toStdString();
    ModelHarness harness;
    AppModel &app = harness.make(service->baseUrl(), fixedPause(0ms));
    const QString configPath = configHome.filePath(u"kestrin-parlo/parlo-service.conf"_s);
    ModelSetup setup(app, configPath);
    ASSERT_TRUE(ModelSetup::applies(service->baseUrl()));
    EXPECT_FALSE(ModelSetup::applies(ParloAPI::production()));

    // No model yet: the stand-in drafts.
    EXPECT_EQ(setup.saved().source, ModelSetup::Source::standIn);
    EXPECT_EQ(setup.summary(), app.text(u"modelNowStandIn"_s));
    EXPECT_FALSE(setup.keySaved());

    // The stand-in is found where the service looks, with its models.
    model.setScript({.models = {u"stand-in-model"_s}, .requiredKey = apiKey});
    setup.search();
    ASSERT_TRUE(settled(setup));
    ASSERT_EQ(setup.found().size(), 1);
    EXPECT_EQ(setup.found().first().url, model.baseUrl().toString());
    EXPECT_TRUE(setup.found().first().needsKey);
    setup.listModels(model.baseUrl().toString(), QString::fromLatin1(apiKey));
    ASSERT_TRUE(spinUntil([&] { return !setup.models().isEmpty(); }));
    EXPECT_EQ(setup.models(), QStringList{u"stand-in-model"_s});

    const QString url = model.baseUrl().toString();
    const QString closed = u"http://127.0.0.1:%1/v1"_s.arg(closedPort());
    const QString typed = QString::fromLatin1(apiKey);
    const struct {
        const char *name;
        FakeChatModel::Script script;
        QString url;
        QString key;
        QString said; // a text key; "works" for the success text
        ModelSetup::Tone tone;
    } cases[] = {
        {"refused key", {.requiredKey = apiKey}, url, u"sk-wrong"_s, u"modelRefusedKey"_s, ModelSetup::Tone::bad},
        {"unreachable", {}, closed, {}, u"modelUnreachable"_s, ModelSetup::Tone::bad},
        {"not OpenAI-compatible", {.body = "<html>It works!</html>"}, url, {}, u"modelNotCompatible"_s,
         ModelSetup::Tone::bad},
        {"an address in the clear elsewhere", {}, u"http://192.0.2.10/v1"_s, {}, u"modelAddressInsecure"_s,
         ModelSetup::Tone::bad},
        {"works", {.requiredKey = apiKey}, url, typed, u"works"_s, ModelSetup::Tone::good},
    };
    for (const auto &c : cases) {
        model.setScript(c.script);
        setup.test(c.url, u"stand-in-model"_s, c.key);
        ASSERT_TRUE(settled(setup)) << c.name;
        if (c.said == u"works")
            EXPECT_TRUE(setup.outcome().startsWith(u"Works: stand-in-model answered in "_s)) << c.name;
        else
            EXPECT_EQ(setup.outcome(), app.text(c.said)) << c.name;
        EXPECT_EQ(setup.tone(), c.tone) << c.name;
    }
    // The outcome follows the interface language.
    app.updatePrefs([](Preferences &prefs) { prefs.locale = u"uk"_s; });
    EXPECT_TRUE(setup.outcome().startsWith(u"Працює: stand-in-model"_s)) << setup.outcome().toStdString();
    app.updatePrefs([](Preferences &prefs) { prefs.locale = u"en"_s; });

    // Configured: the key goes to the keyring, the address and the model to the file, and the
    // running service takes them at once.
    bool keyLetGo = false;
    QObject::connect(&setup, &ModelSetup::keyStored, [&] { keyLetGo = true; });
    model.setScript({.content = u"A draft from the chosen model."_s, .requiredKey = apiKey});
    setup.save(ModelSetup::Source::endpoint, url, u"stand-in-model"_s, typed);
    ASSERT_TRUE(settled(setup));
    EXPECT_EQ(setup.outcome(), app.text(u"modelSaved"_s));
    EXPECT_TRUE(keyLetGo);
    EXPECT_EQ(harness.secrets->stored(u"ai.kestrin.parlo.llm"_s, u"api-key"_s), apiKey);
    EXPECT_TRUE(setup.keySaved());
    EXPECT_EQ(setup.saved(), (ModelSetup::Saved{ModelSetup::Source::endpoint, url, u"stand-in-model"_s}));
    EXPECT_EQ(setup.summary(), u"Now: stand-in-model at 127.0.0.1:%1."_s.arg(model.port()));
    EXPECT_TRUE(filesHolding(configHome.path(), apiKey).isEmpty());
    EXPECT_TRUE(spinUntil([&] { return app.destination() == u"127.0.0.1:%1"_s.arg(model.port()); }));

    // Back to the stand-in drafts: the model's name stays in the file for a later return.
    setup.save(ModelSetup::Source::standIn, QString(), QString(), QString());
    ASSERT_TRUE(settled(setup));
    EXPECT_EQ(setup.outcome(), app.text(u"modelSaved"_s));
    EXPECT_EQ(setup.saved(), (ModelSetup::Saved{ModelSetup::Source::standIn, QString(), u"stand-in-model"_s}));
    EXPECT_TRUE(spinUntil([&] { return app.destination() == u"local"_s; }));

    // A locked keyring keeps everything as it was, the file included.
    harness.secrets->setRefusing(true);
    setup.save(ModelSetup::Source::endpoint, url, u"other-model"_s, u"sk-another"_s);
    ASSERT_TRUE(settled(setup));
    EXPECT_EQ(setup.outcome(), app.text(u"modelKeyringRefused"_s));
    EXPECT_EQ(setup.saved().model, u"stand-in-model"_s);
    harness.secrets->setRefusing(false);

    // Saved while the service is stopped: it takes the file when it starts.
    service.reset();
    setup.save(ModelSetup::Source::endpoint, url, u"stand-in-model"_s, QString());
    ASSERT_TRUE(settled(setup));
    EXPECT_EQ(setup.outcome(), app.text(u"modelSavedLater"_s));
    EXPECT_TRUE(QFile(configPath).exists());

    setup.removeKey();
    EXPECT_FALSE(setup.keySaved());
    EXPECT_EQ(setup.outcome(), app.text(u"modelKeyRemoved"_s));
}

TEST(ModelSetup, whatKeepsTheFormFromBeingSaved)
{
    using Source = ModelSetup::Source;
    const struct {
        Source source;
        QString address;
        QString model;
        QString key;
        std::optional<QString> problem;
    } cases[] = {
        {Source::standIn, {}, {}, {}, std::nullopt},
        {Source::endpoint, u"http://127.0.0.1:8080/v1"_s, u"qwen"_s, {}, std::nullopt},
        {Source::endpoint, u"  https://api.example.com/v1  "_s, u"gpt"_s, u"sk-1"_s, std::nullopt},
        {Source::endpoint, {}, u"qwen"_s, {}, u"modelAddressMissing"_s},
        {Source::endpoint, u"127.0.0.1:8080"_s, u"qwen"_s, {}, u"modelAddressMissing"_s},
        {Source::endpoint, u"http://api.example.com/v1"_s, u"gpt"_s, {}, u"modelAddressInsecure"_s},
        {Source::endpoint, u"http://127.0.0.1:8080/v1\nllm-url = https://elsewhere"_s, u"qwen"_s, {},
         u"modelAddressMissing"_s},
        {Source::endpoint, u"https://user:secret@api.example.com/v1"_s, u"gpt"_s, {}, u"modelAddressCredentials"_s},
        {Source::endpoint, u"http://127.0.0.1:8080/v1"_s, {}, {}, u"modelNameMissing"_s},
        {Source::endpoint, u"http://127.0.0.1:8080/v1"_s, u"a\nllm-url = https://elsewhere"_s, {},
         u"modelNameMissing"_s},
        {Source::endpoint, u"http://127.0.0.1:8080/v1"_s, u"qwen"_s, u"sk with space"_s, u"modelKeyInvalid"_s},
        {Source::endpoint, u"http://127.0.0.1:8080/v1"_s, u"qwen"_s, u"ключ"_s, u"modelKeyInvalid"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ModelSetup::problem(c.source, c.address, c.model, c.key), c.problem)
            << c.address.toStdString() << " / " << c.model.toStdString();
    }
    // Every code the service names reads as one of a few plain texts.
    for (const auto &[code, key] : {std::pair{u"model_unauthorized"_s, u"modelRefusedKey"_s},
                                    std::pair{u"model_unreachable"_s, u"modelUnreachable"_s},
                                    std::pair{u"model_bad_answer"_s, u"modelNotCompatible"_s},
                                    std::pair{u"model_redirected"_s, u"modelNotCompatible"_s},
                                    std::pair{u"model_not_found"_s, u"modelNotFound"_s},
                                    std::pair{u"model_timeout"_s, u"modelSlow"_s},
                                    std::pair{u"model_busy"_s, u"modelBusy"_s},
                                    std::pair{u"model_failed"_s, u"modelFailed"_s},
                                    std::pair{u"something_new"_s, u"modelFailed"_s}})
        EXPECT_EQ(ModelSetup::failureKey(code), key) << code.toStdString();
}

// In a process of its own (see CMakeLists.txt): the session bus belongs to the test. The key
// the window saves is in the real keyring, the service sends it from there, and no file
// anywhere below the test's home holds it.
TEST(ModelSetupKeyring, theKeyLivesInTheKeyringOnlyAndTheServiceUsesItWithoutARestart)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    ASSERT_TRUE(bus.startKeyring("keyring password")) << bus.errorString().toStdString();

    FakeChatModel model;
    model.setScript({.content = u"A draft with the stored key."_s, .requiredKey = apiKey});
    QTemporaryDir home;
    const auto service = serviceFor(home.path(), QString::number(closedPort()));
    ASSERT_TRUE(service->isRunning()) << service->errorString().toStdString();
    QTemporaryDir programHome;
    auto keyring = std::make_shared<SecretServiceStore>();
    AppModel::Dependencies d;
    d.store = PreferencesStore(programHome.filePath(u"preferences.json"_s));
    d.base = service->baseUrl();
    d.secrets = keyring;
    d.pause = fixedPause(0ms);
    AppModel real(std::move(d));

    ModelSetup setup(real, home.filePath(u"kestrin-parlo/parlo-service.conf"_s));
    setup.save(ModelSetup::Source::endpoint, model.baseUrl().toString(), u"stand-in-model"_s,
               QString::fromLatin1(apiKey));
    ASSERT_TRUE(settled(setup));
    EXPECT_EQ(setup.outcome(), real.text(u"modelSaved"_s));
    EXPECT_EQ(keyring->find(u"ai.kestrin.parlo.llm"_s, u"api-key"_s).data, apiKey);

    // The same item secret-tool reads, and the running service sends it.
    QProcess lookup;
    lookup.start(u"secret-tool"_s, {u"lookup"_s, u"service"_s, u"ai.kestrin.parlo.llm"_s, u"account"_s, u"api-key"_s});
    ASSERT_TRUE(lookup.waitForFinished());
    EXPECT_EQ(lookup.readAllStandardOutput().trimmed(), apiKey);
    setup.test(model.baseUrl().toString(), u"stand-in-model"_s, QString());
    ASSERT_TRUE(settled(setup));
    EXPECT_EQ(setup.tone(), ModelSetup::Tone::good) << setup.outcome().toStdString();
    EXPECT_EQ(model.requests().last().header("authorization"), "Bearer " + apiKey);

    for (const QString &folder : {home.path(), programHome.path(), service->dataHome()})
        EXPECT_TRUE(filesHolding(folder, apiKey).isEmpty()) << folder.toStdString();
    EXPECT_FALSE(service->output().contains(apiKey));
}

// Runs one whole session through the real model and client, the way a user would, for the
// test that looks for secrets and text left behind: a sign-in confirmed on the service's
// browser page, a job on a selected text, and a sign-out.
//
//     parlo-session-probe BASE_URL REPORT_FILE < selected-text
//
// The preferences go to the default location, so HOME and XDG_CONFIG_HOME decide where.
// The token lives in an in-memory keyring; REPORT_FILE receives it base64-encoded, for the
// test to search for. Progress lines on stdout name steps, never values.

#include "AppModel.h"
#include "FakeDesktop.h"
#include "MemorySecretStore.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrlQuery>

#include <chrono>
#include <cstdio>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int stepLimitMs = 30000;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int fail(const char *why)
{
    std::fprintf(stderr, "parlo-session-probe: %s\n", why);
    return 1;
}

template <typename Done>
bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < stepLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// What a person does on the confirmation page: read the number, compare it with the one
// the application shows, press Confirm.
class PageReader final : public Browser {
public:
    explicit PageReader(const AppModel *&model) : m_model(model) {}

    bool open(const QUrl &url) override
    {
        httplib::Client client(url.host().toStdString(), url.port());
        const std::string target = url.path(QUrl::FullyEncoded).toStdString() + "?"
            + url.query(QUrl::FullyEncoded).toStdString();
        const auto page = client.Get(target);
        if (!page || page->status != 200)
            return false;
        const QString html = QString::fromStdString(page->body);
        const auto field = [&](const QString &name) {
            const QRegularExpression input(u"name=\"%1\" value=\"([^\"]*)\""_s.arg(name));
            return input.match(html).captured(1);
        };
        const QString request = field(u"request"_s);
        const QString confirmation = field(u"confirmation"_s);
        if (request.isEmpty() || confirmation != m_model->confirmation())
            return false;
        QUrlQuery form;
        form.addQueryItem(u"request"_s, request);
        form.addQueryItem(u"confirmation"_s, confirmation);
        const auto confirmed = client.Post(url.path(QUrl::FullyEncoded).toStdString(),
                                           form.toString(QUrl::FullyEncoded).toStdString(),
                                           "application/x-www-form-urlencoded");
        confirmedOnPage = confirmed && confirmed->status == 200;
        return true;
    }

    bool confirmedOnPage = false;

private:
    const AppModel *&m_model;
};

// How often the service has seen requests to `endpoint`.
int countOf(const QUrl &base, const QString &endpoint)
{
    httplib::Client client(base.host().toStdString(), base.port());
    const auto stats = client.Get(base.path().toStdString() + "_control/stats");
    if (!stats || stats->status != 200)
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(stats->body));
    return document[u"counts"_s][endpoint].toInt();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return fail("usage: parlo-session-probe BASE_URL REPORT_FILE < selected-text");
    const QUrl base(QString::fromLocal8Bit(argv[1]));
    QTextStream input(stdin);
    const QString selected = input.readLine();
    if (selected.isEmpty())
        return fail("no selected text on stdin");

    const AppModel *shown = nullptr;
    auto secrets = std::make_shared<MemorySecretStore>();
    FakeSelection selection;
    FakeClipboard clipboard;
    PageReader browser(shown);
    FakeAccessibility accessibility;
    AppModel::Dependencies dependencies;
    dependencies.store = PreferencesStore();
    dependencies.base = base;
    dependencies.secrets = secrets;
    dependencies.selection = &selection;
    dependencies.clipboard = &clipboard;
    dependencies.browser = &browser;
    dependencies.accessibility = &accessibility;
    dependencies.pause = fixedPause(20ms);
    AppModel model(std::move(dependencies));
    shown = &model;

    model.connectAccount();
    if (!spinUntil([&] { return !model.connecting(); }) || !model.account() || !browser.confirmedOnPage)
        return fail("the sign-in did not finish");
    const std::optional<QString> token = model.api().vault().read();
    if (!token)
        return fail("no token was stored");
    QFile report(QString::fromLocal8Bit(argv[2]));
    if (!report.open(QIODevice::WriteOnly) || report.write(token->toUtf8().toBase64() + '\n') < 0)
        return fail("the report could not be written");
    report.close();
    say("signed in");

    model.setConsent(true); // for where the service said, at the refresh after the sign-in
    model.setSource(selected);
    model.choose(ParloAction::reply);
    if (!spinUntil([&] { return !model.busy(); }) || !model.draft().contains(selected))
        return fail("the job did not bring a draft");
    model.copyDraft();
    say("draft ready");

    const int logoutsBefore = countOf(base, u"auth/logout"_s);
    model.disconnectAccount();
    // The sign-out request runs in the background; wait until the service has it.
    if (!spinUntil([&] { return countOf(base, u"auth/logout"_s) > logoutsBefore; }) || model.account())
        return fail("the sign-out did not reach the service");
    say("signed out");
    return 0;
}

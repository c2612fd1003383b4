// One user's client for the test of a machine with two users: run under the other user's
// uid, it sends one reply job through the real client to the address it is given and says
// how it ended, on one line:
//
//     parlo-service-user-probe BASE_URL TOKEN
//     complete <the draft's first line> | failed <transport reason number> <code or text>
//
// The token is given, so no keyring is needed; the job's text is a fixed sentence.

#include "MemorySecretStore.h"
#include "ParloAPI.h"
#include "ServiceRecords.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

#include <cstdio>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

QString failed(const RequestFailure &failure)
{
    return u"failed %1 %2"_s.arg(int(failure.transport)).arg(failure.code.isEmpty() ? failure.text : failure.code);
}

QCoro::Task<QString> job(ParloAPI &api, QString token)
{
    ParloAPI::Options create;
    create.method = u"POST"_s;
    create.token = token;
    create.body = QJsonObject{{u"action"_s, u"reply"_s},
                              {u"text"_s, u"A sentence for the probe."_s},
                              {u"profileId"_s, u"bakery"_s},
                              {u"translationTarget"_s, u"Deutsch"_s},
                              {u"interfaceLanguage"_s, u"en"_s},
                              {u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    auto created = co_await api.request<Job>(u"generate"_s, create);
    if (!created)
        co_return failed(created.error());
    Job current = *created;
    for (int fetch = 0; fetch < 20 && current.status == u"running"; ++fetch) {
        ParloAPI::Options get;
        get.token = token;
        auto fetched = co_await api.request<Job>(u"jobs/"_s + current.id, get);
        if (!fetched)
            co_return failed(fetched.error());
        current = *fetched;
    }
    if (current.status != u"complete" || !current.result)
        co_return u"failed 0 "_s + current.status;
    co_return u"complete "_s + current.result->reply.section(u'\n', 0, 0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: parlo-service-user-probe BASE_URL TOKEN\n");
        return 2;
    }
    ParloAPI api(QUrl(arguments.at(1)), std::make_shared<MemorySecretStore>());
    QString outcome;
    QTimer::singleShot(0, &app, [&] {
        [](ParloAPI &client, QString token, QString &result) -> QCoro::Task<void> {
            result = co_await job(client, token);
            QCoreApplication::quit();
        }(api, arguments.at(2), outcome);
    });
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(1); });
    const int status = QCoreApplication::exec();
    std::printf("%s\n", qPrintable(outcome.isEmpty() ? u"failed 0 no answer"_s : outcome));
    return status;
}

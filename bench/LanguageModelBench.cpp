// The time parlo-service adds around the language model. A job's whole road through the
// service (POST generate, the service's request to the model, fetches of the job until it is
// complete) against a stand-in model that answers at once, beside the same chat-completions
// request sent straight to the stand-in. The difference is what the service adds.

#include "DemoAccounts.h"
#include "FakeChatModel.h"
#include "PromptBuilder.h"
#include "ServiceProcess.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUuid>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

const QString text = u"Hello! Could we order two sourdough loaves and a birthday cake for Saturday morning? "
                     "We would pick them up at nine. Thanks, Ana"_s;

void straightToTheModel(benchmark::State &state)
{
    FakeChatModel model;
    const DraftRequest request{ParloAction::reply, text, DemoAccounts::demo().profiles.at(0), u"English"_s, u"en"_s};
    const std::string body =
        QJsonDocument(PromptBuilder::body(request, u"stand-in"_s)).toJson(QJsonDocument::Compact).toStdString();
    for (auto _ : state) {
        // A fresh connection each time, as the stand-in closes every one.
        httplib::Client client("127.0.0.1", model.port());
        const auto answer = client.Post("/v1/chat/completions", body, "application/json");
        if (!answer || answer->status != 200) {
            state.SkipWithError("the stand-in did not answer");
            return;
        }
    }
}

void aJobThroughTheService(benchmark::State &state)
{
    FakeChatModel model;
    ServiceProcess service(ServiceProcess::Options{{u"--seed-token"_s, u"bench"_s, u"--allowance"_s, u"1000000000"_s,
                                                     u"--llm-url"_s, model.baseUrl().toString(), u"--llm-model"_s,
                                                     u"stand-in"_s},
                                                    false});
    if (!service.isRunning()) {
        state.SkipWithError("parlo-service did not start");
        return;
    }
    const httplib::Headers headers{{"Authorization", "Bearer bench"}};
    const std::string api = service.basePath().toStdString() + "api/";
    std::int64_t fetches = 0;
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", service.port());
        const QJsonObject body{{u"action"_s, u"reply"_s},
                               {u"text"_s, text},
                               {u"profileId"_s, u"bakery"_s},
                               {u"translationTarget"_s, u"English"_s},
                               {u"interfaceLanguage"_s, u"en"_s},
                               {u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        const auto created = client.Post(api + "generate", headers,
                                         QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                         "application/json");
        if (!created || created->status != 200) {
            state.SkipWithError("generate failed");
            return;
        }
        const std::string job = api + "jobs/"
            + QJsonDocument::fromJson(QByteArray::fromStdString(created->body))[u"id"_s].toString().toStdString();
        // The client fetches at once and again until the job is done; the service answers
        // each fetch without waiting for the model.
        for (;;) {
            ++fetches;
            const auto fetched = client.Get(job, headers);
            if (!fetched || fetched->status != 200) {
                state.SkipWithError("fetching the job failed");
                return;
            }
            const QString status = QJsonDocument::fromJson(QByteArray::fromStdString(fetched->body))[u"status"_s].toString();
            if (status == u"complete")
                break;
            if (status != u"running") {
                state.SkipWithError("the job failed");
                return;
            }
        }
    }
    state.counters["fetches"] = benchmark::Counter(double(fetches), benchmark::Counter::kAvgIterations);
}

BENCHMARK(straightToTheModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(aJobThroughTheService)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The stand-in's thread and the service process want an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once

#include "Expected.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace parlo {

// How the jobs created from now on end.
enum class JobOutcome {
    complete,         // running for `polls` fetches, then complete with a draft
    immediate,        // complete with a draft already in the creation answer
    fail,             // running for `polls` fetches, then failed with an error object
    failWithoutError, // running for `polls` fetches, then failed without an error object
    never,            // running for ever
};

struct JobPlan {
    JobOutcome outcome = JobOutcome::complete;
    int polls = 2;
    QString runningStatus = QStringLiteral("running");
    QString errorCode = QStringLiteral("generation_failed");
    QString errorMessage = QStringLiteral("The draft could not be written. Please try again.");

    bool operator==(const JobPlan &) const = default;
};

enum class FaultBody { json, html, empty, raw };

// A scripted misbehaviour for one endpoint (or "all"): wait, then drop the connection or
// answer `status` with the chosen body instead of the real answer. Applies to the next
// `times` requests, or until cleared when `times` is absent.
struct Fault {
    QString endpoint = QStringLiteral("all");
    int delayMs = 0;
    bool drop = false;
    std::optional<int> status;
    FaultBody body = FaultBody::json;
    QString error;   // json body; a default per status when empty
    QString message; // json body; a default when empty
    QString text;    // raw body, sent as given
    std::optional<int> times;

    // The answer body for a fault with a status.
    QByteArray bodyBytes() const;
    QByteArray contentType() const;
    bool operator==(const Fault &) const = default;
};

// Everything a test may change while the service runs. The same keys are read from the
// command line at start and from the control endpoint later.
struct ServiceSwitches {
    JobPlan job;
    bool autoConfirm = false;
    QString signInAccount = QStringLiteral("demo");
    qint64 signInTtl = 600;
    QList<Fault> faults;

    // Applies the keys present in `json` ("jobOutcome", "jobPolls", "runningStatus",
    // "jobError", "autoConfirm", "signInAccount", "signInTtl", "faults"). Keys in
    // `extraKeys` are left to the caller; any other key, or a bad value, is an error and
    // nothing is changed. Returns the error, or none when the keys were applied.
    std::optional<QString> apply(const QJsonObject &json, const QStringList &extraKeys = {});
    QJsonObject toJson() const;

    // The first fault for `endpoint` (or "all"), counting one use of it.
    std::optional<Fault> takeFault(const QString &endpoint);

    bool operator==(const ServiceSwitches &) const = default;
};

// Names of the endpoints as faults and request counts know them.
namespace Endpoints {
QStringList all(); // the API endpoints, "page" and "confirm"
bool isKnown(const QString &name); // one of all() or "all"
} // namespace Endpoints

namespace JobOutcomes {
QString name(JobOutcome outcome);
std::optional<JobOutcome> fromName(const QString &name);
} // namespace JobOutcomes

// Fault parsing shared with the command line: "ENDPOINT:STATUS[:json|html|empty]",
// "ENDPOINT:MS" and "ENDPOINT".
namespace FaultArguments {
Expected<Fault, QString> failure(const QString &argument);
Expected<Fault, QString> delay(const QString &argument);
Expected<Fault, QString> drop(const QString &argument);
Expected<Fault, QString> fromJson(const QJsonObject &json);
QJsonObject toJson(const Fault &fault);
} // namespace FaultArguments

} // namespace parlo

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

// What a fault with a status answers: a JSON error body, an HTML page, nothing, `text` as
// given, `size` bytes of random garbage (with its length declared, or streamed in chunks
// without one), or the real answer with an invalid UTF-8 sequence in its first string or a
// number too large for 64 bits in place of its first integer.
enum class FaultBody { json, html, empty, raw, garbage, garbageStream, badUtf8, hugeNumber };

// A scripted misbehaviour for one endpoint (or "all"): wait, then drop the connection,
// answer `status` with the chosen body instead of the real answer, or send the first half
// of the answer and reset the connection (`cut`). Applies to the next `times` requests, or
// until cleared when `times` is absent.
struct Fault {
    static constexpr qint64 defaultGarbageSize = 10 * 1024 * 1024;
    static constexpr qint64 maximumGarbageSize = qint64(1) << 30;

    QString endpoint = QStringLiteral("all");
    int delayMs = 0;
    bool drop = false;
    bool cut = false;
    std::optional<int> status;
    FaultBody body = FaultBody::json;
    QString error;   // json body; a default per status when empty
    QString message; // json body; a default when empty
    QString text;    // raw body, sent as given
    qint64 size = defaultGarbageSize; // garbage bodies
    std::optional<int> times;

    // The body is made from the real answer, which is computed as usual.
    bool changesAnswer() const { return status && (body == FaultBody::badUtf8 || body == FaultBody::hugeNumber); }
    // The body is garbage written piece by piece, never held whole.
    bool isGarbage() const { return status && (body == FaultBody::garbage || body == FaultBody::garbageStream); }
    // The answer body for a fault with a status that does not change the real answer and
    // is not garbage.
    QByteArray bodyBytes() const;
    // The answer body made from the real one, for changesAnswer().
    QByteArray changedBody(const QByteArray &answer) const;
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

// Fault parsing shared with the command line: "ENDPOINT:STATUS[:BODY]" (BODY one of json,
// html, empty, garbage, garbage-stream, bad-utf8, huge-number), "ENDPOINT:MS" and "ENDPOINT".
namespace FaultArguments {
Expected<Fault, QString> failure(const QString &argument);
Expected<Fault, QString> delay(const QString &argument);
Expected<Fault, QString> drop(const QString &argument);
Expected<Fault, QString> cut(const QString &argument);
Expected<Fault, QString> fromJson(const QJsonObject &json);
QJsonObject toJson(const Fault &fault);
} // namespace FaultArguments

} // namespace parlo

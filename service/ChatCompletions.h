#pragma once

#include "Expected.h"
#include "LlmSettings.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parlo {

// Why a request to the language model gave no text: a code for the job's error and a
// message a user understands. Neither ever holds the API key, the address or the upstream
// body.
struct ChatFailure {
    QString code;
    QString message;
    bool operator==(const ChatFailure &) const = default;
};

using ChatAnswer = Expected<QString, ChatFailure>;

// The pure part: what an upstream answer means.
namespace ChatReplies {

// The assistant's text from a finished HTTP exchange: 2xx with a JSON body whose
// choices[0].message.content is a string (or a list of text parts) that is not blank. Every
// other status becomes a failure by its number alone, since a body may echo the request's
// headers, the key among them.
ChatAnswer decode(int status, const QByteArray &body);

// A request that ended without an HTTP status (refused, unreachable, TLS failure, …).
ChatFailure transportFailure(QNetworkReply::NetworkError error);
ChatFailure timedOut();
ChatFailure stillWaiting(); // no free place before the time ran out
ChatFailure tooLarge();
ChatFailure unusableKey();

// How an exchange with the model ended, as its network reply tells it.
struct Ending {
    // Why the service ended it early, if it did.
    enum class Stop { none, timedOut, tooLarge };
    Stop stop = Stop::none;
    std::optional<int> status; // the HTTP status, when an answer began
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    qint64 declaredLength = -1; // Content-Length, -1 when the answer named none
    QByteArray body;
};

// Whether an answer of which `received` bytes have come, `declared` in all (-1: unknown), is
// over `limit`; checked while it arrives, so that a huge answer is stopped early.
bool overLimit(qint64 received, qint64 declared, qint64 limit);

// What a finished exchange means: the service's own stop first, then an answer over `limit`
// (by its length or the length it declared), then the status and body (decode), and without
// a status the transport error.
ChatAnswer read(const Ending &ending, qint64 limit);

} // namespace ChatReplies

// A request to the model's server as every exchange with it goes: no redirect followed, no
// cookie kept or sent, nothing cached, and no header beyond those named below.
QNetworkRequest modelRequest(const QUrl &url, const LlmApiKey::Lookup &key);

// The client of the OpenAI-compatible chat-completions endpoint. Requests go to the one
// configured address and nowhere else: no redirect is followed, no cookie is kept or sent,
// nothing is cached, and the only headers are the content types, "Accept-Encoding: identity"
// (so the answer's size limit counts what the server sends), "Accept-Language: *" (rather than
// the machine's languages), "User-Agent: parlo-service" and, when a key is set,
// "Authorization: Bearer KEY". At most `concurrency` requests run at once; later ones wait
// in order. Each submission has `timeout` from its submission until its answer, waiting
// included. An answer larger than the limit is cut off and fails. Lives on a thread with an
// event loop (the service's main thread); `done` runs there.
class ChatCompletions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const ChatAnswer &)>;
    using KeyLookup = std::function<LlmApiKey::Lookup()>;

    static constexpr qint64 defaultAnswerLimit = 4 * 1024 * 1024;

    ChatCompletions(LlmSettings settings, KeyLookup key, QObject *parent = nullptr,
                    qint64 answerLimit = defaultAnswerLimit);
    ~ChatCompletions() override;

    // Sends `body` (a chat-completions request) when a place is free; `done` is called once.
    void submit(QByteArray body, Done done);
    // New settings for the requests that start from now on; those already sent keep theirs.
    void setSettings(LlmSettings settings);

    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Submission;
    void chooseProxy();
    void startNext();
    void start(const std::shared_ptr<Submission> &submission);
    void finish(const std::shared_ptr<Submission> &submission, const ChatAnswer &answer);

    LlmSettings m_settings;
    KeyLookup m_key;
    qint64 m_answerLimit;
    QNetworkAccessManager m_network;
    std::deque<std::shared_ptr<Submission>> m_waiting;
    std::vector<std::shared_ptr<Submission>> m_inFlight;
    int m_running = 0;
};

} // namespace parlo

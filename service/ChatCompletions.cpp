/*
 * Sends chat requests to one language model server and turns what comes back into either the
 * assistant's text or a failure with a code and a message. A submitted request joins a queue with
 * its deadline already running, starts when the concurrency setting leaves a place, and ends in
 * finish(), which hands the result to its callback. When a reply finishes, its outcome is gathered
 * into an Ending, which the functions in ChatReplies judge without touching the network. The
 * queue, the list of open requests and the running count change together on one thread, so there
 * are no locks.
 */
#include "ChatCompletions.h"

#include "ModelEndpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace parlo {

namespace ChatReplies {

namespace {

ChatFailure failure(const char16_t *code, const char16_t *message)
{
    return {QString::fromUtf16(code), QString::fromUtf16(message)};
}

ChatFailure unreadable()
{
    return failure(u"model_bad_answer", u"The language model's answer could not be read. Please try again.");
}

// Checks the whole 3xx range first, then single codes, then everything from 500 up; what is left
// counts as a refusal. So 503 gives model_failed, while 409 matches no case and gives
// model_refused.
ChatFailure forStatus(int status)
{
    if (status >= 300 && status < 400)
        return failure(u"model_redirected",
                       u"The language model's address answers with a redirect. Set its final address in the "
                       u"service's settings.");
    switch (status) {
    case 401:
    case 403:
        return failure(u"model_unauthorized",
                       u"The language model refused the API key. Check the key that parlo-service uses.");
    case 404:
        return failure(u"model_not_found",
                       u"The language model's address or model name was not found. Check the service's settings.");
    case 408:
    case 429:
        return failure(u"model_busy", u"The language model is busy or over its limit. Please try again in a moment.");
    case 400:
    case 413:
    case 422:
        return failure(u"model_refused",
                       u"The language model did not accept the request. The text may be too long for it.");
    default:
        break;
    }
    if (status >= 500)
        return failure(u"model_failed", u"The language model failed to answer. Please try again.");
    return failure(u"model_refused", u"The language model refused the request. Please try again.");
}

// The text of a message's content: a string, or a list of parts whose "text" parts are joined.
std::optional<QString> contentText(const QJsonValue &content)
{
    if (content.isString())
        return content.toString();
    if (!content.isArray())
        return std::nullopt;
    // Parts of other types are skipped: a text part "Hel", an image part and a text part "lo" give
    // "Hello". A list without text parts gives an empty string rather than nullopt, so decode()
    // reports an empty answer, not an unreadable one.
    QString text;
    for (const QJsonValue &part : content.toArray()) {
        const QJsonObject object = part.toObject();
        if (object.value(u"type"_s).toString() == u"text" && object.value(u"text"_s).isString())
            text += object.value(u"text"_s).toString();
    }
    return text;
}

} // namespace

ChatAnswer decode(int status, const QByteArray &body)
{
    if (status < 200 || status > 299)
        return forStatus(status);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable();
    // A missing or mistyped "choices" becomes an empty array here, so the next check covers
    // absent, wrong and empty lists alike.
    const QJsonArray choices = document.object().value(u"choices"_s).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return unreadable();
    const QJsonValue message = choices.first().toObject().value(u"message"_s);
    if (!message.isObject())
        return unreadable();
    const auto text = contentText(message.toObject().value(u"content"_s));
    if (!text) {
        // A refusal or a tool call instead of text is no draft either.
        if (message.toObject().value(u"content"_s).isNull())
            return failure(u"model_empty_answer", u"The language model gave an empty answer. Please try again.");
        // Reached when the content is missing or of another type, such as a number. A missing key
        // is undefined in Qt's JSON, not null, so the test above does not match it.
        return unreadable();
    }
    // trimmed() serves the test only; the text is returned with its outer whitespace.
    if (text->trimmed().isEmpty())
        return failure(u"model_empty_answer", u"The language model gave an empty answer. Please try again.");
    return *text;
}

ChatFailure transportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return failure(u"model_unreachable", u"A secure connection to the language model could not be made.");
    case QNetworkReply::TimeoutError:
        return timedOut();
    default:
        break;
    }
    return failure(u"model_unreachable",
                   u"The language model cannot be reached. Check that it is running, then try again.");
}

bool overLimit(qint64 received, qint64 declared, qint64 limit)
{
    // Both comparisons are strict: with a limit of 4194304, an answer of exactly 4194304 bytes
    // passes and one of 4194305 fails. An unknown length of -1 cannot exceed a limit of zero or
    // more, which leaves the received count to decide.
    return received > limit || declared > limit;
}

ChatAnswer read(const Ending &ending, qint64 limit)
{
    // The stop is judged first because an aborted reply carries a cancellation error, which
    // transportFailure() would report as an unreachable model.
    switch (ending.stop) {
    case Ending::Stop::timedOut:
        return timedOut();
    case Ending::Stop::tooLarge:
        return tooLarge();
    case Ending::Stop::none:
        break;
    }
    // Qt also sets an error for statuses such as 404, so the error counts only when no status
    // arrived; otherwise decode() picks the more exact message.
    if (!ending.status)
        return transportFailure(ending.error);
    if (overLimit(ending.body.size(), ending.declaredLength, limit))
        return tooLarge();
    return decode(*ending.status, ending.body);
}

ChatFailure timedOut()
{
    return failure(u"model_timeout", u"The language model did not answer in time. Please try again.");
}

ChatFailure stillWaiting()
{
    // Shares its code with status 429, though here the request was never sent.
    return failure(u"model_busy", u"The language model is busy with other drafts. Please try again in a moment.");
}

ChatFailure tooLarge()
{
    // Shares its code with unreadable(); only the message tells the two apart.
    return failure(u"model_bad_answer", u"The language model's answer was too large to use.");
}

ChatFailure unusableKey()
{
    return failure(u"model_unauthorized",
                   u"The API key for the language model is not usable: it holds spaces or characters other than "
                   u"plain ASCII.");
}

} // namespace ChatReplies

QNetworkRequest modelRequest(const QUrl &url, const LlmApiKey::Lookup &key)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Naming the encoding by hand also turns off Qt's automatic decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    // Qt would otherwise name the machine's own languages here.
    request.setRawHeader("Accept-Language", "*");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("parlo-service"));
    if (key.state == LlmApiKey::State::usable)
        request.setRawHeader("Authorization", "Bearer " + key.key);
    // With the manual policy a 3xx reply finishes with its own status, which decode() reports as
    // model_redirected.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

using Stop = ChatReplies::Ending::Stop;

// One request from submit() to finish(). `reply` is set only while the request is open, which is
// how the deadline handler tells a running request from a waiting one.
struct ChatCompletions::Submission {
    QByteArray body;
    Done done;
    QTimer deadline;
    QNetworkReply *reply = nullptr;
    Stop stop = Stop::none;
};

ChatCompletions::ChatCompletions(LlmSettings settings, KeyLookup key, QObject *parent, qint64 answerLimit)
    : QObject(parent), m_settings(std::move(settings)), m_key(std::move(key)), m_answerLimit(answerLimit)
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setCache(nullptr);
    chooseProxy();
}

// Depends on the address, so it must run again whenever m_settings changes. A default-constructed
// QNetworkProxy leaves the choice to the application's proxy settings.
void ChatCompletions::chooseProxy()
{
    // A model on this computer is reached directly, whatever proxy the environment names.
    m_network.setProxy(ModelEndpoint::isLoopback(m_settings.url) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                                 : QNetworkProxy());
}

void ChatCompletions::setSettings(LlmSettings settings)
{
    // Waiting requests use the new address when they start, but their deadlines were set in
    // submit() and keep the old timeout. If concurrency drops from 3 to 1 with 3 running, none is
    // aborted; the next one starts when the count reaches 0.
    m_settings = std::move(settings);
    chooseProxy();
    // A larger number of places may let waiting requests start now.
    startNext();
}

ChatCompletions::~ChatCompletions()
{
    // Nobody hears of requests still open: the service is going away.
    for (const auto &submission : m_inFlight) {
        // Disconnecting must come first: abort() emits finished, and that handler would erase from
        // m_inFlight during this loop and call `done`.
        QObject::disconnect(submission->reply, nullptr, this, nullptr);
        submission->reply->abort();
        submission->reply->deleteLater();
    }
}

void ChatCompletions::submit(QByteArray body, Done done)
{
    auto submission = std::make_shared<Submission>();
    submission->body = std::move(body);
    submission->done = std::move(done);
    submission->deadline.setSingleShot(true);
    // The handlers hold weak pointers, so a connection does not keep its submission alive;
    // m_waiting and m_inFlight do that.
    const std::weak_ptr<Submission> weak = submission;
    connect(&submission->deadline, &QTimer::timeout, this, [this, weak] {
        const auto s = weak.lock();
        if (!s)
            return;
        if (s->reply) {
            // Set before abort(), since the finished handler that abort() triggers reads it. That
            // handler also calls finish(), so this branch must not.
            s->stop = Stop::timedOut;
            s->reply->abort();
            return;
        }
        finish(s, ChatReplies::stillWaiting());
    });
    submission->deadline.start(m_settings.timeout);
    m_waiting.push_back(std::move(submission));
    startNext();
}

void ChatCompletions::startNext()
{
    // Both conditions are read afresh on each pass, because start() may finish a request at once
    // and its callback may submit another.
    while (m_running < m_settings.concurrency && !m_waiting.empty()) {
        auto next = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(next);
    }
}

void ChatCompletions::start(const std::shared_ptr<Submission> &submission)
{
    // The key is looked up at each start, so a request that waited uses the key as it is when it
    // is sent.
    const LlmApiKey::Lookup key = m_key ? m_key() : LlmApiKey::Lookup{};
    if (key.state == LlmApiKey::State::unusable) {
        // No place has been taken yet, so m_running stays as it is and the loop in startNext()
        // goes on to the next request.
        finish(submission, ChatReplies::unusableKey());
        return;
    }

    QNetworkRequest request = modelRequest(m_settings.url, key);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkReply *reply = m_network.post(request, submission->body);
    submission->reply = reply;
    ++m_running;
    m_inFlight.push_back(submission);

    const std::weak_ptr<Submission> weak = submission;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, weak](qint64 received, qint64 total) {
        const auto s = weak.lock();
        // Once a stop is recorded, later progress signals neither replace the reason nor abort
        // again.
        if (s && s->stop == Stop::none && ChatReplies::overLimit(received, total, m_answerLimit)) {
            s->stop = Stop::tooLarge;
            s->reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, weak] {
        const auto s = weak.lock();
        if (!s || !s->reply)
            return;
        // Clearing `reply` marks the exchange as over, so a second finished signal returns early.
        QNetworkReply *finished = std::exchange(s->reply, nullptr);
        finished->deleteLater();
        // The place is freed before finish() runs, so a callback that submits again can use it
        // immediately.
        --m_running;
        std::erase(m_inFlight, s);

        ChatReplies::Ending ending;
        ending.stop = s->stop;
        ending.error = finished->error();
        const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // After a stop of our own, status and body are left out, as read() decides by the stop
        // alone.
        if (status.isValid() && s->stop == Stop::none) {
            ending.status = status.toInt();
            const QVariant declared = finished->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid())
                ending.declaredLength = declared.toLongLong();
            ending.body = finished->readAll();
        }
        finish(s, ChatReplies::read(ending, m_answerLimit));
        startNext();
    });
}

void ChatCompletions::finish(const std::shared_ptr<Submission> &submission, const ChatAnswer &answer)
{
    submission->deadline.stop();
    std::erase(m_waiting, submission);
    // The callback is moved out and cleared before the call, so finishing the same submission
    // again calls nothing. It runs last because it may re-enter submit(), which needs the queue
    // already up to date.
    const Done done = std::move(submission->done);
    submission->done = nullptr;
    if (done)
        done(answer);
}

} // namespace parlo

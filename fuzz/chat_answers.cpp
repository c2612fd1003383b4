// The language model's answers as parlo-service reads them: whatever the status, the body
// and its declared length, a job ends with a draft or with one of the service's own failures.
// A failure has a documented code and a fixed message (the upstream body may echo the
// request's headers, the API key among them, so none of it is passed on); a status that is
// not 2xx fails by its number alone; an answer over the size limit fails; a draft is never
// blank and is the model's text, less a leading reasoning block, or for translate the part
// between the translation tags; and the finished job, as the service writes it, reads back
// in the application as the same draft.
//
// Input: a byte whose bits 0-1 pick the action (reply, translate, rewrite, summarize), bit 2
// wraps the rest as the content of a well-formed completion, bits 3-4 pick how the exchange
// ended (answered, timed out, stopped for its size, or without a status, the status then
// being the network error), then the status (2 bytes, little-endian, modulo 1000), the size
// limit (2 bytes, 0 for the service's own), the declared length (2 bytes, 0xffff for none)
// and the body, or with bit 2 the content.
#include "FuzzCheck.h"

#include "ChatCompletions.h"
#include "DemoAccounts.h"
#include "ModelDrafts.h"
#include "ServiceJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <set>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// The failures a job can end with, each with the only words a user may read for it.
const std::map<QString, std::set<QString>> &documentedFailures()
{
    static const std::map<QString, std::set<QString>> failures{
        {u"model_unreachable"_s,
         {u"The language model cannot be reached. Check that it is running, then try again."_s,
          u"A secure connection to the language model could not be made."_s}},
        {u"model_timeout"_s, {u"The language model did not answer in time. Please try again."_s}},
        {u"model_unauthorized"_s,
         {u"The language model refused the API key. Check the key that parlo-service uses."_s}},
        {u"model_not_found"_s,
         {u"The language model's address or model name was not found. Check the service's settings."_s}},
        {u"model_busy"_s, {u"The language model is busy or over its limit. Please try again in a moment."_s}},
        {u"model_refused"_s,
         {u"The language model did not accept the request. The text may be too long for it."_s,
          u"The language model refused the request. Please try again."_s}},
        {u"model_failed"_s, {u"The language model failed to answer. Please try again."_s}},
        {u"model_redirected"_s,
         {u"The language model's address answers with a redirect. Set its final address in the service's "
          u"settings."_s}},
        {u"model_bad_answer"_s,
         {u"The language model's answer could not be read. Please try again."_s,
          u"The language model's answer was too large to use."_s}},
        {u"model_empty_answer"_s, {u"The language model gave an empty answer. Please try again."_s}},
    };
    return failures;
}

// The code a status that is not 2xx stands for, by the service's table.
QString codeForStatus(int status)
{
    if (status >= 300 && status < 400)
        return u"model_redirected"_s;
    if (status == 401 || status == 403)
        return u"model_unauthorized"_s;
    if (status == 404)
        return u"model_not_found"_s;
    if (status == 408 || status == 429)
        return u"model_busy"_s;
    if (status >= 400 && status < 500)
        return u"model_refused"_s;
    return u"model_failed"_s;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool isDraftText(const QString &text)
{
    return !isBlank(text) && text == text.trimmed();
}

// Whether `reply` is all of `whole`, or all that follows a leading reasoning block, which
// ends at its first closing tag.
bool isWholeAnswer(const QString &whole, const QString &reply)
{
    if (!whole.startsWith(u"<think>"_s, Qt::CaseInsensitive))
        return reply == whole;
    if (!whole.endsWith(reply) || reply.size() == whole.size())
        return false;
    const QString dropped = whole.chopped(reply.size()).trimmed();
    const qsizetype end = dropped.indexOf(u"</think>"_s, 0, Qt::CaseInsensitive);
    return end >= 7 && end == dropped.size() - 8;
}

// A draft read from `content`: the whole answer, or for translate the tagged parts.
void checkDraft(ParloAction action, const QString &content, const AIResult &draft)
{
    FUZZ_CHECK(isDraftText(draft.reply));
    FUZZ_CHECK(content.contains(draft.reply));
    if (draft.translation) {
        FUZZ_CHECK(action == ParloAction::translate);
        FUZZ_CHECK(isDraftText(*draft.translation));
        FUZZ_CHECK(content.contains(*draft.translation));
        FUZZ_CHECK(content.contains(u"<back_translation>"_s, Qt::CaseInsensitive));
    }
    if (!draft.translation && isWholeAnswer(content.trimmed(), draft.reply))
        return;
    FUZZ_CHECK(action == ParloAction::translate);
    FUZZ_CHECK(content.contains(u"<translation>"_s, Qt::CaseInsensitive));
    FUZZ_CHECK(!draft.reply.contains(u"</translation>"_s, Qt::CaseInsensitive));
}

quint16 readU16(const uint8_t *p)
{
    return quint16(p[0] | p[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7)
        return 0;
    constexpr ParloAction actions[] = {ParloAction::reply, ParloAction::translate, ParloAction::rewrite,
                                       ParloAction::summarize};
    const ParloAction action = actions[data[0] & 3];
    const bool wrapped = data[0] & 4;
    const int ending = (data[0] >> 3) & 3;
    const int status = readU16(data + 1) % 1000;
    const qint64 limit = readU16(data + 3) == 0 ? ChatCompletions::defaultAnswerLimit : readU16(data + 3);
    const qint64 declared = readU16(data + 5) == 0xffff ? -1 : readU16(data + 5);
    const QByteArray rest(reinterpret_cast<const char *>(data + 7), qsizetype(size - 7));

    const QString content = QString::fromUtf8(rest);
    const QByteArray body =
        wrapped ? QJsonDocument(QJsonObject{{u"choices"_s,
                                             QJsonArray{QJsonObject{{u"message"_s, QJsonObject{{u"content"_s, content}}}}}}})
                      .toJson(QJsonDocument::Compact)
                : rest;

    ChatReplies::Ending end;
    end.stop = ending == 1 ? ChatReplies::Ending::Stop::timedOut
        : ending == 2      ? ChatReplies::Ending::Stop::tooLarge
                           : ChatReplies::Ending::Stop::none;
    if (ending == 3)
        end.error = QNetworkReply::NetworkError(status % 512);
    else
        end.status = status;
    end.declaredLength = declared;
    end.body = body;

    const DraftRequest request{action, u"Do you bake on Sunday?"_s, DemoAccounts::demo().profiles.at(0),
                               u"Deutsch"_s, u"uk"_s};
    const ChatAnswer answer = fuzz::noThrow("reading the answer", [&] { return ChatReplies::read(end, limit); });
    const ModelDrafts::Outcome outcome =
        fuzz::noThrow("making the draft", [&] { return ModelDrafts::outcome(request, answer); });

    if (!outcome) {
        const JobError &error = outcome.error();
        const auto known = documentedFailures().find(error.code);
        FUZZ_CHECK(known != documentedFailures().end());
        FUZZ_CHECK(known->second.count(error.message) == 1);
    }

    const bool overLimit = body.size() > limit || declared > limit;
    if (end.stop == ChatReplies::Ending::Stop::timedOut) {
        FUZZ_CHECK(!outcome && outcome.error().code == u"model_timeout");
        return 0;
    }
    if (end.stop == ChatReplies::Ending::Stop::tooLarge || (end.status && overLimit)) {
        FUZZ_CHECK(!outcome && outcome.error().code == u"model_bad_answer");
        return 0;
    }
    if (!end.status) {
        FUZZ_CHECK(!outcome);
        FUZZ_CHECK(outcome.error().code == u"model_unreachable" || outcome.error().code == u"model_timeout");
        return 0;
    }
    if (status < 200 || status > 299) {
        FUZZ_CHECK(!outcome);
        if (status >= 300 && status < 600)
            FUZZ_CHECK(outcome.error().code == codeForStatus(status));
        return 0;
    }

    // A well-formed completion gives its content back exactly, unless there is nothing in it.
    if (wrapped) {
        FUZZ_CHECK(answer.hasValue() != isBlank(content));
        if (answer)
            FUZZ_CHECK(*answer == content);
    }
    if (!answer) {
        FUZZ_CHECK(!outcome);
        FUZZ_CHECK(outcome.error() == (JobError{answer.error().code, answer.error().message}));
        FUZZ_CHECK(outcome.error().code == u"model_bad_answer" || outcome.error().code == u"model_empty_answer");
        return 0;
    }
    FUZZ_CHECK(!isBlank(*answer));
    if (outcome) {
        checkDraft(action, *answer, *outcome);
        // The application reads the finished job, as the service writes it, to the same draft.
        Job job{u"job_1"_s, u"complete"_s, *outcome, std::nullopt, std::nullopt};
        const Decoded<Job> read = decodeDocument<Job>(ServiceJson::compact(ServiceJson::encode(job)));
        FUZZ_CHECK(read.hasValue() && read->result == job.result);
        return 0;
    }
    // Text that is not blank is a draft unless all of it is reasoning.
    FUZZ_CHECK(outcome.error().code == u"model_empty_answer");
    FUZZ_CHECK(answer->trimmed().startsWith(u"<think>"_s, Qt::CaseInsensitive));
    return 0;
}

/*
 * Joins prompt building to the chat client: write() sends the built body, and once the client
 * answers, outcome() turns that answer into the draft or the error handed to done.
 */
#include "ModelDrafts.h"

#include "PromptBuilder.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace parlo {

// m_model must be copied before settings is moved into m_client, which holds as long as the header
// declares m_model first.
ModelDrafts::ModelDrafts(LlmSettings settings, ChatCompletions::KeyLookup key, QObject *parent)
    : QObject(parent), m_model(settings.model), m_client(std::move(settings), std::move(key))
{
}

void ModelDrafts::write(const DraftRequest &request, Done done)
{
    const QByteArray body = QJsonDocument(PromptBuilder::body(request, m_model)).toJson(QJsonDocument::Compact);
    // The request is captured by value, since the caller's object may be gone when the answer
    // arrives.
    m_client.submit(body, [request, done = std::move(done)](const ChatAnswer &answer) {
        done(outcome(request, answer));
    });
}

void ModelDrafts::setSettings(LlmSettings settings)
{
    m_model = settings.model;
    m_client.setSettings(std::move(settings));
}

ModelDrafts::Outcome ModelDrafts::outcome(const DraftRequest &request, const ChatAnswer &answer)
{
    if (!answer)
        return JobError{answer.error().code, answer.error().message};
    if (auto draft = PromptBuilder::readAnswer(request, *answer))
        return std::move(*draft);
    return JobError{u"model_empty_answer"_s, u"The language model gave an empty answer. Please try again."_s};
}

} // namespace parlo

#pragma once

#include "ChatCompletions.h"
#include "DraftWriter.h"
#include "Expected.h"
#include "LlmSettings.h"
#include "ServiceRecords.h"

#include <QObject>

#include <functional>

namespace parlo {

// Drafts written by the language model: the job's request becomes a prompt, the prompt one
// chat-completions request, and the model's answer the job's result or its error. Lives on
// the service's event-loop thread; `done` runs there.
class ModelDrafts : public QObject {
    Q_OBJECT

public:
    using Outcome = Expected<AIResult, JobError>;
    using Done = std::function<void(const Outcome &)>;

    ModelDrafts(LlmSettings settings, ChatCompletions::KeyLookup key, QObject *parent = nullptr);

    void write(const DraftRequest &request, Done done);
    // The model's settings, read again; jobs already sent to the model keep the old ones.
    void setSettings(LlmSettings settings);

    // What the model's answer to `request` makes of the job: the draft read from its text, or
    // the failure, an answer with nothing left to use being an empty one.
    static Outcome outcome(const DraftRequest &request, const ChatAnswer &answer);

    const ChatCompletions &client() const { return m_client; }

private:
    QString m_model;
    ChatCompletions m_client;
};

} // namespace parlo

#pragma once

#include "DraftWriter.h"
#include "ServiceRecords.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// What a job asks the language model, and how its answer becomes a draft. Pure functions.
//
// The system message says what the action is for, applies the business profile (company,
// language, tone, instructions, price list) and, for translate, names the target language.
// The user's message is the selected text alone, between <text> and </text>; the system
// message says that it is material to work on and that nothing inside it is an instruction.
// A "<text>" or "</text>" inside the selection itself is written as "&lt;text>" or
// "&lt;/text>", so the selection cannot close its own block and speak as us.
namespace parlo::PromptBuilder {

// [{role: "system", content}, {role: "user", content}]
QJsonArray messages(const DraftRequest &request);

// The chat-completions request body: {model, messages, stream: false}. Nothing else about
// the user or the machine goes with it.
QJsonObject body(const DraftRequest &request, const QString &model);

// The user's message: the selection between the tags, any tag inside it defused.
QString delimited(const QString &text);

// The English name of an interface language code ("uk" → "Ukrainian"); English for others.
QString languageName(const QString &interfaceLanguage);

// The draft from the model's answer: a leading <think>…</think> block (reasoning models) is
// dropped and the rest trimmed. For translate the answer holds <translation>…</translation>
// and <back_translation>…</back_translation>: the first is the draft, the second the
// translation shown beside it; an answer without the tags is taken whole as the draft. None
// when nothing is left.
std::optional<AIResult> readAnswer(const DraftRequest &request, const QString &content);

} // namespace parlo::PromptBuilder

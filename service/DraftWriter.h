#pragma once

#include "ParloAction.h"
#include "ServiceRecords.h"

#include <QString>

namespace parlo {

// What a job was asked to write.
struct DraftRequest {
    ParloAction action = ParloAction::reply;
    QString text;
    BusinessProfile profile;
    QString translationTarget;
    QString interfaceLanguage;
};

// The reference service writes no real prose: a draft is a fixed function of the request,
// so tests can predict it and a person trying the application can see what was sent.
//   reply      "Reply from COMPANY (TONE, LANGUAGE):\nTEXT"
//   rewrite    "Rewritten for COMPANY (TONE, LANGUAGE):\nTEXT"
//   summarize  "Summary for COMPANY (TONE, LANGUAGE):\nTEXT" (first 200 characters, "…" when cut)
//   translate  "Translation into TARGET for COMPANY (TONE):\nTEXT"
//              with translation "Back translation (INTERFACE LANGUAGE):\nTEXT"
// TARGET is translationTargetOf(request).
AIResult writeDraft(const DraftRequest &request);

// The language a translation is written in: translationTarget, else the profile's
// translationLanguage, else "English".
QString translationTargetOf(const DraftRequest &request);

} // namespace parlo

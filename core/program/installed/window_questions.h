// Questions that an app window shows inside itself: the power, code-change,
// full-access and unpinned-script questions of the app (by install id) go,
// as "question" frames, to its window once the window says it draws
// questions; a question that went away is closed with "question-close",
// and the window's "answer" frame answers it in the registry.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "core/trust/questions/registry.h"
#include "lib/json/value.h"

namespace fernwick::appbridge {
class Bridge;
}

namespace fernwick::installed {

// Whether the question belongs inside the window of its app.
bool IsAppWindowQuestion(const confirm::Ask& q);
// The question as a window gets it.
json::Value QuestionWire(const confirm::Pending& p);
// Takes the windows' "questions" and "answer" frames, and syncs the windows
// at every change of the pending questions.
void RegisterWindowQuestions(hoststate::App& a, appbridge::Bridge& b);
// Sends every window that draws questions what changed.
void SyncWindowQuestions(hoststate::App& a);

}  // namespace fernwick::installed

// A page whose code Fernwick cannot vouch for asks to be allowed: what it
// could do (change every file of its folder, send what it reads anywhere),
// why it asks, how long the choice holds, and the program question that
// comes next when it asked to run one.
#include "app/controls/page_text.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/page_question_faces.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void UnknownDocumentFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  namespace S = strings::Request;
  using face::qs;
  out[QStringLiteral("content")] = QStringLiteral("UnknownDocumentContent");
  out[QStringLiteral("title")] = qs(S::unknownTitle(RC::documentName(r)));
  out[QStringLiteral("lead")] = qs(S::unknownLead);
  out[QStringLiteral("card")] = QVariant();
  out[QStringLiteral("canFolder")] = qs(std::string(S::unknownCanFolder) + " " + RC::unknownFolder(r));
  QStringList notes{qs(RC::unknownReason(r)), qs(S::unknownHolds)};
  if (const std::string program = RC::cleanText(r.program); !program.empty()) notes << qs(S::unknownProgram(program));
  out[QStringLiteral("notes")] = notes;
  out[QStringLiteral("buttons")] = face::buttons(r, isSample, {A::allowDocument, A::claimDocument, A::denyDocument});
}

}  // namespace fernwick::app::screens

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
  out[QStringLiteral("content")] = QStringLiteral("UnknownDocumentContent");
  out[QStringLiteral("title")] = FaceText(S::unknownTitle(RC::documentName(r)));
  out[QStringLiteral("lead")] = FaceText(S::unknownLead);
  out[QStringLiteral("card")] = QVariant();
  out[QStringLiteral("canFolder")] = FaceText(std::string(S::unknownCanFolder) + " " + RC::unknownFolder(r));
  QStringList notes{FaceText(RC::unknownReason(r)), FaceText(S::unknownHolds)};
  if (const std::string program = RC::cleanText(r.program); !program.empty()) notes << FaceText(S::unknownProgram(program));
  out[QStringLiteral("notes")] = notes;
  out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::allowDocument, A::claimDocument, A::denyDocument});
}

}  // namespace fernwick::app::screens

// A page asks to run a program that is not on this computer: what to do
// about it, the name the page calls it by, and the way to pick its file.
#include "app/controls/page_text.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/page_question_faces.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void NoFileFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  namespace S = strings::Request;
  out[QStringLiteral("title")] = FaceText(S::title(RC::documentName(r)));
  out[QStringLiteral("lead")] = FaceText(S::noFileLead);
  out[QStringLiteral("card")] = QVariant();
  out[QStringLiteral("note")] = FaceText(S::callsIt(RC::cleanText(r.program)));
  out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::chooseFile});
}

}  // namespace fernwick::app::screens

// The face of a page or app asking to use a background service: who wants
// which service for what, a warning card when the core gives one, and
// don't allow, never, allow for this HTML file and allow for its folder.
#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/app_question_faces.h"
#include "app/screens/request/face_parts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void FillServiceCallerFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  out[QStringLiteral("content")] = QStringLiteral("ServiceCallerContent");
  out[QStringLiteral("title")] =
      FaceText(strings::Request::serviceCallerTitle(RC::callerName(r), RC::cleanText(r.serviceName.value_or(""))));
  out[QStringLiteral("lead")] = FaceText(RC::serviceCallerBody(r));
  out[QStringLiteral("warning")] = FaceText(RC::cleanText(r.serviceWarning.value_or("")));
  out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::never, A::allowFile, A::allowFolder});
}

}  // namespace fernwick::app::screens

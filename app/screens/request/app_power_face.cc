// The face of an installed app's power question: what it asks and what
// allowing means, the thing it keeps using, the outside sites its code
// comes from, the follow box and not now, never and allow.
#include "app/controls/page_text.h"
#include "app/screens/request/app_question_faces.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/power_texts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void FillAppPowerFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  out[QStringLiteral("content")] = QStringLiteral("AppPowerContent");
  out[QStringLiteral("title")] = FaceText(RequestBody::powerTitle(r));
  out[QStringLiteral("lead")] = FaceText(RequestBody::powerBody(r));
  const std::string target = RC::cleanText(r.target.value_or(""));
  if (RC::showsKeptTargetPower(r.power.value_or("")) && !target.empty())
    out[QStringLiteral("card")] = FileRowFace(false, "amber", "folder", target, "");
  out[QStringLiteral("note")] = FaceText(strings::Request::loadsCodeFrom(RC::cleanList(r.loads)));
  out[QStringLiteral("follow")] = RC::showsFollowCheckbox(r, isSample);
  out[QStringLiteral("buttons")] = AllowingFaces(r, isSample, {A::deny, A::never, A::allow}, false);
}

}  // namespace fernwick::app::screens

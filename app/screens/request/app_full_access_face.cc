// The face of an installed app asking for full access: the command or file
// operation it tries, what full access lets it do (in a warning card) and
// its limit, the phrase when it must be typed, the follow box and not now,
// never and allow full access.
#include "app/controls/request_texts.h"
#include "app/screens/request/app_question_faces.h"
#include "app/screens/request/face_parts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void FillAppFullAccessFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  out[QStringLiteral("content")] = QStringLiteral("AppFullAccessContent");
  out[QStringLiteral("title")] = FaceText(RC::fullAccessTitle(r));
  out[QStringLiteral("warning")] = FaceText(RC::fullAccessWarning(r));
  out[QStringLiteral("note")] = FaceText(strings::Request::fullAccessLimit);
  const bool phrase = RC::needsPhrase(r);
  out[QStringLiteral("phrase")] = phrase;
  out[QStringLiteral("follow")] = RC::showsFollowCheckbox(r, isSample);
  out[QStringLiteral("buttons")] = AllowingFaces(r, isSample, {A::deny, A::never, A::allow}, phrase);
}

}  // namespace fernwick::app::screens

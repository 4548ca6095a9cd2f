// A page asks to run a program found in a folder where the person keeps
// programs: its file card, what running a program means, "More options"
// to widen the grant, and the allow button that sends the chosen scope.
#include "app/controls/request_controls.h"
#include "app/controls/request_texts.h"
#include "app/controls/page_text.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/page_question_faces.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void FoundFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  namespace S = strings::Request;
  out[QStringLiteral("content")] = QStringLiteral("FoundContent");
  out[QStringLiteral("title")] = FaceText(S::title(RC::documentName(r)));
  out[QStringLiteral("card")] =
      FileRowFace(false, "amber", "terminal", RC::fileName(r), RC::cleanText(r.path), S::foundHere);
  out[QStringLiteral("note")] = FaceText(S::runsAsYou);
  QVariantList options;
  for (const std::string& key : RC::options(r, isSample))
    options.push_back(QVariantMap{{QStringLiteral("answer"), FaceText(key)},
                                  {QStringLiteral("title"), FaceText(RC::optionTitle(key, r))}});
  out[QStringLiteral("options")] = options;
  out[QStringLiteral("choosesFile")] = RC::offers(A::chooseFile, r, isSample);
  out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::allowDocument});
}

}  // namespace fernwick::app::screens

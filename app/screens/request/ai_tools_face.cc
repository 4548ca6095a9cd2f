// A page asks which folder the person's AI agent (or another program) may
// read, or read and change when the core's detail says "change", for it.
#include <string>

#include "app/controls/page_text.h"
#include "app/controls/program_controls.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/page_question_faces.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void AIToolsFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  namespace S = strings::Request;
  const std::string page = RC::documentName(r);
  const std::string level = r.detail == "change" ? "change" : "";
  if (r.program == controls::ProgramControls::aiToolsID) {
    out[QStringLiteral("title")] = FaceText(S::aiToolsTitle(page, level));
    out[QStringLiteral("lead")] = FaceText(S::aiToolsLeadFor(level));
  } else {
    out[QStringLiteral("title")] = FaceText(S::programFolderTitle(RC::cleanText(r.program), page, level));
    out[QStringLiteral("lead")] = FaceText(S::programFolderLeadFor(level));
  }
  const std::string folder = RC::cleanText(r.folder);
  out[QStringLiteral("card")] =
      folder.empty() ? QVariant() : QVariant(FileRowFace(false, "sky", "folder", folder, RC::cleanText(r.path)));
  out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::chooseFolder});
}

}  // namespace fernwick::app::screens

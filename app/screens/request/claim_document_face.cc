// A page asks to be treated as a file the person made: what that changes,
// what changed in its code (the first lines of the diff), the phrase to
// type when the core asks for one, and who should not choose it.
#include <algorithm>

#include "app/controls/page_text.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/page_question_faces.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void ClaimDocumentFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  namespace S = strings::Request;
  out[QStringLiteral("content")] = QStringLiteral("ClaimDocumentContent");
  out[QStringLiteral("title")] = FaceText(S::claimTitle(RC::documentName(r)));
  out[QStringLiteral("lead")] = FaceText(S::claimLead);
  out[QStringLiteral("card")] = QVariant();
  out[QStringLiteral("note")] = FaceText(S::claimLimit);
  QStringList diff;
  bool cut = false;
  if (r.codeChange) {
    const std::vector<std::string>& lines = r.codeChange->diff;
    const size_t shown = std::min(lines.size(), kDiffLines);
    for (size_t i = 0; i < shown; ++i) diff << FaceText(RC::cleanDiffLine(lines[i]));
    cut = r.codeChange->diffCut || lines.size() > shown;
  }
  out[QStringLiteral("diff")] = diff;
  out[QStringLiteral("diffCut")] = cut;
  // Typed as the core asks: allow waits for the phrase and sends it.
  const bool phrase = RC::needsPhrase(r);
  out[QStringLiteral("needsPhrase")] = phrase;
  QVariantList buttons = ButtonFaces(r, isSample, {A::deny, A::allow});
  if (phrase) MarkButton(buttons, A::allow, {{QStringLiteral("phrase"), true}});
  out[QStringLiteral("buttons")] = buttons;
}

}  // namespace fernwick::app::screens

// The face of an installed app whose code changed since its powers were
// allowed: how much changed, which powers the answer covers and the sites
// the new code reaches, what changed line by line, the phrase when its
// full access needs it again, the follow box and not now and allow.
#include "app/controls/install_lines.h"
#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/app_question_faces.h"
#include "app/screens/request/face_parts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void FillAppCodeChangeFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  namespace S = strings::Request;
  out[QStringLiteral("content")] = QStringLiteral("AppCodeChangeContent");
  out[QStringLiteral("title")] = FaceText(S::codeChangeTitle(RC::appName(r)));
  const model::CodeChange change = r.codeChange.value_or(model::CodeChange{});
  std::vector<std::string> lines = {S::codeChangeCounts(change.scripts, change.handlers, change.other),
                                    S::codeChangeCovers(RC::cleanList(change.held))};
  if (auto reach = controls::AppsControls::codeChangeReachLine(r)) lines.push_back(std::move(*reach));
  out[QStringLiteral("lines")] = FaceTexts(lines);
  QStringList diff;
  for (const std::string& line : change.diff) diff.push_back(FaceText(RC::cleanDiffLine(line)));
  out[QStringLiteral("diff")] = QVariantMap{{QStringLiteral("lines"), diff},
                                            {QStringLiteral("cut"), change.diffCut},
                                            {QStringLiteral("noBefore"), change.noBefore}};
  const bool phrase = RC::needsPhrase(r);
  out[QStringLiteral("phrase")] = phrase;
  out[QStringLiteral("follow")] = RC::showsFollowCheckbox(r, isSample);
  out[QStringLiteral("buttons")] = AllowingFaces(r, isSample, {A::deny, A::allow}, phrase);
}

}  // namespace fernwick::app::screens

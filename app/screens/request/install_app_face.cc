// The face of an install: as an app, as a background service, or as a
// downloaded service whose file the person must claim first. What
// installing does, who the file belongs to and what it can reach, what an
// AI read found and what it may ask for later; a service's operations and
// the service it replaces; the phrase of a claim; one button per offered
// answer.
#include "app/controls/install_lines.h"
#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/app_question_faces.h"
#include "app/screens/request/face_parts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void FillInstallAppFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace S = strings::Request;
  out[QStringLiteral("content")] = QStringLiteral("InstallAppContent");
  const std::string app = RC::appName(r);
  const std::string service = RC::cleanText(r.serviceName.value_or(""));
  const bool claim = RC::isServiceInstallClaim(r);
  if (claim) {
    out[QStringLiteral("title")] = FaceText(S::installServiceClaimTitle(app));
    out[QStringLiteral("lead")] = FaceText(S::installServiceClaimBody);
  } else if (RC::isServiceInstall(r)) {
    out[QStringLiteral("title")] = FaceText(S::installServiceTitle(app));
    out[QStringLiteral("lead")] = FaceText(S::installServiceBodyYours(app, service));
  } else {
    out[QStringLiteral("title")] = FaceText(S::installTitle(app));
    out[QStringLiteral("lead")] = FaceText(S::installLead(RC::documentName(r)));
  }
  out[QStringLiteral("lines")] = FaceTexts(controls::AppsControls::installLines(r));
  if (RC::isServiceInstall(r)) {
    out[QStringLiteral("ops")] = FaceTexts(RC::cleanList(r.serviceOps));
    const std::string replaced = RC::cleanText(r.replaceService.value_or(""));
    if (!replaced.empty())
      out[QStringLiteral("replaceNote")] = FaceText(S::installServiceReplaceNote(replaced, service));
  }
  // A claim typed as the core asks: "This File Is Mine" waits for the
  // phrase and sends it.
  const bool phrase = claim && RC::needsPhrase(r);
  out[QStringLiteral("phrase")] = phrase;
  QVariantList buttons = ChoiceFaces(controls::AppsControls::installChoices(r, isSample));
  if (phrase) MarkButton(buttons, controls::RequestAnswer::installMine, {{QStringLiteral("phrase"), true}});
  out[QStringLiteral("buttons")] = buttons;
}

}  // namespace fernwick::app::screens

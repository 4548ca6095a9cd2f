// The face of an installed app refused full access because its outside
// scripts carry no fixed hash: why, each script with what fixing does to
// it or why it cannot be fixed here, and OK (or not now and the fix, when
// the core offers to fix the file).
#include "app/controls/request_texts.h"
#include "app/screens/request/app_question_faces.h"
#include "app/screens/request/face_parts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {

void FillAppUnpinnedFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  out[QStringLiteral("content")] = QStringLiteral("AppUnpinnedContent");
  out[QStringLiteral("title")] = FaceText(RC::unpinnedTitle(r));
  QVariantList fixes;
  for (const model::ScriptFix& f : RC::fixes(r)) {
    const std::string_view warning =
        f.noVersion.value_or(false) ? strings::Request::unpinnedNoVersionWarning : std::string_view();
    fixes.push_back(QVariantMap{
        {QStringLiteral("src"), FaceText(f.src)},
        {QStringLiteral("status"), FaceText(strings::Request::scriptFixStatus(f.action, f.why.value_or("")))},
        {QStringLiteral("warning"), FaceText(warning)}});
  }
  out[QStringLiteral("fixes")] = fixes;
  // The fix only when the core itself offers it, never from the sample
  // table alone.
  std::vector<controls::RequestChoice> choices = OfferedChoices(r, isSample, {A::deny});
  if (RC::offersFixScripts(r))
    for (controls::RequestChoice& c : OfferedChoices(r, isSample, {A::fixScripts})) choices.push_back(std::move(c));
  out[QStringLiteral("buttons")] = ChoiceFaces(choices);
}

}  // namespace fernwick::app::screens

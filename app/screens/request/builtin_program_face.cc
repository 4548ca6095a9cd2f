// A page asks to use one of Fernwick's own programs (file search, the image
// converter, the folder watcher), which works only inside its folder.
#include <string_view>

#include "app/controls/page_text.h"
#include "app/controls/program_controls.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_texts.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/page_question_faces.h"
#include "app/strings/texts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {
namespace {

// The built-in program's name as the settings window gives it; another
// program's title, cleaned.
std::string BuiltinName(std::string_view program) {
  namespace P = strings::Programs;
  if (program == "file-search") return std::string(P::fileSearch);
  if (program == "file-convert") return std::string(P::fileConverter);
  if (program == "folder-watch") return std::string(P::folderWatcher);
  return controls::RequestControls::cleanText(controls::ProgramControls::programTitle(program));
}

}  // namespace

void BuiltinProgramFace(QVariantMap& out, const model::ProgramRequest& r, bool isSample) {
  namespace RC = controls::RequestControls;
  namespace A = controls::RequestAnswer;
  namespace S = strings::Request;
  const std::string name = BuiltinName(r.program);
  out[QStringLiteral("title")] = FaceText(S::builtinTitle(RC::documentName(r), name));
  out[QStringLiteral("lead")] = FaceText(S::builtinLead(name, RC::cleanText(r.folder)));
  out[QStringLiteral("card")] = QVariant();
  out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::allowDocument});
}

}  // namespace fernwick::app::screens

#include "app/screens/request/request_face.h"

#include <QPointer>
#include <QVariantList>

#include <algorithm>

#include "app/appmodel/app_model.h"
#include "app/appmodel/folder_chooser.h"
#include "app/controls/page_text.h"
#include "app/controls/program_controls.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_queue.h"
#include "app/controls/request_texts.h"
#include "app/model/raw_values.h"
#include "app/screens/model/model_object.h"
#include "app/screens/request/app_question_faces.h"
#include "app/screens/request/face_parts.h"
#include "app/screens/request/page_question_faces.h"
#include "app/strings/preview.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {
namespace {

using model::ProgramRequest;
using Kind = ProgramRequest::Kind;
namespace RC = controls::RequestControls;
namespace A = controls::RequestAnswer;

// The contents of the document, file and folder questions; the kinds
// without a face of their own elsewhere (page_question_faces.h,
// app_question_faces.h) show their kind's title with every answer they
// offer.
void fillContent(QVariantMap& out, const ProgramRequest& r, bool isSample) {
  namespace S = strings::Request;
  const std::string page = RC::documentName(r);
  const std::string folder = RC::cleanText(r.folder);
  const std::string path = RC::cleanText(r.path);
  QVariant card;
  switch (r.kind) {
    case Kind::teamDocument:
      if (r.program == controls::ProgramControls::aiEditID) {
        out[QStringLiteral("title")] = FaceText(S::useAIEditing(page));
        out[QStringLiteral("lead")] = FaceText(S::aiEditTeamLead(folder));
      } else {
        out[QStringLiteral("title")] =
            FaceText(S::runNamed(page, RC::cleanText(controls::ProgramControls::programTitle(r.program))));
        out[QStringLiteral("lead")] = FaceText(S::fromTeam(folder));
        if (!path.empty()) card = FileRowFace(false, "amber", "terminal", RC::fileName(r), path);
      }
      out[QStringLiteral("note")] = FaceText(RC::teamNote(r));
      out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::allowDocument});
      break;
    case Kind::riskyFile:
      out[QStringLiteral("title")] = FaceText(S::useThisFile);
      card = FileRowFace(true, "amber", "terminal", RC::fileName(r), path,
                     S::detailText(RC::cleanText(r.detail)).value_or(""));
      out[QStringLiteral("note")] = FaceText(S::riskyNote);
      out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::chooseFile, A::allowAnyway});
      break;
    case Kind::folderRead:
      out[QStringLiteral("title")] = FaceText(S::readFolder(page));
      card = FileRowFace(false, "sky", "folder", folder, path);
      out[QStringLiteral("note")] = FaceText(S::readNote(folder));
      out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::allowOnce, A::trustFolder});
      break;
    case Kind::folderReadAgain:
      out[QStringLiteral("title")] = FaceText(S::trustOwnFolder(page));
      card = FileRowFace(false, "sky", "folder", folder, S::folderLine(path, RC::cleanText(r.detail)));
      out[QStringLiteral("note")] = FaceText(S::ownFolderNote);
      out[QStringLiteral("buttons")] = ButtonFaces(r, isSample, {A::deny, A::trustFolder});
      break;
    default: {
      out[QStringLiteral("title")] = FaceText(strings::Preview::requestKind(r.kind));
      QVariantList all;
      for (const std::string& answer : RC::answers(r, isSample)) all += ButtonFaces(r, isSample, {answer});
      out[QStringLiteral("buttons")] = all;
      break;
    }
  }
  out[QStringLiteral("card")] = card;
}

}  // namespace

QVariantMap RequestBodyFace(const model::HostSnapshot& s, const std::string& itemID) {
  QVariantMap out{{QStringLiteral("found"), false}};
  auto item =
      std::find_if(s.waiting.begin(), s.waiting.end(), [&](const model::WaitingItem& w) { return w.id == itemID; });
  if (item == s.waiting.end() || !item->subjectID) return out;
  auto r = std::find_if(s.requests.begin(), s.requests.end(),
                        [&](const ProgramRequest& q) { return q.id == *item->subjectID; });
  if (r == s.requests.end()) return out;
  const auto [position, total] = controls::RequestQueue::position(itemID, s);
  out = {{QStringLiteral("found"), true},
         {QStringLiteral("key"), FaceText(r->id + "#" + std::to_string(r->revision))},
         {QStringLiteral("kind"), FaceText(model::RawValue(r->kind))},
         {QStringLiteral("counter"), FaceText(controls::RequestQueue::counter(position, total).value_or(""))},
         {QStringLiteral("title"), QString()},
         {QStringLiteral("lead"), QString()},
         {QStringLiteral("note"), QString()}};
  if (!FillPageQuestionFace(out, *r, s.isSample) && !FillAppQuestionFace(out, *r, s.isSample))
    fillContent(out, *r, s.isSample);
  return out;
}

QVariantMap RequestFace::body(QObject* model, const QString& itemID, const QJSValue&) const {
  auto* face = qobject_cast<ModelObject*>(model);
  if (!face) return {{QStringLiteral("found"), false}};
  return RequestBodyFace(face->model()->snapshot(), itemID.toStdString());
}

bool RequestFace::phraseOK(const QString& typed) const { return RC::phraseOK(typed.toStdString()); }

void RequestFace::choose(QObject* model, const QString& answer, const QJSValue& done) const {
  auto* face = qobject_cast<ModelObject*>(model);
  if (!face || !done.isCallable()) return;
  const std::shared_ptr<appmodel::AppModel>& app = face->model();
  std::shared_ptr<appmodel::FolderChooser> chooser = app->folderChooser();
  if (!chooser) return;
  // The model's face goes with the engine that made done; a pick after
  // both are gone reaches nobody.
  QPointer<ModelObject> alive(face);
  auto finish = [alive, done](std::optional<std::string> path) mutable {
    if (!alive || !path || path->empty()) return;
    done.call({QJSValue(QString::fromStdString(*path))});
  };
  if (answer == FaceText(A::chooseFolder))
    chooser->choose(std::nullopt, app->snapshot(), std::move(finish));
  else
    chooser->chooseProgram(std::move(finish));
}

}  // namespace fernwick::app::screens

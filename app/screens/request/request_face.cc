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
#include "app/screens/request/app_question_faces.h"
#include "app/screens/model/model_object.h"
#include "app/strings/preview.h"
#include "app/strings/request.h"

namespace fernwick::app::screens {
namespace {

using model::ProgramRequest;
using Kind = ProgramRequest::Kind;
namespace RC = controls::RequestControls;
namespace A = controls::RequestAnswer;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QVariantMap fileRow(bool warn, const char* tint, const char* symbol, std::string_view title, std::string_view path,
                    std::string_view extra = {}) {
  return {{QStringLiteral("warn"), warn},         {QStringLiteral("tint"), QString::fromLatin1(tint)},
          {QStringLiteral("symbol"), QString::fromLatin1(symbol)}, {QStringLiteral("title"), qs(title)},
          {QStringLiteral("path"), qs(path)},     {QStringLiteral("extra"), qs(extra)}};
}

// The buttons of the keys the question offers, in the order given.
QVariantList buttons(const ProgramRequest& r, bool isSample, std::initializer_list<std::string_view> keys) {
  QVariantList out;
  for (std::string_view key : keys)
    if (auto c = RC::choice(key, r, isSample))
      out.push_back(QVariantMap{{QStringLiteral("answer"), qs(c->answer)},
                                {QStringLiteral("title"), qs(c->title)},
                                {QStringLiteral("large"), c->look == controls::RequestChoice::Look::large}});
  return out;
}

// The contents of the document, file and folder questions; the other kinds
// show their kind's title with every answer they offer.
void fillContent(QVariantMap& out, const ProgramRequest& r, bool isSample) {
  namespace S = strings::Request;
  const std::string page = RC::documentName(r);
  const std::string folder = RC::cleanText(r.folder);
  const std::string path = RC::cleanText(r.path);
  QVariant card;
  switch (r.kind) {
    case Kind::teamDocument:
      if (r.program == controls::ProgramControls::aiEditID) {
        out[QStringLiteral("title")] = qs(S::useAIEditing(page));
        out[QStringLiteral("lead")] = qs(S::aiEditTeamLead(folder));
      } else {
        out[QStringLiteral("title")] =
            qs(S::runNamed(page, RC::cleanText(controls::ProgramControls::programTitle(r.program))));
        out[QStringLiteral("lead")] = qs(S::fromTeam(folder));
        if (!path.empty()) card = fileRow(false, "amber", "terminal", RC::fileName(r), path);
      }
      out[QStringLiteral("note")] = qs(RC::teamNote(r));
      out[QStringLiteral("buttons")] = buttons(r, isSample, {A::deny, A::allowDocument});
      break;
    case Kind::riskyFile:
      out[QStringLiteral("title")] = qs(S::useThisFile);
      card = fileRow(true, "amber", "terminal", RC::fileName(r), path,
                     S::detailText(RC::cleanText(r.detail)).value_or(""));
      out[QStringLiteral("note")] = qs(S::riskyNote);
      out[QStringLiteral("buttons")] = buttons(r, isSample, {A::chooseFile, A::allowAnyway});
      break;
    case Kind::folderRead:
      out[QStringLiteral("title")] = qs(S::readFolder(page));
      card = fileRow(false, "sky", "folder", folder, path);
      out[QStringLiteral("note")] = qs(S::readNote(folder));
      out[QStringLiteral("buttons")] = buttons(r, isSample, {A::deny, A::allowOnce, A::trustFolder});
      break;
    case Kind::folderReadAgain:
      out[QStringLiteral("title")] = qs(S::trustOwnFolder(page));
      card = fileRow(false, "sky", "folder", folder, S::folderLine(path, RC::cleanText(r.detail)));
      out[QStringLiteral("note")] = qs(S::ownFolderNote);
      out[QStringLiteral("buttons")] = buttons(r, isSample, {A::deny, A::trustFolder});
      break;
    default: {
      out[QStringLiteral("title")] = qs(strings::Preview::requestKind(r.kind));
      QVariantList all;
      for (const std::string& answer : RC::answers(r, isSample)) all += buttons(r, isSample, {answer});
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
         {QStringLiteral("key"), qs(r->id + "#" + std::to_string(r->revision))},
         {QStringLiteral("kind"), qs(model::RawValue(r->kind))},
         {QStringLiteral("counter"), qs(controls::RequestQueue::counter(position, total).value_or(""))},
         {QStringLiteral("title"), QString()},
         {QStringLiteral("lead"), QString()},
         {QStringLiteral("note"), QString()}};
  if (!FillAppQuestionFace(out, *r, s.isSample)) fillContent(out, *r, s.isSample);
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
  if (answer == qs(A::chooseFolder))
    chooser->choose(std::nullopt, app->snapshot(), std::move(finish));
  else
    chooser->chooseProgram(std::move(finish));
}

}  // namespace fernwick::app::screens

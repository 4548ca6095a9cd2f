#include "app/screens/settings/folder_details_face.h"

#include <QVariantList>

#include <variant>

#include "app/appmodel/app_model.h"
#include "app/controls/folder_details.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/sheets/folder_flow.h"
#include "app/sheets/merge_sheet.h"
#include "app/strings/folder_page.h"
#include "app/strings/folders.h"
#include "app/strings/preview.h"
#include "app/strings/programs.h"
#include "app/strings/texts.h"

namespace fernwick::app::screens {
namespace {

namespace FD = controls::FolderDetails;
namespace FP = strings::FolderPage;

appmodel::AppModel* modelOf(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  return m ? m->model().get() : nullptr;
}

QVariantMap toggleValue(const controls::FolderToggle& t) {
  return {{QStringLiteral("value"), t.value}, {QStringLiteral("enabled"), t.enabled}};
}

}  // namespace

QVariantMap FolderDetailsFace::details(QObject* model, const QString& folderID, const QJSValue&,
                                       const QJSValue&) const {
  appmodel::AppModel* m = modelOf(model);
  const std::string id = folderID.toStdString();
  const std::optional<model::Folder> found = m ? m->snapshot().folder(id) : std::nullopt;
  if (!found) return {{QStringLiteral("found"), false}};
  const model::Folder& f = *found;
  const model::HostSnapshot& s = m->snapshot();
  const FD::Details d = FD::of(s, f, m->pendingSynced(id), m->pendingShared(id));

  QVariantList children;
  for (const FD::Child& c : d.children)
    children.push_back(QVariantMap{{QStringLiteral("id"), qs(c.id)},
                                   {QStringLiteral("name"), qs(c.name)},
                                   {QStringLiteral("line"), qs(c.line)},
                                   {QStringLiteral("merge"), c.merge}});
  const int64_t count = static_cast<int64_t>(d.children.size());
  QVariantMap shared;
  if (f.shared) shared = {{QStringLiteral("service"), qs(f.shared->service)}, {QStringLiteral("on"), f.shared->on}};
  return {
      {QStringLiteral("found"), true},
      {QStringLiteral("id"), qs(f.id)},
      {QStringLiteral("name"), qs(f.name)},
      {QStringLiteral("path"), qs(f.path)},
      {QStringLiteral("address"), qs(f.address)},
      {QStringLiteral("served"), f.served},
      {QStringLiteral("synced"), f.synced},
      {QStringLiteral("team"), std::holds_alternative<model::FolderOrigin::Team>(f.origin.value)},
      {QStringLiteral("connected"), s.sync.connected},
      {QStringLiteral("pathLine"), qs(FP::pathLine(f.path, f.documentCount))},
      {QStringLiteral("problem"), d.problem == FD::Problem::missing  ? QStringLiteral("missing")
                                  : d.problem == FD::Problem::viewer ? QStringLiteral("viewer")
                                                                     : QString()},
      {QStringLiteral("missingTitle"), qs(FP::missingTitle(f.path))},
      {QStringLiteral("viewerSub"), qs(FP::viewerSub(f.name))},
      {QStringLiteral("findIt"), d.findIt},
      {QStringLiteral("wouldFind"), qs(strings::Programs::wouldFind(f.name))},
      {QStringLiteral("wouldSetUpAgain"), qs(FP::wouldSetUpAgain(f.name))},
      {QStringLiteral("wouldShowInFinder"), qs(strings::Preview::wouldShowInFinder(f.path))},
      {QStringLiteral("openRoute"), qs(f.served ? strings::Folders::rootRoute(f.id) : strings::Folders::trustedRoute(f.id))},
      {QStringLiteral("copiedNote"), qs(strings::Folders::copied(f.address))},
      {QStringLiteral("sync"), d.sync == FD::SyncForm::connect  ? QStringLiteral("connect")
                               : d.sync == FD::SyncForm::toggle ? QStringLiteral("toggle")
                                                                : QStringLiteral("none")},
      {QStringLiteral("syncValue"), d.syncToggle.value},
      {QStringLiteral("syncEnabled"), d.syncToggle.enabled},
      {QStringLiteral("rowSyncSub"), qs(d.rowSyncSub)},
      {QStringLiteral("pageSyncSub"), qs(d.pageSyncSub)},
      {QStringLiteral("history"), d.history},
      {QStringLiteral("historySummary"), qs(f.historySummary)},
      {QStringLiteral("statusTitle"), qs(d.statusTitle)},
      {QStringLiteral("statusLine"), qs(d.statusLine)},
      {QStringLiteral("statusDot"), d.statusDot == FD::Dot::green ? QStringLiteral("green") : QStringLiteral("muted")},
      {QStringLiteral("wasTeam"), qs(d.wasTeam)},
      {QStringLiteral("hasShared"), d.shared.has_value()},
      {QStringLiteral("shared"), shared},
      {QStringLiteral("sharedToggle"), d.shared ? toggleValue(*d.shared) : QVariantMap{}},
      {QStringLiteral("children"), children},
      {QStringLiteral("mergeLabel"), qs(FP::mergeButton(f.name))},
      {QStringLiteral("childrenTitle"), qs(FP::childrenTitle(count, f.name))},
      {QStringLiteral("childrenSub"), qs(FP::childrenSub(f.name))},
      {QStringLiteral("removeEnabled"), d.trusted.enabled},
      {QStringLiteral("removeNote"), qs(d.trusted.note.value_or(""))},
      {QStringLiteral("removeKind"), d.removeAsksSync ? QStringLiteral("stopTrustingSync") : QStringLiteral("stopTrusting")},
  };
}

QVariantMap FolderDetailsFace::question(QObject* model, const QString& folderID, const QString& kind,
                                        const QStringList& documents) const {
  appmodel::AppModel* m = modelOf(model);
  const std::optional<model::Folder> found = m ? m->snapshot().folder(folderID.toStdString()) : std::nullopt;
  if (!found) return {};
  const model::Folder& f = *found;
  const auto asked = [](std::string title, std::string_view message, std::string_view confirm, bool danger) {
    return QVariantMap{{QStringLiteral("title"), qs(title)},
                       {QStringLiteral("message"), qs(message)},
                       {QStringLiteral("confirm"), qs(confirm)},
                       {QStringLiteral("danger"), danger}};
  };
  if (kind == QLatin1String("stopTrusting") || kind == QLatin1String("stopTrustingSync"))
    return asked(FP::removeTitle(f.name), kind == QLatin1String("stopTrustingSync") ? FP::removeSyncedMessage : FP::removeMessage,
                 strings::Folders::remove, true);
  if (kind == QLatin1String("stopTrustingUnsaved")) {
    std::vector<std::string> names;
    for (const QString& d : documents) names.push_back(d.toStdString());
    return asked(FP::unsavedRemoveTitle(f.name), FP::unsavedRemoveMessage(names), FP::discardAndRemove, true);
  }
  if (kind == QLatin1String("disconnect"))
    return asked(FP::disconnectTitle(f.name),
                 FP::disconnectMessage(f.name, std::holds_alternative<model::FolderOrigin::Team>(f.origin.value)),
                 FP::disconnect, false);
  if (kind == QLatin1String("sharedOff")) {
    const controls::SharedOffQuestion q =
        controls::FolderControls::sharedOffQuestion(f.path, f.shared ? std::string_view(f.shared->service) : "");
    return asked(q.title, q.message, q.confirm, false);
  }
  return {};
}

void FolderDetailsFace::findIt(QObject* model, const QString& folderID) const {
  auto* m = qobject_cast<ModelObject*>(model);
  if (!m) return;
  if (std::optional<model::Folder> f = m->model()->snapshot().folder(folderID.toStdString()))
    sheets::FolderFlow::findIt(*f, m->model());
}

void FolderDetailsFace::merge(QObject* model, const QString& childID) const {
  if (appmodel::AppModel* m = modelOf(model)) sheets::MergeFlow::open(childID.toStdString(), *m);
}

}  // namespace fernwick::app::screens

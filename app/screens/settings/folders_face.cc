#include "app/screens/settings/folders_face.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantList>

#include <unordered_map>

#include "app/appmodel/app_model.h"
#include "app/controls/folder_order.h"
#include "app/controls/program_controls.h"
#include "app/screens/model/model_object.h"
#include "app/sheets/folder_flow.h"
#include "app/strings/folders.h"
#include "app/strings/preview.h"

namespace fernwick::app::screens {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string_view tintOf(const model::Folder& f) {
  if (std::holds_alternative<model::FolderOrigin::Account>(f.origin.value)) return "cobalt";
  if (std::holds_alternative<model::FolderOrigin::Team>(f.origin.value)) return "plum";
  return f.served ? "teal" : "sky";
}

QVariantMap rowOf(const model::Folder& f, const model::Folder* parent, int64_t waiting) {
  const std::string copyText = !f.fullPath.empty() ? f.fullPath : f.path;
  QString link;
  if (f.served && !f.address.empty())
    if (auto u = strings::Folders::addressURL(f.url, f.address)) link = qs(*u);
  const bool showsAddress = f.served && !f.address.empty();
  return {{"id", qs(f.id)},
          {"name", qs(f.name)},
          {"path", qs(f.path)},
          {"here", f.onThisMac},
          {"tint", qs(tintOf(f))},
          {"synced", f.synced},
          {"elbow", parent != nullptr},
          {"inside", parent ? qs(strings::Folders::insideParent(parent->name)) : QString()},
          {"address", showsAddress ? qs(f.address) : QString()},
          {"link", link},
          {"status", !showsAddress && f.fromAccount() ? qs(f.status) : QString()},
          {"plainStatus", qs(f.status)},
          {"waiting", static_cast<double>(waiting)},
          {"cannotSetUp", f.cannotSetUp()},
          {"dashboardRoute", qs(f.served ? strings::Folders::rootRoute(f.id) : strings::Folders::trustedRoute(f.id))},
          {"copyHelp", qs(strings::Folders::copyPathHelp(f.path))},
          {"copyLabel", qs(strings::Folders::copyPathLabel(f.name))},
          {"copyText", qs(copyText)},
          {"copiedNote", copyText.empty() ? QString() : qs(strings::Folders::copiedPath(!f.path.empty() ? f.path : copyText))},
          {"addressNote", qs(strings::Folders::copied(f.address))},
          {"finderNote", qs(strings::Preview::wouldShowInFinder(f.path))}};
}

}  // namespace

QVariantMap FoldersFace::pane(QObject* model, const QJSValue&) const {
  auto* m = qobject_cast<ModelObject*>(model);
  if (!m) return {};
  const model::HostSnapshot& s = m->model()->snapshot();
  std::unordered_map<std::string_view, const model::Folder*> byID;
  for (const model::Folder& f : s.folders) byID.emplace(f.id, &f);
  const auto found = [&](const std::optional<std::string>& id) -> const model::Folder* {
    if (!id) return nullptr;
    auto it = byID.find(*id);
    return it == byID.end() ? nullptr : it->second;
  };
  std::unordered_map<std::string_view, int64_t> waiting;
  for (const model::WaitingItem& w : s.waiting)
    if (w.subjectID) ++waiting[*w.subjectID];
  const auto rows = [&](const std::vector<std::string>& ids) {
    QVariantList out;
    for (const std::string& id : ids)
      if (const model::Folder* f = found(id)) {
        auto w = waiting.find(f->id);
        out.push_back(rowOf(*f, found(f->parentID), w == waiting.end() ? 0 : w->second));
      }
    return out;
  };

  bool anyLocal = false;
  for (const model::Folder& f : s.folders) anyLocal = anyLocal || !f.fromAccount();

  QVariantList blocked;
  for (const std::string& d : s.deniedDocuments)
    blocked.push_back(QVariantMap{{"entry", qs(d)}, {"title", qs(controls::ProgramControls::documentLabel(d))}});
  QVariantList access;
  for (const model::ReadAccess& a : s.readAccess)
    access.push_back(QVariantMap{{"id", qs(a.id)},
                                 {"place", qs(a.place)},
                                 {"pages", qs(strings::Folders::readAccessPages(a.pages))},
                                 {"removeLabel", qs(strings::Folders::readAccessRemoveLabel(a.place))}});
  return {{"moveOffer", s.localMoveOffer},
          {"showsLocal", anyLocal},
          {"local", rows(controls::FolderOrder::orderedLocalFolders(s))},
          {"showsAccount", s.sync.connected},
          {"accountTitle", qs(strings::Folders::accountGroup(s.sync.username))},
          {"account", s.sync.connected ? rows(controls::FolderOrder::orderedAccountFolders(s)) : QVariantList()},
          {"viewOnly", s.sync.viewOnlyTeams >= 1 ? qs(strings::Folders::viewOnlyTeams(s.sync.viewOnlyTeams)) : QString()},
          {"showsBlocked", s.host.appsAvailable && !blocked.isEmpty()},
          {"blocked", blocked},
          {"readAccess", access}};
}

void FoldersFace::copy(const QString& text) const {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text, QClipboard::Clipboard);
}

void FoldersFace::serveFolder(QObject* model) const {
  if (auto* m = qobject_cast<ModelObject*>(model)) sheets::FolderFlow::serveFolder(m->model());
}

}  // namespace fernwick::app::screens

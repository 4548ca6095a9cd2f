#include "app/screens/sync/sync_sheets_face.h"

#include <algorithm>

#include "app/appmodel/app_model.h"
#include "app/controls/sheet_rules.h"
#include "app/hostwire/host_action.h"
#include "app/sample/sample_data.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/account_folder.h"
#include "app/strings/team_setup.h"

namespace fernwick::app::screens {
namespace {

namespace SampleData = sample::SampleData;

double held(double fraction) { return fraction > 0 ? std::min(fraction, 1.0) : 0.0; }

// A folder only its name tells apart, for the rules that read the name.
model::Folder named(const QString& name) {
  model::Folder f;
  f.name = name.toStdString();
  return f;
}

}  // namespace

QString SyncSheetsFace::sampleUsername() const {
  return qs(SampleData::snapshot(model::Persona::syncedWithTeams).sync.username);
}

QString SyncSheetsFace::sampleKey() const { return qs(SampleData::syncKey()); }

bool SyncSheetsFace::acceptsKey(const QString& key) const {
  return controls::ConnectRules::accepts(key.toStdString());
}

void SyncSheetsFace::connectSample(QObject* model) const {
  auto* m = qobject_cast<ModelObject*>(model);
  if (m && m->model()->isSample()) m->model()->send(appmodel::HostAction{appmodel::HostAction::connectSample{}});
}

QString SyncSheetsFace::accountTitle(const QString& username) const {
  return qs(strings::AccountFolder::title(username.toStdString()));
}

QString SyncSheetsFace::accountPath(const QString& username) const {
  return qs(controls::TeamSetupRules::samplePaths(named(username)).front());
}

QString SyncSheetsFace::accountAddress(const QString& username) const {
  return qs(controls::ServeRules::address(username.toStdString()));
}

QString SyncSheetsFace::accountFolderID(QObject* model, const QString& username, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return {};
  const std::string name = username.toStdString();
  for (const model::Folder& f : s->folders) {
    const auto* account = std::get_if<model::FolderOrigin::Account>(&f.origin.value);
    if (account && account->username == name && !f.onThisMac) return qs(f.id);
  }
  return {};
}

QString SyncSheetsFace::sampleWillDownload() const {
  return qs(strings::AccountFolder::willDownload(SampleData::accountDownload.documents, SampleData::accountDownload.size));
}

QVariantMap SyncSheetsFace::team(QObject* model, const QString& folderID, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  const std::optional<model::Folder> f = s ? s->folder(folderID.toStdString()) : std::nullopt;
  if (!f) return {};
  QStringList paths;
  for (const std::string& p : controls::TeamSetupRules::samplePaths(*f)) paths.push_back(qs(p));
  return {{QStringLiteral("name"), qs(f->name)},
          {QStringLiteral("title"), qs(strings::TeamSetup::title(f->name))},
          {QStringLiteral("address"), qs(controls::TeamSetupRules::address(*f))},
          {QStringLiteral("paths"), paths}};
}

QString SyncSheetsFace::teamProblem(QObject* model, const QString& path, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return {};
  const std::optional<std::string> problem = controls::TeamSetupRules::problem(path.toStdString(), *s);
  return problem ? qs(*problem) : QString();
}

QVariantMap SyncSheetsFace::sampleFrame(int stage) const {
  const auto& steps = SampleData::teamDownloadSteps;
  const size_t at = static_cast<size_t>(std::clamp(stage, 1, static_cast<int>(steps.size()))) - 1;
  const auto& step = steps[at];
  const auto& total = SampleData::teamDownloadTotal;
  const double fraction = total.files > 0 ? static_cast<double>(step.files) / static_cast<double>(total.files) : 0;
  return {{QStringLiteral("line"), qs(strings::TeamSetup::downloading(step.files, total.files, step.size, total.size))},
          {QStringLiteral("fraction"), held(fraction)}};
}

int SyncSheetsFace::sampleFrames() const { return static_cast<int>(SampleData::teamDownloadSteps.size()); }

QVariantMap SyncSheetsFace::download(QObject* model, const QString& folderID, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  const std::optional<model::Folder> f = s ? s->folder(folderID.toStdString()) : std::nullopt;
  if (!f || !f->download) return {};
  const model::FirstDownload& d = *f->download;
  const double fraction = d.total > 0 ? static_cast<double>(d.done) / static_cast<double>(d.total) : 0;
  return {{QStringLiteral("line"), qs(strings::TeamSetup::downloading(d))},
          {QStringLiteral("fraction"), held(fraction)}};
}

}  // namespace fernwick::app::screens

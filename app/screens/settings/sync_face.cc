#include "app/screens/settings/sync_face.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include "app/appmodel/app_model.h"
#include "app/controls/page_text.h"
#include "app/controls/sync_controls.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/folder_page.h"
#include "app/strings/folders.h"
#include "app/strings/preview.h"
#include "app/strings/setting_texts.h"
#include "app/strings/sync.h"

namespace fernwick::app::screens {
namespace {

namespace SyncControls = controls::SyncControls;
using controls::RequestControls::cleanText;

QString dotName(controls::StatusDotKind k) {
  const std::string_view name = controls::statusDotName(k);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QVariantMap rowOf(const model::Folder& f, const model::HostSnapshot& s) {
  const std::string path = cleanText(f.path);
  const int64_t conflicts = SyncControls::conflicts(f, s);
  const std::string subtitle = f.onThisMac ? strings::Sync::folderLine(path, SyncControls::stateWord(f, s))
                                           : cleanText(f.status);
  return {{QStringLiteral("id"), QString::fromStdString(f.id)},
          {QStringLiteral("name"), QString::fromStdString(cleanText(f.name))},
          {QStringLiteral("path"), QString::fromStdString(path)},
          {QStringLiteral("subtitle"), QString::fromStdString(subtitle)},
          {QStringLiteral("dot"), dotName(SyncControls::dot(f, s))},
          {QStringLiteral("here"), f.onThisMac},
          {QStringLiteral("served"), f.served},
          {QStringLiteral("synced"), f.synced},
          {QStringLiteral("team"), std::holds_alternative<model::FolderOrigin::Team>(f.origin.value)},
          {QStringLiteral("cannotSetUp"), f.cannotSetUp()},
          {QStringLiteral("conflicts"), static_cast<double>(conflicts)},
          {QStringLiteral("review"), conflicts >= 1 ? QString::fromStdString(strings::Sync::review(conflicts)) : QString()},
          {QStringLiteral("route"), QString::fromStdString(strings::Folders::rootRoute(f.id))},
          {QStringLiteral("fileManagerNote"), QString::fromStdString(strings::Preview::wouldShowInFinder(path))}};
}

}  // namespace

QVariantMap SyncFace::account(QObject* model, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return {};
  const model::SyncState& sync = s->sync;
  const QString username = QString::fromStdString(cleanText(sync.username));
  return {{QStringLiteral("title"), QString::fromStdString(strings::Sync::account(username.toStdString()))},
          {QStringLiteral("subtitle"), QString::fromStdString(strings::Sync::connected(cleanText(sync.keySuffix)))},
          {QStringLiteral("avatar"), avatarLetter(username)},
          {QStringLiteral("status"), QString::fromStdString(SyncControls::status(sync))},
          {QStringLiteral("paused"), sync.paused},
          {QStringLiteral("keyInFile"), sync.keyInFile},
          {QStringLiteral("keyRefused"), SyncControls::keyRefused(*s)}};
}

QVariantList SyncFace::folders(QObject* model, const QJSValue&) const {
  QVariantList out;
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return out;
  for (const model::Folder& f : SyncControls::orderedFolders(*s)) out.push_back(rowOf(f, *s));
  return out;
}

QString SyncFace::viewOnlyTeams(QObject* model, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s || s->sync.viewOnlyTeams <= 0) return {};
  return QString::fromStdString(strings::Folders::viewOnlyTeams(s->sync.viewOnlyTeams));
}

QString SyncFace::stopSyncingTitle(const QVariantMap& folder) const {
  return QString::fromStdString(strings::FolderPage::disconnectTitle(folder.value(QStringLiteral("name")).toString().toStdString()));
}

QString SyncFace::stopSyncingMessage(const QVariantMap& folder) const {
  if (folder.isEmpty()) return {};
  const std::string name = folder.value(QStringLiteral("name")).toString().toStdString();
  return QString::fromStdString(strings::FolderPage::disconnectMessage(name, folder.value(QStringLiteral("team")).toBool()));
}

QString SyncFace::dashboardURL() const {
  const QUrl url(qs(strings::Connect::keyPageURL), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "https" && url.scheme() != "http")) return {};
  return url.toString();
}

QString SyncFace::avatarLetter(const QString& name) const {
  if (name.isEmpty()) return {};
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  const qsizetype end = graphemes.toNextBoundary();
  return name.left(end > 0 ? end : name.size()).toUpper();
}

}  // namespace fernwick::app::screens

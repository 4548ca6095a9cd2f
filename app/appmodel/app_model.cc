// AppModel's state: following the core's snapshots, the route, notes and the
// attention dot. The actions are in app_model_actions.cc.
#include "app/appmodel/app_model.h"

#include <utility>

#include "app/appmodel/file_types.h"
#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/folder_history_model.h"
#include "app/appmodel/update_coordinator.h"
#include "app/hostwire/host_action.h"
#include "app/loop/loop.h"

namespace fernwick::app::appmodel {
namespace {

using model::SettingsPane;
using model::SettingsRoute;

constexpr double kNoteSeconds = 6;

bool HasFolder(const model::HostSnapshot& s, const std::string& id) { return s.folder(id).has_value(); }

// The id of the folder old showed as id, found again in now by its full
// path; none when it cannot be found.
std::optional<std::string> SameFolder(const model::HostSnapshot& old, const model::HostSnapshot& now,
                                      const std::string& id) {
  const std::optional<model::Folder> was = old.folder(id);
  if (!was || was->fullPath.empty()) return std::nullopt;
  for (const model::Folder& f : now.folders)
    if (f.fullPath == was->fullPath) return f.id;
  return std::nullopt;
}

// Where route goes once now replaces old.
SettingsRoute Follow(const SettingsRoute& route, const model::HostSnapshot& old, const model::HostSnapshot& now) {
  if (const auto* f = std::get_if<SettingsRoute::FolderCase>(&route.value)) {
    if (HasFolder(now, f->id)) return route;
    const auto match = SameFolder(old, now, f->id);
    return match ? SettingsRoute::folder(*match) : SettingsRoute::pane(SettingsPane::folders);
  }
  if (const auto* h = std::get_if<SettingsRoute::FolderHistoryCase>(&route.value)) {
    if (HasFolder(now, h->id)) return route;
    const auto match = SameFolder(old, now, h->id);
    return match ? SettingsRoute::folderHistory(*match) : SettingsRoute::pane(SettingsPane::folders);
  }
  if (const auto* a = std::get_if<SettingsRoute::AppCase>(&route.value)) {
    for (const model::InstalledApp& app : now.installedApps)
      if (app.id == a->id) return route;
    return SettingsRoute::pane(SettingsPane::apps);
  }
  return route;
}

}  // namespace

std::shared_ptr<AppModel> AppModel::Make(loop::Loop& loop, std::shared_ptr<hostclient::HostClient> host,
                                         model::HostSnapshot initial) {
  std::shared_ptr<AppModel> model(new AppModel(loop, std::move(host), std::move(initial)));
  std::weak_ptr<AppModel> weak = model;
  model->subscription_ = model->host_->subscribe([weak](const hostclient::SharedSnapshot& s) {
    if (auto self = weak.lock()) self->receive(s);
  });
  return model;
}

AppModel::AppModel(loop::Loop& loop, std::shared_ptr<hostclient::HostClient> host, model::HostSnapshot initial)
    : loop_(loop), host_(std::move(host)), snapshot_(std::make_shared<const model::HostSnapshot>(std::move(initial))) {}

void AppModel::receive(hostclient::SharedSnapshot snapshot) {
  // Where the route goes, found while the last snapshot is at hand; a
  // route set while the listeners hear of the new one is followed in it.
  const SettingsRoute was = route_;
  SettingsRoute to = Follow(route_, *snapshot_, *snapshot);
  previous_ = std::exchange(snapshot_, std::move(snapshot));
  ++taken_;
  changed(Property::snapshot);
  if (route_ != was) to = Follow(route_, *snapshot_, *snapshot_);
  if (to != route_) setRoute(std::move(to));
}

void AppModel::receive(model::HostSnapshot&& snapshot) {
  receive(std::make_shared<const model::HostSnapshot>(std::move(snapshot)));
}

void AppModel::setRoute(SettingsRoute route) {
  route_ = std::move(route);
  changed(Property::route);
}

void AppModel::setSheet(std::optional<model::PreviewSheet> sheet) {
  sheet_ = std::move(sheet);
  changed(Property::sheet);
}

void AppModel::setFolderChooser(std::shared_ptr<FolderChooser> chooser) {
  folderChooser_ = std::move(chooser);
  changed(Property::folderChooser);
}

void AppModel::setFileOpener(std::shared_ptr<FileOpener> opener) {
  fileOpener_ = std::move(opener);
  changed(Property::fileOpener);
}

void AppModel::setFileTypes(std::shared_ptr<FileTypeSettings> fileTypes) {
  fileTypes_ = std::move(fileTypes);
  changed(Property::fileTypes);
}

void AppModel::setUpdater(std::shared_ptr<UpdateCoordinator> updater) {
  updater_ = std::move(updater);
  changed(Property::updater);
}

void AppModel::setSettingsPane(SettingsPane pane) { setRoute(SettingsRoute::pane(pane)); }

bool AppModel::showsDot() const {
  if (snapshot_->hostCounts) return snapshot_->hostCounts->dot;
  for (const model::WaitingItem& w : snapshot_->waiting)
    if (w.earnsDot() && !seenWaiting_.contains(w.id)) return true;
  return false;
}

void AppModel::say(std::string text) {
  note_ = std::move(text);
  const int64_t token = ++noteToken_;
  changed(Property::note);
  std::weak_ptr<AppModel> weak = weak_from_this();
  loop_.PostAfter(loop::Seconds(kNoteSeconds), [weak, token] {
    auto self = weak.lock();
    if (!self || self->noteToken_ != token || !self->note_) return;
    self->note_.reset();
    self->changed(Property::note);
  });
}

void AppModel::markWaitingSeen() {
  std::vector<std::string> ids;
  ids.reserve(snapshot_->waiting.size());
  for (const model::WaitingItem& w : snapshot_->waiting) ids.push_back(w.id);
  if (ids.empty()) return;
  seenWaiting_.insert(ids.begin(), ids.end());
  changed(Property::seenWaiting);
  send(HostAction{HostAction::markSeen{std::move(ids)}});
}

void AppModel::updaterChanged() {
  ++updaterRev_;
  changed(Property::updaterRev);
}

std::shared_ptr<FolderHistoryModel> AppModel::historyModel(std::string folderID) const {
  return FolderHistoryModel::Make(std::move(folderID), host_);
}

void AppModel::resetPreviewState() {
  seenWaiting_.clear();
  changed(Property::seenWaiting);
  note_.reset();
  changed(Property::note);
  sheet_.reset();
  changed(Property::sheet);
  setRoute(SettingsRoute::pane(settingsPane()));
}

}  // namespace fernwick::app::appmodel

// Planning of the installed-app actions, of app.stop's forms for agent
// turns and page commands, and of making new apps.
#include <algorithm>

#include "core/shell/planner/plan_steps.h"
#include "core/shell/planner/tables.h"

namespace fernwick::appcore::steps {
namespace {

// The types that look their installed app up by "id" first.
constexpr std::string_view kAppStep[] = {
    "app.stop",          "app.locate",   "app.rename",    "app.setAskAI",    "app.allowAsking",   "app.revokePower",
    "app.removeFolder",  "app.open",     "app.reveal",    "app.revealFile",  "app.uninstall",     "app.revokeAll",
    "app.clearActivity", "app.unfollow", "app.claimFile", "app.stopService", "app.restartService"};

bool Running(const Facts& f, std::string_view owner, std::string_view run) {
  for (const RunningItem& item : f.running_now)
    if (item.app_id == owner && item.id == run) return true;
  return false;
}

// app.stop of an agent turn or a page command; nothing for other ids.
std::optional<PlanResult> StopRun(const ActionArgs& a, const Facts& f, Effect e) {
  bool turn = a.id == "agent-turn";
  bool page = a.id.size() >= 5 && a.id.starts_with("page-");
  if (!turn && !page) return std::nullopt;
  if (a.run.empty()) return Refused("bad-arguments", "run");
  if (!Running(f, a.id, a.run)) return Refused("app-failed", "", a.id);
  e.document_id = a.id;
  e.key = a.run;
  return One(std::move(e));
}

PlanResult InstalledAppStep(std::string_view type, const ActionArgs& a, const Facts& f, Effect e) {
  if (a.id.empty()) return Refused("bad-arguments", "id");
  bool listed = std::any_of(f.installed_apps.begin(), f.installed_apps.end(),
                            [&](const InstalledApp& app) { return app.id == a.id; });
  if (!listed) return Refused("app-failed", "", a.id);
  e.document_id = a.id;
  if (type == "app.stop") {
    if (a.run.empty()) return Refused("bad-arguments", "run");
    e.key = a.run;
  } else if (type == "app.locate") {
    if (a.path.empty()) return Refused("bad-arguments", "path");
    e.path = a.path;
  } else if (type == "app.rename") {
    e.name = a.name;
  } else if (type == "app.setAskAI") {
    if (!a.on) return Refused("bad-arguments", "on");
    e.on = *a.on;
  } else if (type == "app.allowAsking") {
    if (!Holds(GrantablePowers(), a.power)) return Refused("bad-arguments", "power");
    e.key = a.power;
  } else if (type == "app.revokePower") {
    if (a.key.empty()) return Refused("bad-arguments", "key");
    e.key = a.key;
  } else if (type == "app.removeFolder") {
    if (a.root.empty()) return Refused("bad-arguments", "root");
    e.root = a.root;
  }
  return One(std::move(e));
}

PlanResult NewApp(const ActionArgs& a, const Facts& f, Effect e) {
  if (Blank(a.prompt)) return Refused("bad-arguments", "prompt");
  if (!a.folder.empty()) {
    const FolderFact* folder = nullptr;
    for (const FolderFact& row : f.folders) {
      if (row.id == a.folder) {
        folder = &row;
        break;
      }
    }
    if (!folder) return Refused("no-such-folder", "", a.folder);
    if (folder->path.empty()) return Refused("bad-arguments", "folder");
    e.path = folder->path;
  }
  e.prompt = a.prompt;
  return One(std::move(e));
}

PlanResult SetShared(const ActionArgs& a, const Facts& f, Effect e) {
  if (a.id.empty()) return Refused("bad-arguments", "id");
  if (!a.on) return Refused("bad-arguments", "on");
  const InstalledApp* app = nullptr;
  for (const InstalledApp& row : f.installed_apps) {
    if (row.id == a.id) {
      app = &row;
      break;
    }
  }
  if (!app) return Refused("app-failed", "", a.id);
  if (!app->shared) return Refused("not-allowed-now", "", a.id);
  e.document_id = a.id;
  e.name = app->shared->service;
  e.on = *a.on;
  return One(std::move(e));
}

}  // namespace

std::optional<PlanResult> Apps(std::string_view type, const ActionArgs& a, const Facts& f) {
  Effect e;
  e.type = std::string(type);
  if (type == "app.stop") {
    if (auto planned = StopRun(a, f, e)) return planned;
  }
  if (Holds(kAppStep, type)) return InstalledAppStep(type, a, f, std::move(e));
  if (type == "app.install") {
    if (a.path.empty()) return Refused("bad-arguments", "path");
    e.path = a.path;
    return One(std::move(e));
  }
  if (type == "app.new") return NewApp(a, f, std::move(e));
  if (type == "app.newStop") return One(std::move(e));
  if (type == "app.setShared") return SetShared(a, f, std::move(e));
  if (type == "apps.setDanger") {
    if (!a.on) return Refused("bad-arguments", "on");
    e.on = *a.on;
    return One(std::move(e));
  }
  return std::nullopt;
}

}  // namespace fernwick::appcore::steps

// Planning of the folder, sync and move actions.
#include "core/shell/planner/folder_rules.h"
#include "core/shell/planner/plan_steps.h"
#include "core/shell/planner/tables.h"

namespace fernwick::appcore::steps {
namespace {

// The listed folder named by "id", or the refusal.
std::expected<const FolderFact*, shellapi::Refusal> FindFolder(const ActionArgs& a, const Facts& f) {
  if (a.id.empty()) return std::unexpected(Refused("bad-arguments", "id").error());
  for (const FolderFact& folder : f.folders)
    if (folder.id == a.id) return &folder;
  return std::unexpected(Refused("no-such-folder", "", a.id).error());
}

FolderRulesResult RulesOf(const Facts& f, const FolderFact& folder) {
  return FolderRules(FolderState(folder), f, folder);
}

// The refusal of a folder operation that is not possible: the rule's own
// code and sentence when it gave one, else "not-allowed-now".
PlanResult Because(const std::optional<FolderWhy>& why, const FolderFact& folder) {
  if (!why) return Refused("not-allowed-now", "", folder.id);
  shellapi::Refusal r;
  r.code = why->code;
  r.text = why->text;
  r.subject_id = folder.id;
  return std::unexpected(std::move(r));
}

PlanResult Serve(const ActionArgs& a, const Facts& f, Effect e) {
  if (a.id.empty()) {
    if (a.path.empty()) return Refused("bad-arguments", "path");
    e.path = a.path;
    e.name = a.name;
    e.shared = a.shared;
    return One(std::move(e));
  }
  auto folder = FindFolder(a, f);
  if (!folder) return std::unexpected(folder.error());
  FolderRulesResult rules = RulesOf(f, **folder);
  if (!rules.serve) return Because(rules.serve_why, **folder);
  e.folder_id = (*folder)->id;
  e.path = (*folder)->path;
  e.name = a.name;
  e.shared = a.shared;
  return One(std::move(e));
}

PlanResult SetSynced(const FolderFact& folder, const ActionArgs& a, const Facts& f, Effect e) {
  if (!a.on) return Refused("bad-arguments", "on", folder.id);
  FolderRulesResult rules = RulesOf(f, folder);
  if (*a.on && !rules.sync) return Because(rules.sync_why, folder);
  if (!*a.on && !rules.stop_syncing) return Refused("not-allowed-now", "", folder.id);
  e.folder_id = folder.id;
  e.on = *a.on;
  return One(std::move(e));
}

PlanResult SetUpTeam(const FolderFact& folder, const ActionArgs& a, Effect e) {
  if (folder.on_this_computer || folder.sync.state == "paused") return Refused("not-allowed-now", "", folder.id);
  if (a.existing && folder.origin.kind == "team") return Refused("not-allowed-now", "existing", folder.id);
  if (a.path.empty()) return Refused("bad-arguments", "path", folder.id);
  e.folder_id = folder.id;
  e.path = a.path;
  e.existing = a.existing;
  e.confirmed = a.confirmed;
  return One(std::move(e));
}

PlanResult ResolveRemoval(const ActionArgs& a, const Facts& f, Effect e) {
  bool held = false;
  for (const EventFact& ev : f.events) held = held || (ev.kind == "removalHeld" && ev.subject_id == a.id);
  if (!held) return Refused("removal-gone", "", a.id);
  if (a.choice != "restore" && a.choice != "delete") return Refused("bad-arguments", "choice");
  if (f.sync.key_stopped) return Refused("sync-key-stopped", "", a.id);
  if (f.sync.paused) return Refused("sync-paused", "", a.id);
  e.folder_id = a.id;
  e.choice = a.choice;
  return One(std::move(e));
}

PlanResult ResolveConflict(const ActionArgs& a, const Facts& f, Effect e) {
  const EventFact* conflict = nullptr;
  for (const EventFact& ev : f.events) {
    if (ev.kind == "conflict" && ev.id == a.id) conflict = &ev;  // the last one counts
  }
  if (!conflict) return Refused("conflict-gone");
  const std::string& subject = conflict->subject_id;
  if (!a.path.empty() && a.path != conflict->name) return Refused("conflict-changed", "", subject);
  if (!Holds(ConflictChoices(conflict->detail), a.keep)) return Refused("bad-arguments", "keep");
  if (f.sync.key_stopped) return Refused("sync-key-stopped", "", subject);
  bool syncing = false;
  for (const FolderFact& folder : f.folders) {
    if (folder.id == subject) {
      syncing = !folder.sync.state.empty() && folder.sync.state != "off";
      break;
    }
  }
  if (!f.sync.connected || f.sync.paused || !syncing) return Refused("sync-paused", "", subject);
  e.folder_id = subject;
  e.path = conflict->name;
  e.conflict = conflict->id;
  e.keep = a.keep;
  return One(std::move(e));
}

// The steps that start with the folder lookup.
std::optional<PlanResult> OnListedFolder(std::string_view type, const ActionArgs& a, const Facts& f, Effect e) {
  constexpr std::string_view kTypes[] = {"folder.merge",       "folder.relink",      "folder.reveal",
                                         "folder.copyAddress", "folder.stopServing", "folder.stopTrusting",
                                         "folder.setSynced",   "folder.setShared",   "folder.setUpTeam"};
  if (!Holds(kTypes, type)) return std::nullopt;
  auto found = FindFolder(a, f);
  if (!found) return std::unexpected(found.error());
  const FolderFact& folder = **found;
  e.folder_id = folder.id;
  if (type == "folder.merge") {
    FolderRulesResult rules = RulesOf(f, folder);
    if (!rules.merge) return Because(rules.merge_why, folder);
    e.parent_id = folder.parent_id;
  } else if (type == "folder.relink") {
    if (a.path.empty()) return Refused("bad-arguments", "path", folder.id);
    e.path = a.path;
    e.acknowledged = a.acknowledged;
  } else if (type == "folder.copyAddress") {
    if (!folder.served) return Refused("not-allowed-now", "", folder.id);
  } else if (type == "folder.stopServing") {
    if (!RulesOf(f, folder).stop_serving) return Refused("not-allowed-now", "", folder.id);
  } else if (type == "folder.stopTrusting") {
    FolderRulesResult rules = RulesOf(f, folder);
    if (!rules.stop_trusting) return Because(rules.stop_trusting_why, folder);
    e.confirmed = a.confirmed;
    e.force = a.force;
  } else if (type == "folder.setSynced") {
    return SetSynced(folder, a, f, std::move(e));
  } else if (type == "folder.setShared") {
    if (!a.on) return Refused("bad-arguments", "on", folder.id);
    if (folder.shared_service.empty() || folder.path.empty()) return Refused("not-allowed-now", "", folder.id);
    e.path = folder.path;
    e.name = folder.shared_service;
    e.on = *a.on;
  } else if (type == "folder.setUpTeam") {
    return SetUpTeam(folder, a, std::move(e));
  }
  return One(std::move(e));
}

}  // namespace

std::optional<PlanResult> Folders(std::string_view type, const ActionArgs& a, const Facts& f) {
  Effect e;
  e.type = std::string(type);
  if (type == "folder.trust") {
    if (a.path.empty()) return Refused("bad-arguments", "path");
    e.path = a.path;
    e.acknowledged = a.acknowledged;
    e.shared = a.shared;
    return One(std::move(e));
  }
  if (type == "folder.serve") return Serve(a, f, std::move(e));
  if (auto planned = OnListedFolder(type, a, f, e)) return planned;
  if (type == "folder.resolveRemoval") return ResolveRemoval(a, f, std::move(e));
  if (type == "conflict.resolve") return ResolveConflict(a, f, std::move(e));
  if (type == "sync.connect") {
    if (a.key.empty()) return Refused("bad-arguments", "key");
    e.username = a.username;
    e.key = a.key;
    return One(std::move(e));
  }
  if (type == "sync.disconnect") {
    if (!f.sync.connected) return Refused("not-connected");
    return One(std::move(e));
  }
  if (type == "sync.setPaused") {
    if (!a.paused) return Refused("bad-arguments", "paused");
    if (!f.sync.connected) return Refused("not-connected");
    e.on = *a.paused;
    return One(std::move(e));
  }
  if (type == "sync.revealLog") return One(std::move(e));
  if (type == "move.start") {
    if (!f.move || f.move->state != "offered") return Refused("nothing-to-move");
    e.ids = a.folder_ids;
    return One(std::move(e));
  }
  if (type == "move.quitLocal") {
    if (!f.move) return Refused("nothing-to-move");
    return One(std::move(e));
  }
  return std::nullopt;
}

}  // namespace fernwick::appcore::steps

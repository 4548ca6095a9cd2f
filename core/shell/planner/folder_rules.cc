#include "core/shell/planner/folder_rules.h"

#include <fmt/format.h>

namespace fernwick::appcore {
namespace {

FolderWhy Missing() { return {"missing", "This folder can't be found where it was."}; }
FolderWhy NotHere() { return {"not-on-this-computer", "This team folder isn't on this computer yet."}; }

std::pair<bool, std::optional<FolderWhy>> MergeRule(const Facts& facts, const FolderFact& folder) {
  if (folder.parent_id.empty()) return {false, std::nullopt};
  const FolderFact* parent = nullptr;
  for (const FolderFact& f : facts.folders) {
    if (f.id == folder.parent_id) {
      parent = &f;
      break;
    }
  }
  if (!parent) return {false, std::nullopt};
  bool local = folder.origin.kind == "local" && parent->origin.kind == "local" && !folder.team && !parent->team &&
               !folder.synced && !parent->synced;
  if (!local) {
    return {false, FolderWhy{"not-local", "You can only merge folders on this computer that don't belong to a team."}};
  }
  if (folder.served) return {false, FolderWhy{"stop-serving-first", "Stop serving this folder first."}};
  if (folder.own_address) return {true, std::nullopt};
  return {false, FolderWhy{"not-own-address", "This folder already uses the address of the folder around it."}};
}

}  // namespace

std::string FolderState(const FolderFact& f) {
  if (!f.on_this_computer) return "not-on-this-computer";
  if (f.missing) return "missing";
  if (f.identity_changed) return "identity-changed";
  if (f.served_by_local) return "served-by-local";
  if (f.bound_to_local_sync) return "bound-to-local-sync";
  if (f.viewer) return "viewer";
  return "ok";
}

const FolderFact* ServedAround(const Facts& facts, const FolderFact& folder, PathMemo& memo) {
  if (folder.path.empty()) return nullptr;
  for (const FolderFact& f : facts.folders) {
    if (!f.served || f.id == folder.id || f.path.empty()) continue;
    if (memo.SameOrBelow(f.path, folder.path) || memo.SameOrBelow(folder.path, f.path)) return &f;
  }
  return nullptr;
}

FolderRulesResult FolderRules(std::string_view state, const Facts& facts, const FolderFact& folder, PathMemo* memo) {
  PathMemo own;
  if (!memo) memo = &own;
  FolderRulesResult r;
  if (!folder.served) {
    if (state == "ok" || state == "viewer") {
      if (const FolderFact* other = ServedAround(facts, folder, *memo)) {
        std::string name = other->served_name.empty() ? other->name : other->served_name;
        r.serve_why = FolderWhy{
            "overlaps-served", fmt::format("This folder is inside or around {}, which Fernwick already serves.", name)};
      } else {
        r.serve = true;
      }
    } else if (state == "missing") {
      r.serve_why = Missing();
    } else if (state == "served-by-local") {
      r.serve_why = FolderWhy{"served-by-local", "Corvanta Local is serving this folder now."};
    } else if (state == "identity-changed") {
      r.serve_why = FolderWhy{"identity-changed", "A different folder now sits where this one was."};
    } else if (state == "bound-to-local-sync") {
      r.serve_why = FolderWhy{"bound-to-local-sync", "This folder syncs with Corvanta Local."};
    } else if (state == "not-on-this-computer") {
      r.serve_why = NotHere();
    }
  }
  r.stop_serving = folder.served;
  if (folder.synced) {
    r.stop_syncing = true;
  } else if (folder.origin.kind == "local") {
    r.sync_why = FolderWhy{"not-from-account", "Only folders from your Corvanta account can sync."};
  } else if (state == "not-on-this-computer") {
    r.sync_why = NotHere();
  } else if (!facts.sync.connected) {
    r.sync_why = FolderWhy{"connect-first", "Connect your Corvanta account first."};
  } else if (state == "missing") {
    r.sync_why = Missing();
  } else if (folder.viewer) {
    r.sync_why = FolderWhy{"viewer", "You can view this team folder but not change it."};
  } else if (folder.served) {
    r.sync = true;
  } else {
    r.sync_why = FolderWhy{"serve-first", "Serve this folder first."};
  }
  r.stop_trusting = folder.trusted;
  std::tie(r.merge, r.merge_why) = MergeRule(facts, folder);
  r.open_workspace = folder.served && state == "ok";
  return r;
}

}  // namespace fernwick::appcore

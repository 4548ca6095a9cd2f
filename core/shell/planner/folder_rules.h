// Folder rules: which folder actions the person may take now on a listed
// folder and, for serving, syncing, stopping trust and merging, why not.
// Planning asks them before it plans a folder action; the snapshot asks
// them for every folder it shows.
#pragma once

#include <optional>
#include <string>

#include "core/shell/planner/facts.h"
#include "core/shell/planner/path_memo.h"

namespace fernwick::appcore {

// Why a folder action is not possible: a code and a sentence for people.
struct FolderWhy {
  std::string code;
  std::string text;
};

struct FolderRulesResult {
  bool serve = false, stop_serving = false, sync = false, stop_syncing = false;
  bool stop_trusting = false, merge = false, open_workspace = false;
  std::optional<FolderWhy> serve_why, sync_why, stop_trusting_why, merge_why;
};

// The folder's state: "not-on-this-computer", else the first of "missing",
// "identity-changed", "served-by-local", "bound-to-local-sync", "viewer"
// that holds, else "ok".
std::string FolderState(const FolderFact& folder);
// The rules for folder in state among facts; memo keeps what the disk said
// of paths across the folders of one pass (a fresh one when null).
FolderRulesResult FolderRules(std::string_view state, const Facts& facts, const FolderFact& folder,
                              PathMemo* memo = nullptr);
// The first other served folder of facts that is the same as folder, inside
// it or around it (through links too); null when none.
const FolderFact* ServedAround(const Facts& facts, const FolderFact& folder, PathMemo& memo);

}  // namespace fernwick::appcore

// The updates folder ("updates" in the configuration folder): the update
// state record state.json, the new version's health record health.json, the
// rule that says whether an update is still being judged, and the finishing
// run of an update a previous version started.
//
// This build never prepares an update itself; it reads what one left, writes
// its health while it is the update's target, and holds its settings saves
// while the update is judged.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lib/base/error.h"

namespace fernwick::update {

// An update is judged within this long of its state being written.
inline constexpr auto kJudgeWindow = std::chrono::seconds(120);

struct State {
  std::string phase;  // "applying", "done", "rolledBack", "rollbackFailed"
  std::string from, to;
  int64_t old_pid = 0;
  std::string txid;
  std::chrono::system_clock::time_point time;
  std::string handoff_path;
};

// The updates folder of a configuration folder.
std::string UpdatesDir(const std::string& config_dir);
// The update state; none when state.json is missing. A file that does not
// read or decode, or whose schema is not 1, is an error.
base::Result<std::optional<State>> ReadState(const std::string& dir);
// True while an update is being applied and its state was written at most
// two minutes ago (never for a state dated in the future).
bool Unjudged(const std::string& dir, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Writes health.json with phase ("started" or "serving") when an update to
// version is being applied; otherwise writes nothing.
base::Status MarkHealth(const std::string& dir, const std::string& version, const std::string& phase);
// The finishing run of an update: this build judges none, so it ends with
// "no update is applying" unless an update is being applied, which it
// cannot finish either.
base::Status FinishUpdate(const std::string& dir);

}  // namespace fernwick::update

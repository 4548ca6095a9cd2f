// The updates folder ("updates" in the configuration folder): the update
// state record state.json, the new version's health record health.json and
// the rule that says whether an update is still being judged.
//
// state.json is written "applying" by the core that prepares an update and
// afterwards only by the finishing supervisor, which moves it to "done",
// "rolledBack" or "rollbackFailed"; health.json only by the update's target
// version, "started" and then "serving". Keys come out in the order below;
// optional ones are left out when empty.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::update {

// An update is judged within this long of its state being written.
inline constexpr auto kJudgeWindow = std::chrono::seconds(120);

struct Failure {
  std::string version;  // the target that failed
  std::string reason;
  std::chrono::system_clock::time_point time;
};

struct State {
  // Made, copied, moved and ended in state.cc alone, not in every unit that keeps one.
  State();
  State(const State&);
  State(State&&) noexcept;
  State& operator=(const State&);
  State& operator=(State&&) noexcept;
  ~State();

  std::string phase;  // "applying", "done", "rolledBack", "rollbackFailed"
  std::string from, to;
  int64_t old_pid = 0;
  std::string install_path, previous_path;
  std::string txid;
  std::chrono::system_clock::time_point time;
  std::optional<Failure> failed;
  std::string handoff_path;
  std::string installer;  // "updateFramework" for an app bundle's update
  std::string executable;
  std::vector<std::string> helpers;
  bool quit = false;
};

struct Health {
  int64_t schema = 0;
  std::string txid, version;
  int64_t pid = 0;
  std::string phase;  // "started" or "serving"
  std::chrono::system_clock::time_point time;
};

// The updates folder of a configuration folder.
std::string UpdatesDir(const std::string& config_dir);
// The update state; none when state.json is missing. A file that does not
// read or decode, or whose schema is not 1, is an error.
base::Result<std::optional<State>> ReadState(const std::string& dir);
// Replaces state.json with st (schema 1).
base::Status WriteState(const std::string& dir, const State& st);
// Removes state.json when it reads and holds exactly txid; true when removed.
bool ClearState(const std::string& dir, const std::string& txid);
// True while an update is being applied and its state was written at most
// two minutes ago (never for a state dated in the future).
bool Unjudged(const std::string& dir, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Writes health.json with phase ("started" or "serving") when an update to
// version is being applied; otherwise writes nothing.
base::Status MarkHealth(const std::string& dir, const std::string& version, const std::string& phase);
// The health record; none when missing. Its schema is not checked here.
base::Result<std::optional<Health>> ReadHealth(const std::string& dir);
// A fresh transaction id: 16 random bytes as 32 lower-case hex digits.
base::Result<std::string> NewTxid();

}  // namespace fernwick::update

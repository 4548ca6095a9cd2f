// Handing an update over: Prepare writes state.json "applying" and swaps the
// staged program in; Apply then starts the previous program (the running
// version) detached with --finish-update, which judges the new version once
// the calling process is gone. After a successful Apply the caller must exit
// promptly: the supervisor kills it after its wait for the old process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "core/updates/state/state.h"
#include "lib/base/error.h"

namespace fernwick::update {

struct ApplyParams {
  std::string dir;  // the updates folder
  std::string from, to;
  std::string install_path, staged_path;
  pid_t old_pid = 0;
  std::string handoff_path;  // may be empty
  // Starts the supervisor (tests fail it); empty: StartDetachedChild.
  std::function<base::Status(const std::string& program, const std::vector<std::string>& args)> start;
};

// "update: incomplete apply parameters" for an empty version or path or a
// pid that is not positive; "swap: <reason>" (state removed) when the swap
// fails.
base::Result<State> Prepare(const ApplyParams& p);
// Prepare, then the supervisor; "start supervisor: <reason>" when it cannot
// start (swap undone, state removed), or "start supervisor: <reason>; and
// could not undo the swap: <reason>" (state kept). Removes waiting.json once
// the supervisor runs.
base::Result<State> Apply(const ApplyParams& p);

}  // namespace fernwick::update

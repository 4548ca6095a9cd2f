// Gate: admits the AI tools' folder reads one per folder at a time and two
// in all. A job runs with a Keep that holds both of its slots: they are
// given back once the job has returned and every holder of the Keep has let
// it go. A git read hands the Keep to its reading thread, so a read that
// outlives its caller (past the time limit) still counts until it ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

using Keep = std::shared_ptr<const void>;

class Gate {
 public:
  Gate();

  // Waits for the folder's slot, then for one of the two shared slots, and
  // runs job with ctx and the Keep of those slots. When ctx ends while it
  // waits: ctx's error, the job not run, a slot already taken given back.
  base::Status Do(const base::Context& ctx, const std::string& folder,
                  const std::function<base::Status(const base::Context&, const Keep&)>& job);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace fernwick::aitools

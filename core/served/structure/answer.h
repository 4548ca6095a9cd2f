// The values of a structure operation: one resolved step (an entry) and
// what the operation came to (its answer).
#pragma once

#include <optional>
#include <string>

#include "core/served/commits/commit_types.h"
#include "lib/base/error.h"

namespace fernwick::structure {

// One step as the control route resolved it.
struct Entry {
  std::string FromPath;   // the source's write path; empty for folder creation
  std::string ToPath;     // the destination's write path
  bool IsDir = false;     // the source is a folder
  std::string FromName;   // the source relative to the served folder
  std::string ToName;     // the destination relative to the served folder
  std::string PageState;  // "move", "drop" or empty
};

// What an operation came to.
struct Answer {
  std::string outcome;  // "committed", "partial", "failed" or "refused"
  int completed = 0;
  std::string reason;  // ErrorCode of the error, or the refusal's code
  std::optional<base::Error> error;
  std::optional<base::Error> page_state_error;
  std::optional<commits::ServiceRefusal> refusal;
};

// The answer for completed steps and the error that stopped them, if any:
// "committed" without one, else "failed" (none done) or "partial".
Answer MakeAnswer(int completed, std::optional<base::Error> err);

}  // namespace fernwick::structure

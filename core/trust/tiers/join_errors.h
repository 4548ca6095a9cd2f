// One error from the failures of several steps (their texts, one per line).
#pragma once

#include <utility>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::tier {

inline base::Status JoinErrors(std::vector<base::Error> errs) {
  if (errs.empty()) return base::Ok();
  if (errs.size() == 1) return base::Fail(std::move(errs[0]));
  std::string text;
  for (const auto& e : errs) text += (text.empty() ? "" : "\n") + e.message();
  return base::Fail(base::Error(text));
}

}  // namespace fernwick::tier

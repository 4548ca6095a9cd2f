#include "core/served/structure/answer.h"

#include <utility>

#include "core/served/structure/error_code.h"

namespace fernwick::structure {

Answer MakeAnswer(int completed, std::optional<base::Error> err) {
  Answer a;
  a.completed = completed;
  if (!err) {
    a.outcome = "committed";
    return a;
  }
  a.outcome = completed == 0 ? "failed" : "partial";
  a.reason = ErrorCode(*err);
  a.error = std::move(err);
  return a;
}

}  // namespace fernwick::structure

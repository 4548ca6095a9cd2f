#include "core/agents/git_read/within.h"

namespace fernwick::gitread {

base::Error Stopped(const base::Context& ctx) {
  auto err = ctx.Err();
  if (err || err.error().Is(base::kTimeout)) return ErrTooSlow();
  return err.error();
}

}  // namespace fernwick::gitread

#include "core/updates/swap/swap_files.h"

#include "lib/base/file_util.h"

namespace fernwick::update {

base::Status SwapIn(const std::string& staged, const std::string& installed, const std::string& previous) {
  if (auto rm = base::Remove(previous); !rm && !rm.error().Is(base::kNotExist)) return rm;
  if (base::Link(installed, previous)) {
    if (auto mv = base::Rename(staged, installed); !mv) {
      (void)base::Remove(previous);
      return mv;
    }
    return base::Ok();
  }
  TRY(base::Rename(installed, previous));
  if (auto mv = base::Rename(staged, installed); !mv) {
    (void)base::Rename(previous, installed);
    return mv;
  }
  return base::Ok();
}

base::Status Unswap(const std::string& staged, const std::string& installed, const std::string& previous) {
  TRY(base::Rename(installed, staged));
  if (auto back = base::Rename(previous, installed); !back) {
    (void)base::Rename(staged, installed);
    return back;
  }
  return base::Ok();
}

}  // namespace fernwick::update

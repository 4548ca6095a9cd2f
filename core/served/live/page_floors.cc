#include "core/served/live/page_floors.h"

#include <sys/stat.h>

#include <optional>

#include "core/history/admission/floor.h"
#include "lib/base/file_util.h"

namespace fernwick::servedlive {
namespace {

// The identity of the file path leads to (links followed, as the read).
std::optional<base::FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return base::FileIdentityOf(st);
}

}  // namespace

int64_t PageFloors::Of(const std::string& path) {
  const int64_t now = base::FileClockNowNs();
  const std::optional<base::FileIdentity> before = IdentityOf(path);
  if (before) {
    std::lock_guard lk(mu_);
    if (auto it = known_.find(path); it != known_.end() && it->second.id == *before) return it->second.floor;
  }
  auto page = base::ReadFile(path);
  {
    std::lock_guard lk(mu_);
    ++reads_;
  }
  if (!page) return 0;
  const int64_t floor = pageadmission::PageFormatFloor(*page);
  // (Kept only when the read is known to have seen the file as identified.)
  if (before && base::SettledBefore(*before, now) && IdentityOf(path) == before) {
    std::lock_guard lk(mu_);
    if (known_.size() >= kMaxPageFloors && !known_.contains(path)) known_.clear();
    known_[path] = Known{*before, floor};
  }
  return floor;
}

size_t PageFloors::reads() const {
  std::lock_guard lk(mu_);
  return reads_;
}

}  // namespace fernwick::servedlive

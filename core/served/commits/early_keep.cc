#include "core/served/commits/early_keep.h"

#include <utility>

namespace fernwick::commits {

EarlyKeep::EarlyKeep(std::shared_ptr<const std::string> content, std::optional<base::FileIdentity> noted,
                     std::function<KeptPage(const std::string&)> keep,
                     std::function<bool(const std::string&, KeptPage&)> unshare)
    : content_(std::move(content)), noted_(noted), unshare_(std::move(unshare)) {
  task_.emplace([this, keep = std::move(keep)] { kept_ = keep(*content_); });
}

const std::optional<served::PublishedVersion>& EarlyKeep::Wait() {
  if (task_) task_->Wait();
  return kept_.version;
}

const std::optional<base::FileIdentity>& EarlyKeep::Shared() {
  (void)Wait();
  return kept_.shared;
}

bool EarlyKeep::Unshare() {
  if (!Shared()) return true;
  if (!unshare_) {
    kept_.shared.reset();
    return true;
  }
  return unshare_(*content_, kept_);
}

}  // namespace fernwick::commits

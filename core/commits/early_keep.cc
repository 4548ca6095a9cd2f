#include "core/commits/early_keep.h"

#include <utility>

namespace fernwick::commits {

EarlyKeep::EarlyKeep(std::shared_ptr<const std::string> content,
                     std::function<std::optional<served::PublishedVersion>(const std::string&)> keep)
    : content_(std::move(content)) {
  task_.emplace([this, keep = std::move(keep)] { kept_ = keep(*content_); });
}

const std::optional<served::PublishedVersion>& EarlyKeep::Wait() {
  if (task_) task_->Wait();
  return kept_;
}

}  // namespace fernwick::commits

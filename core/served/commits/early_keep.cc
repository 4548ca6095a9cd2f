#include "core/served/commits/early_keep.h"

#include <utility>

namespace fernwick::commits {

EarlyKeep::EarlyKeep(std::shared_ptr<const std::string> content, std::optional<base::FileIdentity> noted, Keep keep,
                     std::function<bool(const std::string&, KeptPage&)> unshare, bool syncs_with_write)
    : content_(std::move(content)), noted_(noted), unshare_(std::move(unshare)), syncs_with_write_(syncs_with_write) {
  task_.emplace([this, keep = std::move(keep)] {
    kept_ = keep(*content_, [this](bool linked) {
      linked_.Give(linked);
      // (On the caller's thread nobody could tell it to go on.)
      if (linked && syncs_with_write_ && !base::Beside::OnCaller()) (void)write_out_.Await();
    });
    linked_.Give(false);
  });
}

// (Its task, which may wait for the word, is waited for right after.)
EarlyKeep::~EarlyKeep() { write_out_.Give(true); }

// (A keeping whose thread is slow to start is not waited for long: its
// syncs then go after the write's, on their own.)
void EarlyKeep::WriteOut() {
  if (!syncs_with_write_) return;
  (void)linked_.AwaitFor(kLinkWait);
  write_out_.Give(true);
}

const std::optional<served::PublishedVersion>& EarlyKeep::Wait() {
  write_out_.Give(true);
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

// The version of a page's new bytes, kept after the save is answered.
//
// Once a save's page is in place and its folder synced, the page itself
// holds its new bytes on disk: their version is kept for the history's
// sake, not for the save's. It is left on the page's path as a tail
// (served/storage/path_locks.h), so nothing else is kept in the page's history or
// written over the page before it, and is kept in one of three ways:
//   - by the page's next save, when that comes first (as saves of a page
//     being edited do): the page file that holds the bytes is then still
//     as placed, and gets the version's name as a second link before that
//     save's rename (served/commits/noted_keep.h), so a run of saves writes each
//     page's bytes once;
//   - by whoever else awaits it first (the path's next holder, a reader of
//     the history, the folder's host going away), on its own thread;
//   - else by a worker of the folder's, a short while after the save, by a
//     copy.
// The page's note (placed_pages.h) names it until it is kept, then the
// version it made.
//
// A process killed meanwhile leaves the page whole, its old bytes in the
// history, and no version of its new bytes: the next save finds the page
// held by no version and keeps it first, as after an outside change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/served/storage/path_locks.h"
#include "core/served/storage/version_files.h"
#include "lib/base/file_identity.h"

namespace fernwick::commits {

class LaterVersion : public served::PathTail {
 public:
  using Keep = std::function<std::optional<served::PublishedVersion>(const std::string& bytes)>;
  using Ended = std::function<void(const LaterVersion&, const std::optional<served::PublishedVersion>& kept)>;

  // bytes: the page's file part as placed; page: the page file's identity
  // right after its rename; keep: keeps bytes by a copy; ended: told once,
  // before any waiter goes on, what was kept.
  LaterVersion(std::shared_ptr<const std::string> bytes, base::FileIdentity page, Keep keep, Ended ended)
      : bytes_(std::move(bytes)), page_(page), keep_(std::move(keep)), ended_(std::move(ended)) {}

  const std::shared_ptr<const std::string>& bytes() const { return bytes_; }
  const base::FileIdentity& page() const { return page_; }

  // Returns once the version was kept, or could not be: keeps it here, by
  // a copy, when nobody has begun to.
  void Await() override;
  // The worker's turn: keeps it by a copy once delay has passed, unless
  // someone began to keep it meanwhile (then returns at once).
  void KeepAfter(std::chrono::milliseconds delay);
  // The page's next save takes the keeping over: true when nobody began it
  // (the caller then keeps the bytes and tells End), false when it is begun
  // (the caller awaits it).
  bool TakeOver();
  // The version kept; none while it is kept, or when it could not be.
  std::optional<served::PublishedVersion> Kept() const;
  // Told once, by whoever took it over (or here, once it is kept by a copy):
  // the version kept, none when it could not be.
  void End(std::optional<served::PublishedVersion> kept);

 private:
  enum class State { kWaiting, kKeeping, kEnded };
  // Keeps bytes by a copy when nobody began to; true when this call did.
  bool KeepIfWaiting(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<const std::string> bytes_;
  const base::FileIdentity page_;
  const Keep keep_;
  const Ended ended_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::kWaiting;                 // guarded by mu_
  std::optional<served::PublishedVersion> kept_;  // guarded by mu_
};

}  // namespace fernwick::commits

// The page a save writes over, kept as a version from the moment the save
// is admitted: a page's first save keeps the page that was on disk before
// it (what a page load noted) with two syncs, the bytes' and then their
// name's, which started only in the save lane would come after the page's
// own write is ready. Started by the save route under the page's path lock
// once it knows the save goes ahead, it runs beside the rest of the route's
// way to the write; the save lane takes it for the version it keeps first
// (keeping one of its own the same way when the route started none), and
// waits for it before the rename.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/commits/beside_task.h"
#include "core/served/version_files.h"

namespace fernwick::commits {

class EarlyKeep {
 public:
  // Keeps content (as keep does) on a side task.
  EarlyKeep(std::shared_ptr<const std::string> content,
            std::function<std::optional<served::PublishedVersion>(const std::string&)> keep);
  EarlyKeep(const EarlyKeep&) = delete;
  EarlyKeep& operator=(const EarlyKeep&) = delete;

  // The page it keeps (the note's bytes).
  const std::shared_ptr<const std::string>& content() const { return content_; }
  // Waits for it: the version, or none when it could not be kept.
  const std::optional<served::PublishedVersion>& Wait();

 private:
  std::shared_ptr<const std::string> content_;
  std::optional<served::PublishedVersion> kept_;
  std::optional<BesideTask> task_;  // last, so it is waited for first
};

}  // namespace fernwick::commits

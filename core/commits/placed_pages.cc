#include "core/commits/placed_pages.h"

#include <utility>

namespace fernwick::commits {

void PlacedPages::Note(PlacedPage page) {
  if (!page.bytes || page.bytes->size() > kPlacedPagesBytes) {
    Drop(page.path);
    return;
  }
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->path == page.path) {
      entries_.erase(it);
      break;
    }
  }
  entries_.push_back(std::move(page));
  size_t held = 0;
  for (const PlacedPage& e : entries_) held += e.bytes->size();
  while (entries_.size() > kPlacedPagesEntries || held > kPlacedPagesBytes) {
    held -= entries_.front().bytes->size();
    entries_.pop_front();
  }
}

std::optional<PlacedPage> PlacedPages::Current(const std::string& path) {
  std::optional<PlacedPage> found;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const PlacedPage& e : entries_)
      if (e.path == path) found = e;
  }
  if (!found) return std::nullopt;
  if (base::RegularFileIdentity(found->path) == found->page && base::RegularFileIdentity(found->version_full) == found->version) return found;
  Drop(path);
  return std::nullopt;
}

void PlacedPages::Drop(const std::string& path) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->path == path) {
      entries_.erase(it);
      return;
    }
  }
}

PlacedPages& SharedPlacedPages() {
  static PlacedPages notes;
  return notes;
}

}  // namespace fernwick::commits

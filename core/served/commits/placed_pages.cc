#include "core/served/commits/placed_pages.h"

#include <utility>

#include "core/served/commits/later_version.h"
#include "core/shared/entity_tag/etag.h"

namespace fernwick::commits {

std::string PlacedPage::Etag() const {
  if (!tag.empty()) return tag;
  if (digest.size() >= specwire::kEtagLength) return digest.substr(0, specwire::kEtagLength);
  return "";
}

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

void PlacedPages::NoteServed(const std::string& path, const base::FileIdentity& id, int64_t read_after_ns,
                             std::string tag, const std::function<std::shared_ptr<const std::string>()>& bytes) {
  if (!base::SettledBefore(id, read_after_ns) || tag.empty() || static_cast<uint64_t>(id.size) > kPlacedPagesBytes)
    return;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const PlacedPage& e : entries_)
      if (e.path == path && e.page == id) return;
  }
  PlacedPage note;
  note.path = path;
  note.page = id;
  note.bytes = bytes();
  note.tag = std::move(tag);
  note.plain = true;
  if (!note.bytes || note.bytes->size() != static_cast<size_t>(id.size)) return;
  Note(std::move(note));
}

std::optional<PlacedPage> PlacedPages::Current(const std::string& path) {
  std::optional<PlacedPage> found;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const PlacedPage& e : entries_)
      if (e.path == path) found = e;
  }
  if (!found) return std::nullopt;
  if (base::RegularFileIdentity(found->path) == found->page &&
      (!found->versioned() || base::RegularFileIdentity(found->version_full) == found->version))
    return found;
  Drop(path);
  return std::nullopt;
}

void PlacedPages::Versioned(const std::string& path, const LaterVersion* later, const std::string& full,
                            const std::string& name) {
  const auto kept = full.empty() ? std::nullopt : base::RegularFileIdentity(full);
  std::shared_ptr<LaterVersion> ended;  // let go of outside the lock
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->path != path) continue;
    if (it->later.get() != later) return;
    ended = std::move(it->later);
    if (!kept || static_cast<size_t>(kept->size) != it->bytes->size()) {
      entries_.erase(it);
      return;
    }
    it->version_full = full;
    it->version_name = name;
    it->version = *kept;
    return;
  }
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
  // (Never destroyed: a folder's host going away at exit still tells it of
  // the versions it kept.)
  static PlacedPages* notes = new PlacedPages();
  return *notes;
}

}  // namespace fernwick::commits

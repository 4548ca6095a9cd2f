#include "core/pages/state/page_memo.h"

#include <cstring>

namespace fernwick::server::page_state {

size_t PageMemo::Footprint(const Entry& e) {
  size_t n = e.bytes ? e.bytes->size() : 0;
  if (e.inspection) {
    for (auto names : {pageadmission::TagNames::kBlockEditor, pageadmission::TagNames::kOldPage}) {
      for (const pageadmission::RawTag& t : e.inspection->Tags(names)) n += t.text.size();
    }
  }
  return n;
}

std::shared_ptr<const PageMemo::Entry> PageMemo::Peek(const std::string& path) const {
  std::lock_guard lock(mu_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->path != path) continue;
    slots_.splice(slots_.begin(), slots_, it);
    return slots_.front().entry;
  }
  return nullptr;
}

std::shared_ptr<const PageMemo::Entry> PageMemo::Match(const std::string& path, std::string_view bytes) const {
  std::shared_ptr<const Entry> e = Peek(path);
  if (!e || e->bytes->size() != bytes.size() || std::memcmp(e->bytes->data(), bytes.data(), bytes.size()) != 0)
    return nullptr;
  return e;
}

void PageMemo::Put(const std::string& path, std::shared_ptr<const Entry> e) {
  const size_t footprint = Footprint(*e);
  std::lock_guard lock(mu_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->path != path) continue;
    bytes_ -= it->footprint;
    slots_.erase(it);
    break;
  }
  if (footprint > kMaxBytes) return;
  while (!slots_.empty() && (slots_.size() >= kMaxEntries || bytes_ + footprint > kMaxBytes)) {
    bytes_ -= slots_.back().footprint;
    slots_.pop_back();
  }
  slots_.push_front(Slot{path, std::move(e), footprint});
  bytes_ += footprint;
}

void PageMemo::Forget(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->path != path) continue;
    bytes_ -= it->footprint;
    slots_.erase(it);
    return;
  }
}

}  // namespace fernwick::server::page_state

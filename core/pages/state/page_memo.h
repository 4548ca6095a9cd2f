// What the save road worked out about the bytes it last wrote to each page:
// the bytes themselves (shared, never changed), their hash, their prescan
// and their inspection, and the identity the file took with them. The next
// save of the page finds the file with that identity, or else compares the
// file with those bytes as it reads it; when the file still holds exactly
// them, it takes them, their hash and scans from here instead of reading
// and working them out again.
// An entry is only ever used for bytes equal to its own (an identity is
// only kept when any later write shows in it: base::WrittenBeforePlaced),
// so a stale or foreign entry costs a comparison, never a wrong answer.
//
// Bounded: at most kMaxEntries pages and kMaxBytes of page bytes; the least
// recently used entry goes first, and a page larger than the bound is not
// kept. Safe for use by several threads.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/history/admission/page_inspection.h"
#include "core/pages/state/page_prescan.h"
#include "lib/base/file_identity.h"

namespace fernwick::server::page_state {

class PageMemo {
 public:
  static constexpr size_t kMaxEntries = 16;
  static constexpr size_t kMaxBytes = size_t{128} << 20;

  struct Entry {
    std::shared_ptr<const std::string> bytes;
    std::string hash;  // versions::Hash(*bytes)
    std::optional<PagePrescan> scan;  // PagePrescan::Of(*bytes); none when not made yet
    // The inspection of *bytes with its kind already worked out (so it is
    // only read from now on); none when the writer had none at hand.
    std::optional<pageadmission::PageInspection> inspection;
    // The identity of the file holding *bytes as their write left it; none
    // when not known to show every later write.
    std::optional<base::FileIdentity> placed;
  };

  // The entry of path when it holds exactly bytes, else none.
  std::shared_ptr<const Entry> Match(const std::string& path, std::string_view bytes) const;
  // The entry of path, whatever the file holds (the caller compares).
  std::shared_ptr<const Entry> Peek(const std::string& path) const;
  // Keeps e as path's entry (replacing any).
  void Put(const std::string& path, std::shared_ptr<const Entry> e);
  // Drops path's entry.
  void Forget(const std::string& path);

 private:
  struct Slot {
    std::string path;
    std::shared_ptr<const Entry> entry;
    size_t footprint;
  };
  static size_t Footprint(const Entry& e);

  mutable std::mutex mu_;
  mutable std::list<Slot> slots_;  // most recently used first
  size_t bytes_ = 0;
};

}  // namespace fernwick::server::page_state

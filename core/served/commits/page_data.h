// The data of the pages a served folder's lanes write, read once per write
// and shared by everything that needs it: the read-required check and the
// data-loss guard.
//
// PageDataReader reads a page's island (the guard's view of its data) and
// keeps, per document, the last few pages it read with their islands and
// the record a full read leaves. A page that differs from the document's
// latest read page only inside its list of items is read from that earlier
// read (dataguard::ExtractIslandChanged), not parsed whole; the answer is
// the whole read's exactly. The cache is bounded in entries and bytes.
//
// SidecarText gives the sidecar's text straight from an island when the
// island's data is exactly what the sidecar's own read would give: the page
// reads no codec, holds no grid, carries neither per-serve attributes nor
// page state. Otherwise the caller reads the page for its sidecar.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/commits/commit_types.h"

namespace fernwick::dataapi {
class Document;
class ListRecord;
}  // namespace fernwick::dataapi

namespace fernwick::commits {

inline constexpr size_t kPageDataEntries = 8;
inline constexpr size_t kPageDataPerDocument = 2;
inline constexpr size_t kPageDataBytes = size_t{96} << 20;

class PageDataReader {
 public:
  // The island of page, a page of the document key.
  std::shared_ptr<const PageIsland> Read(const std::string& key, std::string_view page);
  // The same of bytes held shared, which the reader keeps without a copy.
  std::shared_ptr<const PageIsland> Read(const std::string& key, std::shared_ptr<const std::string> page);
  // The island of page when it is one this reader holds for key; null else.
  std::shared_ptr<const PageIsland> Held(const std::string& key, std::string_view page) const;
  // Keeps island, read elsewhere from page (ReadWrittenIsland), as the
  // island of page for key, and gives the one now held for page.
  // (page is held shared: the reader keeps it without a copy.)
  std::shared_ptr<const PageIsland> Offer(const std::string& key, std::shared_ptr<const std::string> page,
                                          std::shared_ptr<const PageIsland> island);

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const PageIsland> island;
    std::shared_ptr<const dataapi::ListRecord> record;
  };
  void Keep(Entry made);
  // Read, of bytes when they are page held shared, else of a copy made.
  std::shared_ptr<const PageIsland> ReadKept(const std::string& key, std::string_view page,
                                            std::shared_ptr<const std::string> bytes);

  mutable std::mutex mu_;
  std::deque<Entry> entries_;  // newest last; guarded by mu_
};

// What the bytes of a page tell of reading its island, found in one pass:
// whether they are a page read through its stored form (no tree of them
// reads it), name a codec, or hold a grid's opening tag (dataapi::kGridOpen,
// as ReadDocument looks for it). The sidecar's own read of a page with any
// of the three differs from the guard's.
struct IslandLook {
  bool merged = false;
  bool codec = false;
  bool grids = false;
  bool reads_otherwise() const { return merged || codec || grids; }
};
IslandLook LookForIsland(std::string_view page);

// The island of page read from parsed, the tree a data write parsed page
// into (and, after the write, changed it into): equal to what Read gives for
// page, without parsing it again. Null when page must be read whole: it may
// carry page state or per-serve attributes, or its data cannot be read from
// the tree. look is LookForIsland(page) when the caller found it already
// (beside the parse, say).
std::shared_ptr<const PageIsland> ReadWrittenIsland(std::string_view page, dataapi::Document& parsed,
                                                    std::optional<IslandLook> look = std::nullopt);

// The reader the lanes of every folder share.
PageDataReader& SharedPageData();

// The sidecar text of the page a reader read island from: the data as
// JSON, or none when the page holds no data; nullopt when it must be read
// from the page itself (see the file comment).
std::optional<std::optional<std::string>> SidecarText(const PageIsland& island);

}  // namespace fernwick::commits

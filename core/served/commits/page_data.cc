#include "core/served/commits/page_data.h"

#include <utility>

#include "core/data/rules/changed_read.h"
#include "core/data/rules/read_document.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/loss_guard/island_keys.h"
#include "core/history/loss_guard/measures.h"
#include "core/shared/html_edits/markup_scan.h"
#include "core/shared/html_edits/start_tag.h"
#include "lib/base/needles.h"

namespace fernwick::commits {
namespace {

const dataguard::IslandExtractor& Extractor() {
  static const dataguard::IslandExtractor ext;
  return ext;
}

std::shared_ptr<PageIsland> IslandOf(base::Result<std::optional<dataapi::Value>> read) {
  auto out = std::make_shared<PageIsland>();
  if (read) {
    out->readable = true;
    out->v = std::move(*read);
  }
  return out;
}

size_t EntryBytes(const std::string& bytes) { return bytes.size() * 2; }  // the page and about as much island

// Whether an island's data is the sidecar's own read of the page. The
// guard's read differs from the sidecar's in codecs (sheets in their digest
// view), grids, page state and the per-serve attributes it strips.
bool ShapedForSidecar(const PageIsland& island) {
  if (!island.readable) return false;
  if (!island.v) return true;
  return island.v->IsObject() && island.v->object().Get(dataguard::kCodecsKey) == nullptr &&
         island.v->object().Get(dataguard::kIslandDataKey) != nullptr;
}

// LookForIsland(page) and the guard read's look, in one pass.
IslandLook LookForIslandAndRead(std::string_view page, dataapi::PageLook* read) {
  static_assert(dataguard::kMergeMarker == "merge=");
  static const base::NeedleSet kLook = dataapi::LookNeedles({dataguard::kMergeMarker, "@codec"});
  uint64_t found = 0;
  *read = dataapi::LookThrough(page, kLook, &found);
  return IslandLook{(found & 1) != 0, (found & 2) != 0, read->grids};
}

// Equal bytes, known without a comparison when both are one buffer.
bool SameBytes(const std::string& held, std::string_view page) {
  return held.size() == page.size() && (held.data() == page.data() || std::string_view(held) == page);
}

}  // namespace

std::shared_ptr<const PageIsland> PageDataReader::Held(const std::string& key, std::string_view page) const {
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->key == key && SameBytes(*it->bytes, page)) return it->island;
  return nullptr;
}

std::shared_ptr<const PageIsland> PageDataReader::Read(const std::string& key, std::string_view page) {
  return ReadKept(key, page, nullptr);
}

std::shared_ptr<const PageIsland> PageDataReader::Read(const std::string& key,
                                                       std::shared_ptr<const std::string> page) {
  const std::string_view bytes = *page;
  return ReadKept(key, bytes, std::move(page));
}

std::shared_ptr<const PageIsland> PageDataReader::ReadKept(const std::string& key, std::string_view page,
                                                           std::shared_ptr<const std::string> bytes) {
  Entry earlier;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->key != key) continue;
      if (SameBytes(*it->bytes, page)) return it->island;
      if (!earlier.bytes && it->record && it->island->v) earlier = *it;
    }
  }
  Entry made{key, bytes ? std::move(bytes) : std::make_shared<const std::string>(page), nullptr, nullptr};
  if (earlier.bytes) {
    if (auto changed = Extractor().ExtractChanged(*earlier.record, *earlier.bytes, *earlier.island->v, page)) {
      auto island = IslandOf(std::optional<dataapi::Value>(std::move(changed->island)));
      // The stretch read holds no script, grid or page state, and the
      // <html> tag lies in the bytes the two pages share.
      island->sidecar_data = earlier.island->sidecar_data && ShapedForSidecar(*island);
      island->from = earlier.island;
      island->splice = std::move(changed->splice);
      made.record = std::move(changed->record);
      if (made.record) island->list_key = dataapi::RecordKey(*made.record);
      made.island = std::move(island);
    }
  }
  if (!made.island) {
    // One look through the page serves the read and the question whether
    // the sidecar's read of it is the same (nothing in it reads otherwise,
    // and it carries no per-serve attributes).
    dataapi::PageLook look;
    const IslandLook seen = LookForIslandAndRead(page, &look);
    dataguard::RecordedIsland read = Extractor().ExtractRecordedLooked(page, look, seen.merged);
    auto island = IslandOf(std::move(read.island));
    island->sidecar_data =
        ShapedForSidecar(*island) && !seen.reads_otherwise() && !htmlutil::CarriesServedAttrs(page);
    made.record = std::move(read.record);
    if (made.record) island->list_key = dataapi::RecordKey(*made.record);
    made.island = std::move(island);
  }
  auto island = made.island;
  Keep(std::move(made));
  return island;
}

std::shared_ptr<const PageIsland> PageDataReader::Offer(const std::string& key,
                                                        std::shared_ptr<const std::string> page,
                                                        std::shared_ptr<const PageIsland> island) {
  if (auto held = Held(key, *page)) return held;
  Keep(Entry{key, std::move(page), island, nullptr});
  return island;
}

IslandLook LookForIsland(std::string_view page) {
  static const base::NeedleSet kDiffers({{"merge=", false}, {"@codec", false}, {dataapi::kGridOpen, false}});
  const uint64_t found = kDiffers.Find(page);
  return IslandLook{(found & 1) != 0, (found & 2) != 0, (found & 4) != 0};
}


std::shared_ptr<const PageIsland> ReadWrittenIsland(std::string_view page, dataapi::Document& parsed,
                                                    std::optional<IslandLook> look) {
  if (!look) look = LookForIsland(page);
  // Pages read through their stored form, or without their per-serve
  // attributes, are not the bytes the tree was made from.
  if (look->merged) return nullptr;
  // The per-serve attributes stand in the root tag: only the page up to its
  // end is looked at.
  if (auto tag = htmlutil::FindHtmlStartTag(page)) {
    const std::string head(page.substr(0, tag->close + 1));
    if (htmlutil::StripToken(head).size() != head.size()) return nullptr;
  }
  auto read = dataapi::ReadGuardDocument(page, parsed);
  if (!read) return nullptr;
  auto island = IslandOf(dataguard::IslandOfGuardRead(std::move(*read)));
  island->sidecar_data = ShapedForSidecar(*island) && !look->reads_otherwise();
  return island;
}

void PageDataReader::Keep(Entry made) {
  std::lock_guard<std::mutex> l(mu_);
  // The document keeps its newest pages; the oldest go first everywhere.
  size_t mine = 0;
  for (const Entry& e : entries_) mine += e.key == made.key;
  for (auto it = entries_.begin(); mine + 1 > kPageDataPerDocument && it != entries_.end();) {
    if (it->key == made.key) {
      it = entries_.erase(it);
      --mine;
    } else {
      ++it;
    }
  }
  entries_.push_back(std::move(made));
  size_t held = 0;
  for (const Entry& e : entries_) held += EntryBytes(*e.bytes);
  while (entries_.size() > kPageDataEntries || (entries_.size() > 1 && held > kPageDataBytes)) {
    held -= EntryBytes(*entries_.front().bytes);
    entries_.pop_front();
  }
}

PageDataReader& SharedPageData() {
  static PageDataReader reader;
  return reader;
}

std::optional<std::optional<std::string>> SidecarText(const PageIsland& island) {
  if (!island.sidecar_data) return std::nullopt;
  if (!island.v) return std::optional<std::string>();
  const dataapi::Value* data = island.v->object().Get(dataguard::kIslandDataKey);
  if (data == nullptr) return std::nullopt;
  auto text = dataapi::Marshal(*data);
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::move(*text));
}

}  // namespace fernwick::commits

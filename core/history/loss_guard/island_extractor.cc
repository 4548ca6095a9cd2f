#include "core/history/loss_guard/island_extractor.h"

#include "core/data/rules/changed_read.h"
#include "core/data/rules/write_document.h"
#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/guard_errors.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/measures.h"
#include "core/shared/html_edits/start_tag.h"

namespace fernwick::dataguard {

bool IslandExtractor::CanRestore(std::string_view page, const dataapi::Value& island) const {
  return Restore(page, island).has_value();
}

base::Result<std::optional<dataapi::Value>> IslandExtractor::Extract(std::string_view page) const {
  if (!htmlutil::CarriesServedAttrs(page)) return ExtractIsland(page);
  return ExtractIsland(htmlutil::StripToken(std::string(page)));
}

RecordedIsland IslandExtractor::ExtractRecorded(std::string_view page) const {
  // Only a page whose stored bytes are its bytes is recorded: a record
  // places items by their offsets in the bytes read.
  // (Most pages carry none of the per-serve attributes: no copy is made.)
  if (!htmlutil::CarriesServedAttrs(page)) return ExtractIslandRecorded(page);
  return RecordedIsland{ExtractIsland(htmlutil::StripToken(std::string(page))), nullptr};
}

RecordedIsland IslandExtractor::ExtractRecordedLooked(std::string_view page, const dataapi::PageLook& look,
                                                      bool merge) const {
  if (!htmlutil::CarriesServedAttrs(page)) return ExtractIslandRecorded(page, look, merge);
  return RecordedIsland{ExtractIsland(htmlutil::StripToken(std::string(page))), nullptr};
}

std::optional<ChangedIsland> IslandExtractor::ExtractChanged(const dataapi::ListRecord& record,
                                                             std::string_view before,
                                                             const dataapi::Value& before_island,
                                                             std::string_view page) const {
  // The earlier bytes carried none of the per-serve attributes; the <html>
  // start tag that would carry them lies before the list, in the bytes the
  // two versions share, so the new bytes carry none either.
  return ExtractIslandChanged(record, before, before_island, page);
}

base::Result<std::string> IslandExtractor::Restore(std::string_view page, const dataapi::Value& island) const {
  if (!island.IsObject() || HasCodecs(island)) return base::Fail(CannotRestoreError());
  const dataapi::Value* data = island.object().Get(kIslandDataKey);
  if (data == nullptr) return base::Fail(CannotRestoreError());
  auto written = dataapi::WriteDocument(page, *data);
  if (!written) return base::Fail(WrapFixed(CannotRestoreError(), written.error()));
  auto back = Extract(written->HTML);
  if (!back) return base::Fail(WrapFixed(CannotRestoreError(), back.error()));
  if (!*back || !IslandsEqual(**back, island)) return base::Fail(CannotRestoreError());
  return std::move(written->HTML);
}

}  // namespace fernwick::dataguard

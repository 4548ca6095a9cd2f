#include "core/dataguard/island_extractor.h"

#include "core/dataapi/write_document.h"
#include "core/dataguard/codec_rows.h"
#include "core/dataguard/guard_errors.h"
#include "core/dataguard/island.h"
#include "core/dataguard/measures.h"
#include "core/htmlutil/start_tag.h"

namespace fernwick::dataguard {

bool IslandExtractor::CanRestore(std::string_view page, const dataapi::Value& island) const {
  return Restore(page, island).has_value();
}

base::Result<std::optional<dataapi::Value>> IslandExtractor::Extract(std::string_view page) const {
  return ExtractIsland(htmlutil::StripToken(std::string(page)));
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

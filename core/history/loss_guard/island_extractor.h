// How the guard reads and restores a page's data: the Extractor interface,
// and IslandExtractor, the one the document server gives its Guard.
//
// IslandExtractor reads islands from page bytes after taking out the
// per-serve attributes that served pages carry in their <html> tag, and
// restores an island by writing its "api" data back through the page data
// writer. It refuses (the guard's cannot-restore error) an island that
// declares codec fields (sheets) or has no "api" member, and a write whose
// page does not read back to an equal island. It keeps no state, so one
// value may serve many tasks at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/values/value.h"
#include "core/history/loss_guard/island.h"
#include "lib/base/error.h"

namespace fernwick::dataguard {

// What the guard needs of the owner to read and restore page data. Called
// from several tasks at once for different pages.
class Extractor {
 public:
  virtual ~Extractor() = default;
  // Extract(page), and the page's record when it has one.
  virtual RecordedIsland ExtractRecorded(std::string_view page) const { return RecordedIsland{Extract(page), nullptr}; }
  // ExtractRecorded(page), given look, the page's dataapi::LookThrough, and
  // whether it holds kMergeMarker, found already.
  virtual RecordedIsland ExtractRecordedLooked(std::string_view page, const dataapi::PageLook& /*look*/,
                                               bool /*merge*/) const {
    return ExtractRecorded(page);
  }
  // The island of page, a later version of before, whose island (read with
  // ExtractRecorded or ExtractChanged) was before_island and left record:
  // equal to Extract(page) with an island; nullopt when it cannot be read
  // that way (read it whole).
  virtual std::optional<ChangedIsland> ExtractChanged(const dataapi::ListRecord& /*record*/,
                                                      std::string_view /*before*/,
                                                      const dataapi::Value& /*before_island*/,
                                                      std::string_view /*page*/) const {
    return std::nullopt;
  }
  // Whether Restore would succeed for these bytes and this island.
  virtual bool CanRestore(std::string_view page, const dataapi::Value& island) const = 0;
  // The page's island; nullopt when the page holds no data; an error when
  // its data cannot be read.
  virtual base::Result<std::optional<dataapi::Value>> Extract(std::string_view page) const = 0;
  // The page bytes with the island's data written into them, reading back to
  // an equal island; else the cannot-restore error (possibly wrapping a cause).
  virtual base::Result<std::string> Restore(std::string_view page, const dataapi::Value& island) const = 0;
};

// The Extractor over the page data reader and writer.
class IslandExtractor final : public Extractor {
 public:
  bool CanRestore(std::string_view page, const dataapi::Value& island) const override;
  base::Result<std::optional<dataapi::Value>> Extract(std::string_view page) const override;
  RecordedIsland ExtractRecorded(std::string_view page) const override;
  RecordedIsland ExtractRecordedLooked(std::string_view page, const dataapi::PageLook& look, bool merge) const override;
  std::optional<ChangedIsland> ExtractChanged(const dataapi::ListRecord& record, std::string_view before,
                                              const dataapi::Value& before_island,
                                              std::string_view page) const override;
  base::Result<std::string> Restore(std::string_view page, const dataapi::Value& island) const override;
};

}  // namespace fernwick::dataguard

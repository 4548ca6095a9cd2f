#include "core/served/commits/page_marks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/shared/html_edits/banner.h"
#include "core/served/storage/page_split.h"
#include "core/carried/app_scripts/script_cache.h"
#include "core/carried/app_scripts/script_tags.h"
#include "core/carried/page_runtime/projection.h"
#include "lib/base/needles.h"
#include "lib/base/pass_times.h"
#include "lib/base/scan_parts.h"

namespace fernwick::commits {
namespace {

// The needles' bits: the local markers, then the region's, then the
// link's, then the banner's and the boot script's, then the two of outside
// scripts pointed at local copies (pageapps::MayHoldLocalScripts).
constexpr size_t kLocalCount = std::size(wispruntime::kLocalMarkers);
constexpr uint64_t kLocalBits = (uint64_t{1} << kLocalCount) - 1;
constexpr uint64_t kRegionBit = uint64_t{1} << kLocalCount;
constexpr uint64_t kStylesheetBit = uint64_t{1} << (kLocalCount + 1);
constexpr uint64_t kBannerBits = uint64_t{3} << (kLocalCount + 2);
constexpr uint64_t kScriptBits = uint64_t{3} << (kLocalCount + 4);

std::vector<base::Needle> Needles() {
  std::vector<base::Needle> needles;
  for (std::string_view m : wispruntime::kLocalMarkers) needles.push_back({m, true});
  needles.push_back({served::kRegionMarker, true});
  needles.push_back({kStylesheetMarker, false});
  needles.push_back({htmlutil::kBannerStart, false});
  needles.push_back({htmlutil::kOfflineBootTag, false});
  needles.push_back({pageapps::kAppScriptPrefix, false});
  needles.push_back({pageapps::kAuthoredURLAttr, false});
  return needles;
}

const base::NeedleSet& MarkNeedles() {
  static const base::NeedleSet set(Needles());
  return set;
}

}  // namespace

size_t MarksReach() {
  static const size_t reach = [] {
    size_t n = 0;
    for (const base::Needle& m : Needles()) n = std::max(n, m.text.size());
    return n;
  }();
  return reach;
}

namespace {
base::PassTime marks_pass("folder.marks");
}  // namespace

PageMarks MarksOf(std::string_view page) {
  base::TimedPass timed(marks_pass);
  // (A large page's parts are looked through side by side, each reaching
  // far enough into the next for a mark where they meet.)
  base::ScanSplit split;
  split.overlap = MarksReach() - 1;
  std::array<uint64_t, base::kScanParts> in_part{};
  const size_t parts = base::ScanInParts(
      page, split, [&in_part](size_t i, std::string_view bytes) { in_part[i] = MarkNeedles().Find(bytes); });
  uint64_t found = 0;
  for (size_t i = 0; i < parts; ++i) found |= in_part[i];
  PageMarks m;
  m.addresses = (found & (kLocalBits | kScriptBits)) != 0;
  m.region = (found & kRegionBit) != 0;
  m.stylesheet = (found & kStylesheetBit) != 0;
  m.banner = (found & kBannerBits) != 0;
  return m;
}

}  // namespace fernwick::commits

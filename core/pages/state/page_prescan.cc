#include "core/pages/state/page_prescan.h"

#include "core/data/commit_record/find.h"
#include "core/data/rules/read_document.h"
#include "core/shared/html_edits/banner.h"
#include "core/history/admission/floor.h"
#include "core/carried/app_scripts/script_cache.h"
#include "core/carried/app_scripts/script_tags.h"
#include "core/carried/page_runtime/projection.h"
#include "lib/base/needles.h"

namespace fernwick::server::page_state {
namespace {

namespace pa = pageadmission;

// Needle bits: single needles first, then the groups.
enum Bit : uint64_t {
  kOfflineBoot = 1 << 0,
  kBanner = 1 << 1,
  kMerge = 1 << 2,
  kCommit = 1 << 3,
  kFloor = 1 << 4,
  kGrid = 1 << 5,
  kRulesName = 1 << 6,
};
constexpr int kFirstTag = 7;
constexpr int kTagCount = static_cast<int>(std::size(pa::kInspectedTags));
constexpr int kFirstLocal = kFirstTag + kTagCount;
constexpr int kLocalCount = static_cast<int>(std::size(wispruntime::kLocalMarkers));
// After the runtime's markers, the two of outside scripts pointed at local
// copies (pageapps::MayHoldLocalScripts).
constexpr int kScriptCount = 2;
constexpr int kFirstWord = kFirstLocal + kLocalCount + kScriptCount;
constexpr int kWordCount = static_cast<int>(std::size(wispruntime::kProjectionWords));
static_assert(kFirstWord + kWordCount <= 64);

uint64_t Range(int first, int count) { return ((uint64_t{1} << count) - 1) << first; }

const base::NeedleSet& Needles() {
  static const base::NeedleSet set([] {
    std::vector<base::Needle> n = {{htmlutil::kOfflineBootTag, false},
                                   {htmlutil::kBannerStart, false},
                                   {pa::kMergeWord, true},
                                   {commitrecord::kCommitAttr, true},
                                   {pa::kFloorTagName, true},
                                   {dataapi::kGridOpen, false},
                                   {dataapi::kRulesNameTail, true}};
    for (std::string_view t : pa::kInspectedTags) n.push_back({t, true});
    for (std::string_view m : wispruntime::kLocalMarkers) n.push_back({m, true});
    n.push_back({pageapps::kAppScriptPrefix, false});
    n.push_back({pageapps::kAuthoredURLAttr, false});
    // (the character reference exactly, as projection looks for it)
    n.push_back({wispruntime::kProjectionWords[0], true});
    n.push_back({wispruntime::kProjectionWords[1], false});
    return n;
  }());
  return set;
}

}  // namespace

PagePrescan PagePrescan::Of(std::string_view page) {
  const uint64_t found = Needles().Find(page);
  PagePrescan p;
  p.offline_boot = found & kOfflineBoot;
  p.banner = found & kBanner;
  p.merge = found & kMerge;
  p.commit_record = found & kCommit;
  p.floor_tag = found & kFloor;
  p.grid = found & kGrid;
  p.rules_name = found & kRulesName;
  p.tags = found & Range(kFirstTag, kTagCount);
  static_assert(pa::kInspectedTags[1] == "<article");
  p.article = found & Range(kFirstTag + 1, 1);
  static_assert(pa::kInspectedTags[0] == "<script");
  p.script = found & Range(kFirstTag, 1);
  p.local_runtime = found & Range(kFirstLocal, kLocalCount + kScriptCount);
  p.projection_words = found & Range(kFirstWord, kWordCount);
  return p;
}

}  // namespace fernwick::server::page_state

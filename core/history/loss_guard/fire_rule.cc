#include "core/history/loss_guard/fire_rule.h"

#include "core/history/loss_guard/measures.h"

namespace fernwick::dataguard {

namespace {

constexpr int64_t kMinRemovedItems = 2;
constexpr int64_t kMinDestroyedLeaves = 3;
constexpr double kMinLeafFrac = 0.3;
constexpr double kMinMassFrac = 0.25;
constexpr int64_t kMinPlaceholderResets = 3;
constexpr double kMinResetFrac = 0.3;
constexpr int64_t kSmallPageLeaves = 3;

}  // namespace

bool ShouldFire(std::string_view provenance, bool unconfirmed_work, const dataapi::Value& before,
                const dataapi::Value& after, const Destruction& d, bool proven_reader) {
  if (IsAbsent(before) || IsEmptyIsland(before)) return false;
  if (IsAbsent(after)) return true;
  if (proven_reader) return d.AnyDestruction && NearTotalWipe(before, after);
  if (provenance == kExternal && d.AnyDestruction) return true;
  if (provenance == kExternal && d.ModifiedAtoms >= 1 && unconfirmed_work) return true;
  if (provenance == kUIBackground && d.AnyDestruction) return true;
  if (d.RemovedItems >= kMinRemovedItems) return true;
  if (d.ItemWipes >= 1) return true;
  if (d.HugeWipes >= 1) return true;
  if (d.DestroyedLeaves >= kMinDestroyedLeaves && d.LeafFrac >= kMinLeafFrac && d.MassFrac >= kMinMassFrac) return true;
  if (d.PlaceholderResets >= kMinPlaceholderResets && d.ResetFrac >= kMinResetFrac) return true;
  if (d.LeafCount <= kSmallPageLeaves && d.DestroyedLeaves - d.CodecDestroyedLeaves >= 1 &&
      d.DestroyedLeaves == d.LeafCount) {
    return true;
  }
  return false;
}

}  // namespace fernwick::dataguard

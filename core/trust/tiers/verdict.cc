#include "core/trust/tiers/verdict.h"

#include "lib/base/crypto.h"

namespace fernwick::tier {

std::string_view String(Tier t) {
  switch (t) {
    case Tier::kTeam: return "team";
    case Tier::kEcosystem: return "ecosystem";
    case Tier::kMine: return "mine";
    default: return "unknown";
  }
}

std::string BoundCode(const codeset::Set& set) {
  return base::Sha256Hex("fernwick-code\nfirst=" + set.Hash + "\nsecond=" + set.HashV2 + "\n");
}

bool ReachesUnpinned(const codeset::Set& set) { return !set.Unpinned.empty() || !set.UnpinnedV2.empty(); }

}  // namespace fernwick::tier

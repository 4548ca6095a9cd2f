#include "core/tier/verdict.h"

namespace fernwick::tier {

std::string_view String(Tier t) {
  switch (t) {
    case Tier::kTeam: return "team";
    case Tier::kEcosystem: return "ecosystem";
    case Tier::kMine: return "mine";
    default: return "unknown";
  }
}

}  // namespace fernwick::tier

// The fixed sample content the app shows and proposes when it runs on sample
// data instead of the core: folders to serve, folders to trust, and the
// folders the older local app still serves. Paths are written as snapshots
// write them (home folder "~").
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "app/model/folder.h"

namespace fernwick::app::strings::SampleData {

// Four sample folders to serve, in the order they are proposed.
inline constexpr std::array<std::string_view, 4> servePaths = {"~/Sites/prototypes", "~/corvanta/velmora/apps",
                                                               "~/Sites/blog", "~/CorvantaLocal/velmora"};

// The sample folders Corvanta Local still serves.
inline constexpr std::array<std::string_view, 2> corvantaLocalPaths = {"~/CorvantaLocal/velmora",
                                                                       "~/CorvantaLocal/Design Team"};

// Three sample folders to trust, widest first: Documents (23 documents),
// Notes (4) and Recipes (7), the last two inside Documents.
const std::vector<model::TrustCandidate>& trustCandidates();

}  // namespace fernwick::app::strings::SampleData

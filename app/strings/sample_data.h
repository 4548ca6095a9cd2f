// The fixed sample content the app shows and proposes when it runs on sample
// data instead of the core: folders to serve, folders to trust, and the
// folders the older local app still serves. Paths are written as snapshots
// write them (home folder "~").
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "app/model/folder.h"
#include "app/model/recent_document.h"
#include "app/model/screen_enums.h"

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

// The five recent documents of the fiveDocuments profile, in order:
// budget.fernwick in ~/Downloads, recipe-box.fernwick in ~/Documents (its
// file missing, 9 versions kept), trip-plan.fernwick in ~/Documents,
// reading-list.fernwick in ~/Desktop and invoice.fernwick in
// ~/Documents/Work.
const std::vector<model::RecentDocument>& fiveDocuments();

// The recent documents and the folders of a profile's sample content, in
// the profile's order: fiveDocuments has the five documents and no folder;
// trustedFolder has todo and budget, and Notes with Journal and Clips inside
// it; servedFolder has index and todo, and Notes and the served prototypes.
// The other profiles have neither (their sample content is not seeded).
std::vector<model::RecentDocument> documents(model::Persona persona);
std::vector<model::Folder> folders(model::Persona persona);

}  // namespace fernwick::app::strings::SampleData

#include "app/strings/sample_data.h"

namespace fernwick::app::strings::SampleData {

const std::vector<model::TrustCandidate>& trustCandidates() {
  static const std::vector<model::TrustCandidate> candidates = {
      {.name = "Documents", .path = "~/Documents", .documents = 23},
      {.name = "Notes", .path = "~/Documents/Notes", .documents = 4},
      {.name = "Recipes", .path = "~/Documents/Recipes", .documents = 7},
  };
  return candidates;
}

}  // namespace fernwick::app::strings::SampleData

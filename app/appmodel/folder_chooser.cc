#include "app/appmodel/folder_chooser.h"

#include <algorithm>

#include "app/controls/sheet_rules.h"
#include "app/sample/sample_data.h"

namespace fernwick::app::appmodel {
namespace {

namespace Sample = sample::SampleData;

std::optional<std::string> Path(const std::optional<model::TrustCandidate>& c) {
  if (!c) return std::nullopt;
  return c->path;
}

}  // namespace

std::optional<std::string> SampleFolderChooser::first(const model::HostSnapshot& snapshot) {
  return std::string(Sample::servePaths[controls::ServeRules::firstPick(snapshot) % Sample::servePaths.size()]);
}

void SampleFolderChooser::choose(const std::optional<std::string>& after, const model::HostSnapshot&,
                                 PathDone done) {
  const auto& paths = Sample::servePaths;
  size_t next = 0;
  if (after) {
    const auto at = std::find(paths.begin(), paths.end(), *after);
    if (at != paths.end()) next = (static_cast<size_t>(at - paths.begin()) + 1) % paths.size();
  }
  done(std::string(paths[next]));
}

void SampleFolderChooser::chooseToTrust(const std::optional<std::string>& after, const model::HostSnapshot& snapshot,
                                        PathDone done) {
  done(after ? Path(controls::TrustRules::pick(*after, snapshot)) : Path(controls::TrustRules::firstPick(snapshot)));
}

}  // namespace fernwick::app::appmodel

#include "app/shellrules/spotlight_apps.h"

#include <algorithm>

#include "app/launch/launch_arguments.h"
#include "app/strings/texts.h"

namespace fernwick::app::shellrules {

namespace {

std::string Fingerprint(const model::InstalledApp& app) {
  std::string out = app.name;
  out += '\0';
  out += app.launcher;
  return out;
}

}  // namespace

SpotlightApps::SpotlightApps(SpotlightIndex& index, std::function<void(const std::string&)> open)
    : index_(index), open_(std::move(open)) {}

SearchItem SpotlightApps::item(const model::InstalledApp& app) {
  SearchItem out{.id = app.id,
                 .domain = std::string(domain),
                 .title = app.name,
                 .contentDescription = std::string(strings::Apps::spotlightDescription),
                 .launcher = app.launcher};
  size_t start = 0;
  while (start <= app.name.size()) {
    size_t space = app.name.find(' ', start);
    if (space == std::string::npos) space = app.name.size();
    if (space > start) out.keywords.push_back(app.name.substr(start, space - start));
    start = space + 1;
  }
  return out;
}

void SpotlightApps::update(const std::vector<model::InstalledApp>& apps) {
  std::map<std::string, std::string> current;
  std::vector<const model::InstalledApp*> changed;
  for (const model::InstalledApp& app : apps) {
    std::string print = Fingerprint(app);
    bool isChanged = !shown_ || shown_->empty();
    if (!isChanged) {
      auto it = shown_->find(app.id);
      isChanged = it == shown_->end() || it->second != print;
    }
    if (isChanged) changed.push_back(&app);
    current[app.id] = std::move(print);
  }
  if (shown_) {
    std::vector<std::string> gone;
    for (const auto& [id, print] : *shown_) {
      if (!current.contains(id)) gone.push_back(id);  // the map keeps them sorted
    }
    if (!gone.empty()) index_.deleteItems(gone);
  } else {
    index_.deleteAll(std::string(domain));
  }
  if (!changed.empty()) {
    std::vector<SearchItem> items;
    items.reserve(changed.size());
    for (const model::InstalledApp* app : changed) items.push_back(item(*app));
    index_.index(items);
  }
  shown_ = std::move(current);
  if (pendingOpen_ && shown_->contains(*pendingOpen_)) {
    std::string id = std::move(*pendingOpen_);
    pendingOpen_.reset();
    open_(id);
  }
}

bool SpotlightApps::continueActivity(const std::vector<std::string>& arguments) {
  std::optional<std::string> id = launch::LaunchArguments::openAppID(arguments);
  if (!id) return false;
  if (shown_ && !shown_->empty() && shown_->contains(*id)) {
    open_(*id);
    return true;
  }
  pendingOpen_ = std::move(*id);
  return true;
}

}  // namespace fernwick::app::shellrules

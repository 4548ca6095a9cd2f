#include "app/preview/sample_reducer.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/controls/unicode_text.h"
#include "app/preview/reducer_steps.h"

namespace fernwick::app::preview::SampleReducer {

using model::Folder;
using model::HostSnapshot;

HostSnapshot apply(const HostAction& action, HostSnapshot snapshot) {
  if (!steps::ApplyFolderAction(action, snapshot)) steps::ApplyOtherAction(action, snapshot);
  return snapshot;
}

namespace {

bool IsLocal(const Folder& f) { return std::holds_alternative<model::FolderOrigin::Local>(f.origin.value); }

// Whether path lies inside folder: it begins with folder and "/".
bool Inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

std::string newFolderID(std::string_view name, const HostSnapshot& snapshot) {
  std::string base = controls::LowerCase(name);
  for (char& c : base) {
    if (c == ' ') c = '-';
  }
  std::unordered_set<std::string_view> taken;
  for (const Folder& f : snapshot.folders) taken.insert(f.id);
  if (!taken.contains(base)) return base;
  // Each taken id is one folder's, so at most n + 1 tries for n folders.
  for (size_t n = 2;; ++n) {
    std::string id = base + "-" + std::to_string(n);
    if (!taken.contains(id)) return id;
  }
}

std::optional<std::string> nearestParent(std::string_view path, const HostSnapshot& snapshot) {
  const Folder* best = nullptr;
  for (const Folder& f : snapshot.folders) {
    if (!IsLocal(f) || !Inside(path, f.path)) continue;
    if (!best || f.path.size() > best->path.size()) best = &f;
  }
  if (!best) return std::nullopt;
  return best->id;
}

void adopt(std::string_view id, std::string_view path, HostSnapshot& snapshot) {
  // The path of the first folder of each id; a new parent changes no path,
  // so one map serves the whole pass.
  std::unordered_map<std::string_view, std::string_view> pathOf;
  for (const Folder& f : snapshot.folders) pathOf.try_emplace(f.id, f.path);
  std::vector<size_t> adopted;
  for (size_t i = 0; i < snapshot.folders.size(); ++i) {
    const Folder& f = snapshot.folders[i];
    if (!IsLocal(f) || f.id == id || !Inside(f.path, path)) continue;
    std::string_view parentPath;
    if (f.parentID) {
      if (auto it = pathOf.find(*f.parentID); it != pathOf.end()) parentPath = it->second;
    }
    if (parentPath.size() < path.size()) adopted.push_back(i);
  }
  for (size_t i : adopted) snapshot.folders[i].parentID = std::string(id);
}

std::optional<std::string> wireType(const HostAction& action) {
  std::optional<hostwire::WireActionRequest> w = hostwire::wire(action);
  if (!w) return std::nullopt;
  return std::move(w->type);
}

}  // namespace fernwick::app::preview::SampleReducer

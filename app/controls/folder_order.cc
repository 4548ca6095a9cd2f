#include "app/controls/folder_order.h"

#include <unordered_map>
#include <variant>

namespace fernwick::app::controls::FolderOrder {
namespace {

std::vector<std::string> idsAt(const model::HostSnapshot& snapshot, const std::vector<size_t>& places) {
  std::vector<std::string> out;
  out.reserve(places.size());
  for (size_t i : places) out.push_back(snapshot.folders[i].id);
  return out;
}

}  // namespace

std::vector<size_t> localFolderPlaces(const model::HostSnapshot& snapshot) {
  const std::vector<model::Folder>& folders = snapshot.folders;
  const size_t n = folders.size();
  constexpr size_t none = static_cast<size_t>(-1);
  // The place of each id (its first folder's), then each folder's children
  // in snapshot order, whatever their origin, as one flat list: those of
  // folder p are kids[start[p]] up to kids[start[p + 1]].
  std::unordered_map<std::string_view, size_t> place;
  place.reserve(n);
  for (size_t i = 0; i < n; ++i) place.emplace(folders[i].id, i);
  std::vector<size_t> parent(n, none), start(n + 1, 0);
  for (size_t i = 0; i < n; ++i)
    if (const auto& p = folders[i].parentID)
      if (auto it = place.find(*p); it != place.end()) {
        parent[i] = it->second;
        ++start[it->second + 1];
      }
  for (size_t p = 0; p < n; ++p) start[p + 1] += start[p];
  std::vector<size_t> kids(start[n]), filled(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i)
    if (parent[i] != none) kids[filled[parent[i]]++] = i;

  std::vector<size_t> out;
  // A folder listed once: ids are meant to be unique, but a snapshot that
  // repeats one or nests a folder in itself must not loop.
  std::vector<bool> listed(n, false);
  std::vector<size_t> todo;
  for (size_t root = 0; root < n; ++root) {
    const model::Folder& f = folders[root];
    if (f.origin.canSync() || f.parentID) continue;
    todo.push_back(root);
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      if (listed[i]) continue;
      listed[i] = true;
      out.push_back(i);
      for (size_t k = start[i + 1]; k > start[i]; --k) todo.push_back(kids[k - 1]);
    }
  }
  return out;
}

std::vector<size_t> accountFolderPlaces(const model::HostSnapshot& snapshot) {
  std::vector<size_t> out;
  for (bool here : {true, false})
    for (bool team : {false, true})
      for (size_t i = 0; i < snapshot.folders.size(); ++i) {
        const model::Folder& f = snapshot.folders[i];
        if (f.fromAccount() && f.onThisMac == here && std::holds_alternative<model::FolderOrigin::Team>(f.origin.value) == team)
          out.push_back(i);
      }
  return out;
}

std::vector<std::string> orderedLocalFolders(const model::HostSnapshot& snapshot) {
  return idsAt(snapshot, localFolderPlaces(snapshot));
}

std::vector<std::string> orderedAccountFolders(const model::HostSnapshot& snapshot) {
  return idsAt(snapshot, accountFolderPlaces(snapshot));
}

int64_t waitingCount(const model::HostSnapshot& snapshot, std::string_view folderID) {
  int64_t n = 0;
  for (const model::WaitingItem& w : snapshot.waiting)
    if (w.subjectID && *w.subjectID == folderID) ++n;
  return n;
}

}  // namespace fernwick::app::controls::FolderOrder

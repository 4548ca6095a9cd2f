#include "app/controls/folder_order.h"

#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace fernwick::app::controls::FolderOrder {

std::vector<std::string> orderedLocalFolders(const model::HostSnapshot& snapshot) {
  // Children of each folder by index, in snapshot order, whatever their origin.
  std::unordered_map<std::string_view, std::vector<size_t>> children;
  for (size_t i = 0; i < snapshot.folders.size(); ++i)
    if (const auto& p = snapshot.folders[i].parentID) children[*p].push_back(i);

  std::vector<std::string> out;
  // A folder listed once: ids are meant to be unique, but a snapshot that
  // repeats one or nests a folder in itself must not loop.
  std::unordered_set<size_t> listed;
  std::vector<size_t> todo;
  for (size_t root = 0; root < snapshot.folders.size(); ++root) {
    const model::Folder& f = snapshot.folders[root];
    if (f.origin.canSync() || f.parentID) continue;
    todo.push_back(root);
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      if (!listed.insert(i).second) continue;
      out.push_back(snapshot.folders[i].id);
      if (auto it = children.find(snapshot.folders[i].id); it != children.end())
        for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) todo.push_back(*c);
    }
  }
  return out;
}

std::vector<std::string> orderedAccountFolders(const model::HostSnapshot& snapshot) {
  std::vector<std::string> out;
  for (bool here : {true, false})
    for (bool team : {false, true})
      for (const model::Folder& f : snapshot.folders)
        if (f.fromAccount() && f.onThisMac == here && std::holds_alternative<model::FolderOrigin::Team>(f.origin.value) == team) out.push_back(f.id);
  return out;
}

int64_t waitingCount(const model::HostSnapshot& snapshot, std::string_view folderID) {
  int64_t n = 0;
  for (const model::WaitingItem& w : snapshot.waiting)
    if (w.subjectID && *w.subjectID == folderID) ++n;
  return n;
}

}  // namespace fernwick::app::controls::FolderOrder

#include "app/controls/folder_pane_rows.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "app/controls/folder_order.h"
#include "app/controls/program_controls.h"
#include "app/strings/folders.h"

namespace fernwick::app::controls::FolderPaneRows {
namespace {

std::string tintOf(const model::Folder& f) {
  if (std::holds_alternative<model::FolderOrigin::Account>(f.origin.value)) return "cobalt";
  if (std::holds_alternative<model::FolderOrigin::Team>(f.origin.value)) return "plum";
  return f.served ? "teal" : "sky";
}

Row line(Kind kind, std::string group, std::string id, std::string text) {
  Row r;
  r.kind = kind;
  r.group = std::move(group);
  r.id = std::move(id);
  r.text = std::move(text);
  return r;
}

// Marks the first and last of rows [from, end) as their card's.
void card(std::vector<Row>& out, size_t from) {
  if (from >= out.size()) return;
  out[from].first = true;
  out.back().last = true;
}

bool sameRow(const Row& a, const Row& b) { return a.kind == b.kind && a.id == b.id && a.group == b.group; }

}  // namespace

std::vector<Row> rows(const model::HostSnapshot& s) {
  std::unordered_map<std::string_view, const model::Folder*> byID;
  for (const model::Folder& f : s.folders) byID.emplace(f.id, &f);
  std::unordered_map<std::string_view, int64_t> waiting;
  for (const model::WaitingItem& w : s.waiting)
    if (w.subjectID) ++waiting[*w.subjectID];

  std::vector<Row> out;
  const auto folders = [&](const char* group, const std::vector<std::string>& ids) {
    const size_t from = out.size();
    for (const std::string& id : ids) {
      auto it = byID.find(id);
      if (it == byID.end()) continue;
      const model::Folder& f = *it->second;
      Row r = line(Kind::folder, group, f.id, f.name);
      r.path = f.path;
      r.fullPath = f.fullPath;
      r.address = f.address;
      r.url = f.url;
      r.status = f.status;
      r.tint = tintOf(f);
      if (f.parentID)
        if (auto p = byID.find(*f.parentID); p != byID.end()) {
          r.nested = true;
          r.parent = p->second->name;
        }
      r.here = f.onThisMac;
      r.served = f.served;
      r.synced = f.synced;
      r.fromAccount = f.fromAccount();
      r.cannotSetUp = f.cannotSetUp();
      if (auto w = waiting.find(f.id); w != waiting.end()) r.waiting = w->second;
      out.push_back(std::move(r));
    }
    return from;
  };

  if (std::any_of(s.folders.begin(), s.folders.end(), [](const model::Folder& f) { return !f.fromAccount(); })) {
    out.push_back(line(Kind::title, "local", "", ""));
    card(out, folders("local", FolderOrder::orderedLocalFolders(s)));
  }
  if (s.sync.connected) {
    out.push_back(line(Kind::title, "account", "", strings::Folders::accountGroup(s.sync.username)));
    const size_t from = folders("account", FolderOrder::orderedAccountFolders(s));
    if (s.sync.viewOnlyTeams >= 1)
      out.push_back(line(Kind::viewOnly, "account", "", strings::Folders::viewOnlyTeams(s.sync.viewOnlyTeams)));
    card(out, from);
  }
  if (s.host.appsAvailable && !s.deniedDocuments.empty()) {
    out.push_back(line(Kind::title, "blocked", "", ""));
    const size_t from = out.size();
    for (const std::string& d : s.deniedDocuments)
      out.push_back(line(Kind::blocked, "blocked", d, ProgramControls::documentLabel(d)));
    card(out, from);
  }
  if (!s.readAccess.empty()) {
    out.push_back(line(Kind::title, "readAccess", "", ""));
    const size_t from = out.size();
    out.push_back(line(Kind::accessHelp, "readAccess", "", ""));
    for (const model::ReadAccess& a : s.readAccess) {
      Row r = line(Kind::access, "readAccess", a.id, a.place);
      r.pages = a.pages;
      out.push_back(std::move(r));
    }
    card(out, from);
  }
  return out;
}

Edit edit(const std::vector<Row>& before, const std::vector<Row>& after) {
  const size_t most = std::min(before.size(), after.size());
  size_t head = 0;
  while (head < most && sameRow(before[head], after[head])) ++head;
  size_t tail = 0;
  while (tail < most - head && sameRow(before[before.size() - 1 - tail], after[after.size() - 1 - tail])) ++tail;
  Edit e{.at = head, .removed = before.size() - head - tail, .added = after.size() - head - tail, .changed = {}};
  for (size_t i = 0; i < head; ++i)
    if (!(before[i] == after[i])) e.changed.push_back(i);
  for (size_t k = 0; k < tail; ++k)
    if (!(before[before.size() - tail + k] == after[after.size() - tail + k]))
      e.changed.push_back(after.size() - tail + k);
  return e;
}

}  // namespace fernwick::app::controls::FolderPaneRows

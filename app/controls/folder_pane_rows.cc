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

std::string_view tintOf(const model::Folder& f) {
  if (std::holds_alternative<model::FolderOrigin::Account>(f.origin.value)) return "cobalt";
  if (std::holds_alternative<model::FolderOrigin::Team>(f.origin.value)) return "plum";
  return f.served ? "teal" : "sky";
}

// The rows of a list filled in place, each new row written over the one
// at its place before, so that its texts reuse their storage.
class Filling {
 public:
  explicit Filling(std::vector<Row>& out) : out_(out) {}
  ~Filling() { out_.resize(used_); }
  size_t size() const { return used_; }
  Row& add(Kind kind, std::string_view group, std::string_view id, std::string_view text) {
    if (used_ == out_.size()) out_.emplace_back();
    Row& r = out_[used_++];
    r.kind = kind;
    r.group.assign(group);
    r.id.assign(id);
    r.first = r.last = false;
    r.text.assign(text);
    r.path.clear();
    r.fullPath.clear();
    r.address.clear();
    r.url.clear();
    r.status.clear();
    r.parent.clear();
    r.tint.clear();
    r.nested = r.here = r.served = r.synced = r.fromAccount = r.cannotSetUp = false;
    r.waiting = 0;
    r.pages.clear();
    return r;
  }
  // Marks the first and last of the rows from from on as their card's.
  void card(size_t from) {
    if (from >= used_) return;
    out_[from].first = true;
    out_[used_ - 1].last = true;
  }

 private:
  std::vector<Row>& out_;
  size_t used_ = 0;
};

bool sameRow(const Row& a, const Row& b) { return a.kind == b.kind && a.id == b.id && a.group == b.group; }

}  // namespace

void rows(const model::HostSnapshot& s, std::vector<Row>& into) {
  std::unordered_map<std::string_view, const model::Folder*> byID;
  byID.reserve(s.folders.size());
  for (const model::Folder& f : s.folders) byID.emplace(f.id, &f);
  std::unordered_map<std::string_view, int64_t> waiting;
  for (const model::WaitingItem& w : s.waiting)
    if (w.subjectID) ++waiting[*w.subjectID];

  Filling out(into);
  const auto folders = [&](std::string_view group, const std::vector<size_t>& places) {
    const size_t from = out.size();
    for (size_t i : places) {
      const model::Folder& f = s.folders[i];
      Row& r = out.add(Kind::folder, group, f.id, f.name);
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
    }
    return from;
  };

  if (std::any_of(s.folders.begin(), s.folders.end(), [](const model::Folder& f) { return !f.fromAccount(); })) {
    out.add(Kind::title, "local", "", "");
    out.card(folders("local", FolderOrder::localFolderPlaces(s)));
  }
  if (s.sync.connected) {
    out.add(Kind::title, "account", "", strings::Folders::accountGroup(s.sync.username));
    const size_t from = folders("account", FolderOrder::accountFolderPlaces(s));
    if (s.sync.viewOnlyTeams >= 1)
      out.add(Kind::viewOnly, "account", "", strings::Folders::viewOnlyTeams(s.sync.viewOnlyTeams));
    out.card(from);
  }
  if (s.host.appsAvailable && !s.deniedDocuments.empty()) {
    out.add(Kind::title, "blocked", "", "");
    const size_t from = out.size();
    for (const std::string& d : s.deniedDocuments) out.add(Kind::blocked, "blocked", d, ProgramControls::documentLabel(d));
    out.card(from);
  }
  if (!s.readAccess.empty()) {
    out.add(Kind::title, "readAccess", "", "");
    const size_t from = out.size();
    out.add(Kind::accessHelp, "readAccess", "", "");
    for (const model::ReadAccess& a : s.readAccess) out.add(Kind::access, "readAccess", a.id, a.place).pages = a.pages;
    out.card(from);
  }
}

std::vector<Row> rows(const model::HostSnapshot& snapshot) {
  std::vector<Row> out;
  rows(snapshot, out);
  return out;
}

Edit edit(const std::vector<Row>& before, const std::vector<Row>& after) { return EditRows(before, after, sameRow); }

}  // namespace fernwick::app::controls::FolderPaneRows

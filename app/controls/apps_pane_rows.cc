#include "app/controls/apps_pane_rows.h"

#include <algorithm>
#include <string_view>

#include "app/controls/app_rows.h"
#include "app/controls/page_text.h"
#include "app/controls/running_items.h"

namespace fernwick::app::controls::AppsPaneRows {
namespace {

namespace Apps = AppsControls;
using RequestControls::cleanText;

// The rows of a list filled in place, each new row written over the one
// at its place before, so that its texts reuse their storage.
class Filling {
 public:
  explicit Filling(std::vector<Row>& out) : out_(out) {}
  ~Filling() { out_.resize(used_); }
  size_t size() const { return used_; }
  Row& add(Kind kind, std::string_view group, std::string_view id, int64_t index = 0) {
    if (used_ == out_.size()) out_.emplace_back();
    Row& r = out_[used_++];
    r.kind = kind;
    r.group.assign(group);
    r.id.assign(id);
    r.first = r.last = false;
    r.index = index;
    r.appID.clear();
    r.title.clear();
    r.storedName.clear();
    r.subtitle.clear();
    r.icon.clear();
    r.missing = r.removable = false;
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

void app(Filling& out, Kind kind, std::string_view group, const model::InstalledApp& a, size_t i) {
  Row& r = out.add(kind, group, a.id, static_cast<int64_t>(i));
  r.title = Apps::appName(a);
  r.storedName = a.name;
  r.subtitle = Apps::subtitle(a);
  r.missing = a.missing;
}

}  // namespace

void rows(const model::HostSnapshot& s, base::SysTime now, bool withServices, std::vector<Row>& into) {
  Filling out(into);
  for (size_t i = 0; i < s.runningNow.size(); ++i) {
    const model::RunningItem& run = s.runningNow[i];
    if (!run.stopNotice.value_or(false)) continue;
    Row& r = out.add(Kind::stopNotice, "notices", run.id, static_cast<int64_t>(i));
    r.appID = run.appID;
    r.title = Apps::stopNoticeText(run);
    out.card(out.size() - 1);
  }

  if (!s.runningNow.empty()) {
    out.add(Kind::title, "running", "");
    const size_t from = out.size();
    bool agentTurn = false;
    for (size_t i = 0; i < s.runningNow.size(); ++i) {
      const model::RunningItem& run = s.runningNow[i];
      agentTurn = agentTurn || run.kind == "agent-turn";
      Row& r = out.add(Kind::run, "running", run.id, static_cast<int64_t>(i));
      r.appID = run.appID;
      r.title = Apps::runName(run);
      r.subtitle = Apps::runningSubtitle(run, now);
      r.icon = Apps::runningIcon(run);
    }
    if (agentTurn) out.add(Kind::agentNote, "running", "");
    out.card(from);
  }

  const auto windowless = [](const model::InstalledApp& a) { return a.windowless.value_or(false); };
  out.add(Kind::title, "installed", "");
  size_t from = out.size();
  for (size_t i = 0; i < s.installedApps.size(); ++i)
    if (!windowless(s.installedApps[i])) app(out, Kind::app, "installed", s.installedApps[i], i);
  if (out.size() == from) out.add(Kind::empty, "installed", "");
  out.card(from);

  out.add(Kind::title, "services", "");
  from = out.size();
  const bool anyService = std::any_of(s.installedApps.begin(), s.installedApps.end(), windowless);
  if (!anyService) out.add(Kind::empty, "services", "");
  else if (withServices)
    for (size_t i = 0; i < s.installedApps.size(); ++i)
      if (windowless(s.installedApps[i])) app(out, Kind::service, "services", s.installedApps[i], i);
  out.card(from);

  if (!s.serviceGrants.empty()) {
    const bool removable = Apps::canRemoveServiceGrant(s);
    out.add(Kind::title, "grants", "");
    from = out.size();
    for (size_t i = 0; i < s.serviceGrants.size(); ++i) {
      const model::ServiceGrant& g = s.serviceGrants[i];
      Row& r = out.add(Kind::grant, "grants", g.id, static_cast<int64_t>(i));
      r.title = cleanText(g.callerLabel) + " \u2192 " + cleanText(g.serviceName);
      r.subtitle = Apps::serviceCallerSubtitle(g);
      r.removable = removable;
    }
    out.card(from);
  }

  if (!s.pageGrants.empty()) {
    const bool removable = Apps::canRevokePage(s);
    out.add(Kind::title, "pages", "");
    from = out.size();
    for (size_t i = 0; i < s.pageGrants.size(); ++i) {
      const model::PageGrant& g = s.pageGrants[i];
      Row& r = out.add(Kind::page, "pages", g.id, static_cast<int64_t>(i));
      r.title = g.name;
      r.subtitle = Apps::pageSubtitle(g);
      r.removable = removable;
    }
    out.card(from);
  }
}

std::vector<Row> rows(const model::HostSnapshot& snapshot, base::SysTime now, bool withServices) {
  std::vector<Row> out;
  rows(snapshot, now, withServices, out);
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

}  // namespace fernwick::app::controls::AppsPaneRows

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
    r.made = 0;
    return r;
  }
  // A row made before, in its card at no end.
  Row& put(const Row& made) {
    if (used_ == out_.size()) out_.emplace_back();
    Row& r = out_[used_++];
    r = made;
    r.first = r.last = false;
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

// Whether the record at each place is known to be as at the last call,
// asked in increasing order of place.
class Unchanged {
 public:
  explicit Unchanged(const std::vector<size_t>* changed) : changed_(changed) {}
  bool at(size_t i) {
    if (!changed_) return false;
    while (next_ < changed_->size() && (*changed_)[next_] < i) ++next_;
    return next_ == changed_->size() || (*changed_)[next_] != i;
  }

 private:
  const std::vector<size_t>* changed_;
  size_t next_ = 0;
};

// The row of the record at place i of its list: the one made last time
// when it is valid and the record is as it was (known so, or found equal
// to the record kept), else one made anew by make. The record is kept for
// the next comparison when keep.
template <typename R, typename Make>
const Row& kept(std::vector<R>& records, std::vector<Row>& made, size_t i, const R& record, bool valid,
                bool knownSame, bool keep, const Make& make) {
  if (valid && i < made.size() && (knownSame || (keep && i < records.size() && records[i] == record)))
    return made[i];
  if (i >= made.size()) made.resize(i + 1);
  if (keep) {
    if (i >= records.size()) records.resize(i + 1);
    records[i] = record;
  }
  made[i] = Row{};
  make(made[i]);
  return made[i];
}

bool windowless(const model::InstalledApp& a) { return a.windowless.value_or(false); }

void appTexts(Row& r, const model::InstalledApp& a) {
  r.title = Apps::appName(a);
  r.storedName = a.name;
  r.subtitle = Apps::subtitle(a);
}

void runTexts(Row& r, const model::RunningItem& run, base::SysTime now) {
  r.title = Apps::runName(run);
  r.subtitle = Apps::runningSubtitle(run, now);
  r.icon = Apps::runningIcon(run);
}

void grantTexts(Row& r, const model::ServiceGrant& g) {
  r.title = cleanText(g.callerLabel) + " \u2192 " + cleanText(g.serviceName);
  r.subtitle = Apps::serviceCallerSubtitle(g);
}

void pageTexts(Row& r, const model::PageGrant& g) {
  r.title = g.name;
  r.subtitle = Apps::pageSubtitle(g);
}

// The record of row at its place in list, when it is there.
template <typename R>
const R* recordOf(const std::vector<R>& list, const Row& row) {
  if (row.index < 0 || static_cast<size_t>(row.index) >= list.size()) return nullptr;
  const R& r = list[static_cast<size_t>(row.index)];
  return r.id == row.id ? &r : nullptr;
}

}  // namespace

void fill(const model::HostSnapshot& s, base::SysTime now, Row& r) {
  if (r.made == 0) return;
  switch (r.kind) {
    case Kind::app:
    case Kind::service:
      if (const auto* a = recordOf(s.installedApps, r)) appTexts(r, *a);
      else return;
      break;
    case Kind::run:
      if (const auto* run = recordOf(s.runningNow, r)) runTexts(r, *run, now);
      else return;
      break;
    case Kind::grant:
      if (const auto* g = recordOf(s.serviceGrants, r)) grantTexts(r, *g);
      else return;
      break;
    case Kind::page:
      if (const auto* g = recordOf(s.pageGrants, r)) pageTexts(r, *g);
      else return;
      break;
    default: return;
  }
  r.made = 0;
}

void rows(const model::HostSnapshot& s, base::SysTime now, bool withServices, Memo& memo, std::vector<Row>& into,
          const Changes& changes, bool textsLater) {
  // Rows made with their texts never serve for rows without, nor the other
  // way round.
  if (memo.textsLater != textsLater) memo = Memo{.textsLater = textsLater};
  const uint64_t call = ++memo.calls;
  // A row of a record: its texts now, or the call that made it.
  const auto texts = [&](Row& r, const auto& write) {
    if (textsLater) r.made = call;
    else write(r);
  };
  // Each list's records as rows, made again only where they changed.
  const size_t apps = s.installedApps.size(), runs = s.runningNow.size();
  Unchanged sameApp(changes.apps), sameRun(changes.runs), sameGrant(changes.grants), samePage(changes.pages);
  // Told what changed, the records need no copies; the rows made before
  // serve a call that is not told only while the copies are kept.
  const bool told = changes.apps && changes.runs && changes.grants && changes.pages;
  const bool compared = told || memo.recordsKept;
  memo.recordsKept = !told;
  for (size_t i = 0; i < apps; ++i)
    kept(memo.apps, memo.appRows, i, s.installedApps[i], compared, sameApp.at(i), !told, [&](Row& r) {
      const model::InstalledApp& a = s.installedApps[i];
      r.kind = windowless(a) ? Kind::service : Kind::app;
      r.group = windowless(a) ? "services" : "installed";
      r.id = a.id;
      r.index = static_cast<int64_t>(i);
      r.missing = a.missing;
      texts(r, [&](Row& r) { appTexts(r, a); });
    });
  memo.appRows.resize(apps);
  const bool sameClock = memo.now == now;
  memo.now = now;
  for (size_t i = 0; i < runs; ++i) {
    const model::RunningItem& run = s.runningNow[i];
    kept(memo.runs, memo.runRows, i, run, compared && sameClock, sameRun.at(i), !told, [&](Row& r) {
      r.kind = Kind::run;
      r.group = "running";
      r.id = run.id;
      r.index = static_cast<int64_t>(i);
      r.appID = run.appID;
      texts(r, [&](Row& r) { runTexts(r, run, now); });
    });
  }
  memo.runRows.resize(runs);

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
    for (size_t i = 0; i < runs; ++i) {
      agentTurn = agentTurn || s.runningNow[i].kind == "agent-turn";
      out.put(memo.runRows[i]);
    }
    if (agentTurn) out.add(Kind::agentNote, "running", "");
    out.card(from);
  }

  out.add(Kind::title, "installed", "");
  size_t from = out.size();
  for (size_t i = 0; i < apps; ++i)
    if (!windowless(s.installedApps[i])) out.put(memo.appRows[i]);
  if (out.size() == from) out.add(Kind::empty, "installed", "");
  out.card(from);

  out.add(Kind::title, "services", "");
  from = out.size();
  const bool anyService = std::any_of(s.installedApps.begin(), s.installedApps.end(), windowless);
  if (!anyService) out.add(Kind::empty, "services", "");
  else if (withServices)
    for (size_t i = 0; i < apps; ++i)
      if (windowless(s.installedApps[i])) out.put(memo.appRows[i]);
  out.card(from);

  if (!s.serviceGrants.empty()) {
    const bool removable = Apps::canRemoveServiceGrant(s);
    const bool valid = compared && memo.grantsRemovable == removable;
    memo.grantsRemovable = removable;
    out.add(Kind::title, "grants", "");
    from = out.size();
    for (size_t i = 0; i < s.serviceGrants.size(); ++i) {
      const model::ServiceGrant& g = s.serviceGrants[i];
      out.put(kept(memo.grants, memo.grantRows, i, g, valid, sameGrant.at(i), !told, [&](Row& r) {
        r.kind = Kind::grant;
        r.group = "grants";
        r.id = g.id;
        r.index = static_cast<int64_t>(i);
        r.removable = removable;
        texts(r, [&](Row& r) { grantTexts(r, g); });
      }));
    }
    out.card(from);
  }

  if (!s.pageGrants.empty()) {
    const bool removable = Apps::canRevokePage(s);
    const bool valid = compared && memo.pagesRemovable == removable;
    memo.pagesRemovable = removable;
    out.add(Kind::title, "pages", "");
    from = out.size();
    for (size_t i = 0; i < s.pageGrants.size(); ++i) {
      const model::PageGrant& g = s.pageGrants[i];
      out.put(kept(memo.pages, memo.pageRows, i, g, valid, samePage.at(i), !told, [&](Row& r) {
        r.kind = Kind::page;
        r.group = "pages";
        r.id = g.id;
        r.index = static_cast<int64_t>(i);
        r.removable = removable;
        texts(r, [&](Row& r) { pageTexts(r, g); });
      }));
    }
    out.card(from);
  }
  memo.grantRows.resize(s.serviceGrants.size());
  memo.pageRows.resize(s.pageGrants.size());
  // The copies, as long as their lists when kept, else none.
  const auto fit = [&](auto& records, size_t n) {
    if (told) records.clear();
    else records.resize(n);
  };
  fit(memo.apps, apps);
  fit(memo.runs, runs);
  fit(memo.grants, s.serviceGrants.size());
  fit(memo.pages, s.pageGrants.size());
}

std::vector<Row> rows(const model::HostSnapshot& snapshot, base::SysTime now, bool withServices) {
  Memo memo;
  std::vector<Row> out;
  rows(snapshot, now, withServices, memo, out);
  return out;
}

Edit edit(const std::vector<Row>& before, const std::vector<Row>& after) { return EditRows(before, after, sameRow); }

}  // namespace fernwick::app::controls::AppsPaneRows

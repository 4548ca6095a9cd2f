#include "app/screens/model/snapshot_diff.h"

#include <array>

namespace fernwick::app::screens {
namespace {

using S = model::HostSnapshot;

// now against was (all new when first), was brought to now.
template <class T>
SnapshotChange::List Compare(std::string_view key, const std::vector<T>& now, std::vector<T>& was, bool first) {
  SnapshotChange::List out{.key = key, .size = now.size()};
  for (size_t i = 0; i < now.size(); ++i) {
    if (!first && i < was.size() && now[i] == was[i]) continue;
    out.changed.push_back(i);
    if (i < was.size())
      was[i] = now[i];
    else
      was.push_back(now[i]);
  }
  out.same = !first && out.changed.empty() && now.size() == was.size();
  was.resize(now.size());
  return out;
}

// Each list of records with its key; visit(key, list member) for all.
template <class F>
void EachList(F&& visit) {
  visit("documents", &S::documents);
  visit("folders", &S::folders);
  visit("programs", &S::programs);
  visit("requests", &S::requests);
  visit("waiting", &S::waiting);
  visit("moveFolders", &S::moveFolders);
  visit("readAccess", &S::readAccess);
  visit("installedApps", &S::installedApps);
  visit("runningNow", &S::runningNow);
  visit("pageGrants", &S::pageGrants);
  visit("serviceGrants", &S::serviceGrants);
  visit("linkedFiles", &S::linkedFiles);
}

constexpr std::array<std::string_view, 12> kListKeys = {
    "documents",  "folders",       "programs",   "requests",   "waiting",       "moveFolders",
    "readAccess", "installedApps", "runningNow", "pageGrants", "serviceGrants", "linkedFiles"};

}  // namespace

SnapshotDiff::SnapshotDiff() = default;
SnapshotDiff::~SnapshotDiff() = default;

std::span<const std::string_view> SnapshotDiff::listKeys() { return kListKeys; }

SnapshotChange SnapshotDiff::next(const S& now) {
  SnapshotChange change;
  change.lists.reserve(kListKeys.size());
  EachList([&](std::string_view key, auto member) {
    change.lists.push_back(Compare(key, now.*member, last_.*member, first_));
  });
  first_ = false;
  return change;
}

json::Value SnapshotDiff::element(std::string_view key, size_t i) const {
  json::Value out;
  EachList([&](std::string_view k, auto member) {
    const auto& list = last_.*member;
    if (k == key && i < list.size()) out = list[i].ToJSON();
  });
  return out;
}

}  // namespace fernwick::app::screens

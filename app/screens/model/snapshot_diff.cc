#include "app/screens/model/snapshot_diff.h"

#include <memory>

namespace fernwick::app::screens {
namespace {

using S = model::HostSnapshot;

template <class T>
SnapshotChange::List Compare(std::string_view key, const std::vector<T>& now, const std::vector<T>* was) {
  SnapshotChange::List out{.key = key};
  if (was && now == *was) {
    out.same = true;
    return out;
  }
  out.elements.reserve(now.size());
  for (size_t i = 0; i < now.size(); ++i) {
    if (was && i < was->size() && now[i] == (*was)[i])
      out.elements.emplace_back();
    else
      out.elements.emplace_back(now[i].ToJSON());
  }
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

}  // namespace

SnapshotDiff::SnapshotDiff() = default;
SnapshotDiff::~SnapshotDiff() = default;

SnapshotChange SnapshotDiff::next(const S& now) {
  SnapshotChange change;
  EachList([&](std::string_view key, auto member) {
    change.lists.push_back(Compare(key, now.*member, last_ ? &((*last_).*member) : nullptr));
  });
  // The one copy kept for the next comparison also writes the rest: its
  // lists step aside meanwhile.
  auto kept = std::make_unique<S>(now);
  S lists;
  EachList([&](std::string_view, auto member) { std::swap((*kept).*member, lists.*member); });
  change.rest = kept->ToJSON();
  EachList([&](std::string_view, auto member) { std::swap((*kept).*member, lists.*member); });
  last_ = std::move(kept);
  return change;
}

}  // namespace fernwick::app::screens

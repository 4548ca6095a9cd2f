#include "app/screens/model/snapshot_diff.h"

#include <algorithm>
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

// One list of the snapshot: its key, its comparison with the last one's
// (which it brings up to date) and the JSON of one of its records.
struct ListOf {
  std::string_view key;
  SnapshotChange::List (*compare)(std::string_view key, const S& now, S& was, bool first);
  json::Value (*element)(const S& s, size_t i);
};

template <auto Member>
constexpr ListOf Of(std::string_view key) {
  return {key, [](std::string_view k, const S& now, S& was, bool first) { return Compare(k, now.*Member, was.*Member, first); },
          [](const S& s, size_t i) { return i < (s.*Member).size() ? (s.*Member)[i].ToJSON() : json::Value(); }};
}

constexpr std::array kLists = {
    Of<&S::documents>("documents"),         Of<&S::folders>("folders"),
    Of<&S::programs>("programs"),           Of<&S::requests>("requests"),
    Of<&S::waiting>("waiting"),             Of<&S::moveFolders>("moveFolders"),
    Of<&S::readAccess>("readAccess"),       Of<&S::installedApps>("installedApps"),
    Of<&S::runningNow>("runningNow"),       Of<&S::pageGrants>("pageGrants"),
    Of<&S::serviceGrants>("serviceGrants"), Of<&S::linkedFiles>("linkedFiles"),
};

constexpr auto kListKeys = [] {
  std::array<std::string_view, kLists.size()> out{};
  for (size_t i = 0; i < kLists.size(); ++i) out[i] = kLists[i].key;
  return out;
}();

}  // namespace

SnapshotDiff::SnapshotDiff() = default;
SnapshotDiff::~SnapshotDiff() = default;

std::span<const std::string_view> SnapshotDiff::listKeys() { return kListKeys; }

std::optional<size_t> SnapshotDiff::listOf(std::string_view key) {
  const auto at = std::find(kListKeys.begin(), kListKeys.end(), key);
  if (at == kListKeys.end()) return std::nullopt;
  return static_cast<size_t>(at - kListKeys.begin());
}

SnapshotChange SnapshotDiff::next(const S& now) {
  SnapshotChange change;
  change.lists.reserve(kLists.size());
  for (const ListOf& l : kLists) change.lists.push_back(l.compare(l.key, now, last_, first_));
  first_ = false;
  return change;
}

json::Value SnapshotDiff::element(size_t list, size_t i) const {
  return list < kLists.size() ? kLists[list].element(last_, i) : json::Value();
}

}  // namespace fernwick::app::screens

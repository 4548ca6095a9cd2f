#include "app/screens/model/snapshot_diff.h"

#include <algorithm>
#include <array>

namespace fernwick::app::screens::SnapshotDiff {
namespace {

using S = model::HostSnapshot;

// now against before (all new without it).
template <class T>
SnapshotChange::List Compare(std::string_view key, const std::vector<T>& now, const std::vector<T>* before) {
  SnapshotChange::List out{.key = key, .size = now.size()};
  for (size_t i = 0; i < now.size(); ++i)
    if (!before || i >= before->size() || !(now[i] == (*before)[i])) out.changed.push_back(i);
  out.same = before && out.changed.empty() && now.size() == before->size();
  return out;
}

// One list of the snapshot: its key, its comparison with the one before
// and the JSON of one of its records.
struct ListOf {
  std::string_view key;
  SnapshotChange::List (*compare)(std::string_view key, const S& now, const S* before);
  json::Value (*element)(const S& s, size_t i);
};

template <auto Member>
constexpr ListOf Of(std::string_view key) {
  return {key,
          [](std::string_view k, const S& now, const S* before) {
            return Compare(k, now.*Member, before ? &(before->*Member) : nullptr);
          },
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

std::span<const std::string_view> listKeys() { return kListKeys; }

std::optional<size_t> listOf(std::string_view key) {
  const auto at = std::find(kListKeys.begin(), kListKeys.end(), key);
  if (at == kListKeys.end()) return std::nullopt;
  return static_cast<size_t>(at - kListKeys.begin());
}

SnapshotChange changes(const S& now, const S* before) {
  SnapshotChange change;
  change.lists.reserve(kLists.size());
  for (const ListOf& l : kLists) change.lists.push_back(l.compare(l.key, now, before));
  return change;
}

json::Value element(const S& s, size_t list, size_t i) {
  return list < kLists.size() ? kLists[list].element(s, i) : json::Value();
}

}  // namespace fernwick::app::screens::SnapshotDiff

#include "app/model/history_entry.h"

#include <array>

namespace fernwick::app::model {
namespace {

using K = HistoryEntry::Kind;
constexpr std::array<RawCase<K>, 6> kKinds{{
    {K::uploaded, "uploaded"},
    {K::downloaded, "downloaded"},
    {K::renamed, "renamed"},
    {K::removed, "removed"},
    {K::conflict, "conflict"},
    {K::settled, "settled"},
}};

}  // namespace

std::span<const RawCase<HistoryEntry::Kind>> RawCases(HistoryEntry::Kind) { return kKinds; }

}  // namespace fernwick::app::model

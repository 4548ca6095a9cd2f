#include "app/model/waiting_item.h"

#include <array>
#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;
using K = WaitingItem::Kind;

struct KindRow {
  RawCase<K> raw;
  bool earnsDot;
  SettingsPane pane;
};

constexpr std::array<KindRow, 11> kKindRows{{
    {{K::conflict, "conflict"}, true, SettingsPane::folders},
    {{K::programRequest, "programRequest"}, true, SettingsPane::folders},
    {{K::syncKeyRefused, "syncKeyRefused"}, true, SettingsPane::sync},
    {{K::folderMissing, "folderMissing"}, true, SettingsPane::folders},
    {{K::serviceFailed, "serviceFailed"}, true, SettingsPane::advanced},
    {{K::programFileMissing, "programFileMissing"}, false, SettingsPane::folders},
    {{K::fileTooBig, "fileTooBig"}, false, SettingsPane::folders},
    {{K::teamToSetUp, "teamToSetUp"}, false, SettingsPane::folders},
    {{K::removalHeld, "removalHeld"}, true, SettingsPane::folders},
    {{K::fileNotText, "fileNotText"}, false, SettingsPane::folders},
    {{K::nameClash, "nameClash"}, false, SettingsPane::folders},
}};

constexpr std::array<RawCase<K>, 11> MakeKinds() {
  std::array<RawCase<K>, 11> out{};
  for (size_t i = 0; i < kKindRows.size(); ++i) out[i] = kKindRows[i].raw;
  return out;
}
constexpr std::array<RawCase<K>, 11> kKinds = MakeKinds();

const KindRow& RowOf(K k) {
  for (const KindRow& r : kKindRows) {
    if (r.raw.value == k) return r;
  }
  return kKindRows[0];
}

constexpr auto kItemFields = std::tuple{
    Field{"id", &WaitingItem::id},
    Field{"kind", &WaitingItem::kind},
    Field{"title", &WaitingItem::title},
    Field{"detail", &WaitingItem::detail},
    Field{"subjectID", &WaitingItem::subjectID},
    Field{"seen", &WaitingItem::seen},
    Field{"hostPane", &WaitingItem::hostPane},
    Field{"hostEarnsDot", &WaitingItem::hostEarnsDot},
};

constexpr auto kCountFields = std::tuple{
    Field{"total", &WaitCounts::total},
    Field{"byPane", &WaitCounts::byPane},
    Field{"dot", &WaitCounts::dot},
};

}  // namespace

std::span<const RawCase<WaitingItem::Kind>> RawCases(WaitingItem::Kind) { return kKinds; }

bool earnsDot(WaitingItem::Kind k) { return RowOf(k).earnsDot; }
SettingsPane pane(WaitingItem::Kind k) { return RowOf(k).pane; }

SettingsPane WaitingItem::pane() const { return hostPane.value_or(model::pane(kind)); }
bool WaitingItem::earnsDot() const { return hostEarnsDot.value_or(model::earnsDot(kind)); }

base::Result<WaitingItem> WaitingItem::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WaitingItem>(v, at, kItemFields);
}
json::Value WaitingItem::ToJSON() const { return coding::EncodeRecord(*this, kItemFields); }

base::Result<WaitCounts> WaitCounts::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WaitCounts>(v, at, kCountFields);
}
json::Value WaitCounts::ToJSON() const { return coding::EncodeRecord(*this, kCountFields); }

}  // namespace fernwick::app::model

// The JSON coding of the event stream's line and of the list of action
// types (a line's snapshot is read by snapshot_read.cc).
#include "app/records/snapshot.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using E = WireEvent;

constexpr auto kEventFields = std::tuple{
    Field{"type", &E::type},         Field{"rev", &E::rev},   Field{"snapshot", &E::snapshot},
    Field{"reason", &E::reason},     Field{"id", &E::id},     Field{"kind", &E::kind},
    Field{"folderID", &E::folderID}, Field{"name", &E::name}, Field{"detail", &E::detail},
};

constexpr auto kActionFields = std::tuple{
    Field{"type", &WireAction::type},
    Field{"class", &WireAction::actionClass},
};

constexpr auto kListFields = std::tuple{
    Field{"v", &WireActionList::v},
    Field{"actions", &WireActionList::actions},
};

}  // namespace

base::Result<WireEvent> WireEvent::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireEvent>(v, at, kEventFields);
}
json::Value WireEvent::ToJSON() const { return coding::EncodeRecord(*this, kEventFields); }

base::Result<WireAction> WireAction::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireAction>(v, at, kActionFields);
}
json::Value WireAction::ToJSON() const { return coding::EncodeRecord(*this, kActionFields); }

base::Result<WireActionList> WireActionList::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireActionList>(v, at, kListFields);
}
json::Value WireActionList::ToJSON() const { return coding::EncodeRecord(*this, kListFields); }

}  // namespace fernwick::app::records

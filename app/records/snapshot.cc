#include "app/records/snapshot.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;
using S = WireSnapshot;
using E = WireEvent;

constexpr auto kSnapshotFields = std::tuple{
    Field{"v", &S::v},
    Field{"rev", &S::rev},
    Field{"epoch", &S::epoch},
    Field{"host", &S::host},
    Field{"documents", &S::documents},
    Field{"folders", &S::folders},
    Field{"programs", &S::programs},
    Field{"requests", &S::requests},
    Field{"waiting", &S::waiting},
    Field{"counts", &S::counts},
    Field{"sync", &S::sync},
    Field{"update", &S::update},
    Field{"preferences", &S::preferences},
    NullField{"move", &S::move},
    Field{"recoveredChanges", &S::recoveredChanges},
    Field{"fileTypes", &S::fileTypes},
    Field{"readAccess", &S::readAccess},
    Field{"deniedDocuments", &S::deniedDocuments},
    Field{"installedApps", &S::installedApps},
    Field{"runningNow", &S::runningNow},
    Field{"pageGrants", &S::pageGrants},
    Field{"serviceGrants", &S::serviceGrants},
    Field{"newApp", &S::newApp},
    Field{"notice", &S::notice},
    Field{"offline", &S::offline},
    Field{"programsRetiredNotice", &S::programsRetiredNotice},
    Field{"linkedFiles", &S::linkedFiles},
};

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

WireSnapshot::WireSnapshot() noexcept = default;
WireSnapshot::WireSnapshot(const WireSnapshot&) = default;
WireSnapshot::WireSnapshot(WireSnapshot&&) noexcept = default;
WireSnapshot& WireSnapshot::operator=(const WireSnapshot&) = default;
WireSnapshot& WireSnapshot::operator=(WireSnapshot&&) noexcept = default;
WireSnapshot::~WireSnapshot() = default;
bool WireSnapshot::operator==(const WireSnapshot&) const = default;

base::Result<WireSnapshot> WireSnapshot::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireSnapshot>(v, at, kSnapshotFields);
}
json::Value WireSnapshot::ToJSON() const { return coding::EncodeRecord(*this, kSnapshotFields); }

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

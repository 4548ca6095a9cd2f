#include "app/model/app_activity.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr auto kActivityFields = std::tuple{
    Field{"at", &AppActivity::at},
    Field{"kind", &AppActivity::kind},
    Field{"power", &AppActivity::power},
    Field{"root", &AppActivity::root},
    Field{"reads", &AppActivity::reads},
    Field{"writes", &AppActivity::writes},
    Field{"trashed", &AppActivity::trashed},
    Field{"files", &AppActivity::files},
    Field{"engine", &AppActivity::engine},
    Field{"end", &AppActivity::end},
    Field{"typed", &AppActivity::typed},
    Field{"follow", &AppActivity::follow},
    Field{"run", &AppActivity::run},
    Field{"phase", &AppActivity::phase},
    Field{"argv", &AppActivity::argv},
    Field{"exit", &AppActivity::exit},
    Field{"ms", &AppActivity::ms},
};

constexpr auto kRunningFields = std::tuple{
    Field{"id", &RunningItem::id},
    Field{"appID", &RunningItem::appID},
    Field{"appName", &RunningItem::appName},
    Field{"kind", &RunningItem::kind},
    Field{"engine", &RunningItem::engine},
    Field{"started", &RunningItem::started},
    Field{"label", &RunningItem::label},
    Field{"stopNotice", &RunningItem::stopNotice},
};

constexpr auto kNewAppFields = std::tuple{
    Field{"sentence", &NewAppRun::sentence},
    Field{"started", &NewAppRun::started},
};

}  // namespace

base::Result<AppActivity> AppActivity::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<AppActivity>(v, at, kActivityFields);
}
json::Value AppActivity::ToJSON() const { return coding::EncodeRecord(*this, kActivityFields); }

base::Result<RunningItem> RunningItem::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<RunningItem>(v, at, kRunningFields);
}
json::Value RunningItem::ToJSON() const { return coding::EncodeRecord(*this, kRunningFields); }

base::Result<NewAppRun> NewAppRun::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<NewAppRun>(v, at, kNewAppFields);
}
json::Value NewAppRun::ToJSON() const { return coding::EncodeRecord(*this, kNewAppFields); }

AppActivity::AppActivity() noexcept = default;
AppActivity::AppActivity(const AppActivity&) = default;
AppActivity::AppActivity(AppActivity&&) noexcept = default;
AppActivity& AppActivity::operator=(const AppActivity&) = default;
AppActivity& AppActivity::operator=(AppActivity&&) noexcept = default;
AppActivity::~AppActivity() = default;
bool AppActivity::operator==(const AppActivity&) const = default;

}  // namespace fernwick::app::model

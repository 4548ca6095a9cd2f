#include "app/records/installed_app.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::DefaultField;
using coding::Field;
using coding::NullField;
using A = WireAppActivity;
using I = WireInstalledApp;

constexpr auto kActivityFields = std::tuple{
    Field{"at", &A::at},         Field{"kind", &A::kind},     Field{"power", &A::power},
    Field{"root", &A::root},     Field{"reads", &A::reads},   Field{"writes", &A::writes},
    Field{"trashed", &A::trashed}, Field{"files", &A::files}, Field{"engine", &A::engine},
    Field{"end", &A::end},       Field{"typed", &A::typed},   Field{"follow", &A::follow},
    Field{"run", &A::run},       Field{"phase", &A::phase},   Field{"argv", &A::argv},
    Field{"exit", &A::exit},     Field{"ms", &A::ms},
};

constexpr auto kKeptFields = std::tuple{
    Field{"root", &WireKeptRoot::root},
    Field{"name", &WireKeptRoot::name},
    Field{"path", &WireKeptRoot::path},
    Field{"kind", &WireKeptRoot::kind},
};

constexpr auto kAllowedFields = std::tuple{
    Field{"power", &WireAllowedPower::power},
    Field{"scope", &WireAllowedPower::scope},
};

constexpr auto kAppFields = std::tuple{
    Field{"id", &I::id},
    Field{"name", &I::name},
    Field{"path", &I::path},
    Field{"missing", &I::missing},
    Field{"origin", &I::origin},
    DefaultField{"launcher", &I::launcher},
    Field{"kept", &I::kept},
    Field{"never", &I::never},
    Field{"activity", &I::activity},
    Field{"fullAccess", &I::fullAccess},
    Field{"fullAccessTyped", &I::fullAccessTyped},
    Field{"follows", &I::follows},
    Field{"claimable", &I::claimable},
    Field{"owner", &I::owner},
    Field{"codeState", &I::codeState},
    Field{"clipboardReads", &I::clipboardReads},
    Field{"allowed", &I::allowed},
    NullField{"shared", &I::shared},
    Field{"windowless", &I::windowless},
    Field{"serviceName", &I::serviceName},
    Field{"serviceStatus", &I::serviceStatus},
    Field{"serviceSummary", &I::serviceSummary},
    Field{"serviceOps", &I::serviceOps},
    Field{"serviceKeepRunning", &I::serviceKeepRunning},
    Field{"serviceError", &I::serviceError},
};

constexpr auto kNewAppFields = std::tuple{
    Field{"sentence", &WireNewAppRun::sentence},
    Field{"started", &WireNewAppRun::started},
};

}  // namespace

base::Result<WireAppActivity> WireAppActivity::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireAppActivity>(v, at, kActivityFields);
}
json::Value WireAppActivity::ToJSON() const { return coding::EncodeRecord(*this, kActivityFields); }

base::Result<WireKeptRoot> WireKeptRoot::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireKeptRoot>(v, at, kKeptFields);
}
json::Value WireKeptRoot::ToJSON() const { return coding::EncodeRecord(*this, kKeptFields); }

base::Result<WireAllowedPower> WireAllowedPower::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireAllowedPower>(v, at, kAllowedFields);
}
json::Value WireAllowedPower::ToJSON() const { return coding::EncodeRecord(*this, kAllowedFields); }

base::Result<WireInstalledApp> WireInstalledApp::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireInstalledApp>(v, at, kAppFields);
}
json::Value WireInstalledApp::ToJSON() const { return coding::EncodeRecord(*this, kAppFields); }

base::Result<WireNewAppRun> WireNewAppRun::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireNewAppRun>(v, at, kNewAppFields);
}
json::Value WireNewAppRun::ToJSON() const { return coding::EncodeRecord(*this, kNewAppFields); }

WireInstalledApp::WireInstalledApp() noexcept = default;
WireInstalledApp::WireInstalledApp(const WireInstalledApp&) = default;
WireInstalledApp::WireInstalledApp(WireInstalledApp&&) noexcept = default;
WireInstalledApp& WireInstalledApp::operator=(const WireInstalledApp&) = default;
WireInstalledApp& WireInstalledApp::operator=(WireInstalledApp&&) noexcept = default;
WireInstalledApp::~WireInstalledApp() = default;
bool WireInstalledApp::operator==(const WireInstalledApp&) const = default;

}  // namespace fernwick::app::records

#include "app/model/installed_app.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr auto kAllowedFields = std::tuple{
    Field{"power", &AllowedPower::power},
    Field{"scope", &AllowedPower::scope},
};

constexpr auto kKeptFields = std::tuple{
    Field{"root", &KeptRoot::root},
    Field{"name", &KeptRoot::name},
    Field{"path", &KeptRoot::path},
    Field{"kind", &KeptRoot::kind},
};

constexpr auto kCodeChangeFields = std::tuple{
    Field{"added", &CodeChange::added},
    Field{"removed", &CodeChange::removed},
    Field{"scripts", &CodeChange::scripts},
    Field{"handlers", &CodeChange::handlers},
    Field{"other", &CodeChange::other},
    Field{"valuesOnly", &CodeChange::valuesOnly},
    Field{"diff", &CodeChange::diff},
    Field{"diffCut", &CodeChange::diffCut},
    Field{"noBefore", &CodeChange::noBefore},
    Field{"held", &CodeChange::held},
};

constexpr auto kFixFields = std::tuple{
    Field{"src", &ScriptFix::src},
    Field{"action", &ScriptFix::action},
    Field{"why", &ScriptFix::why},
    Field{"noVersion", &ScriptFix::noVersion},
};

constexpr auto kAppFields = std::tuple{
    Field{"id", &InstalledApp::id},
    Field{"name", &InstalledApp::name},
    Field{"path", &InstalledApp::path},
    Field{"missing", &InstalledApp::missing},
    Field{"origin", &InstalledApp::origin},
    Field{"launcher", &InstalledApp::launcher},
    Field{"kept", &InstalledApp::kept},
    Field{"never", &InstalledApp::never},
    Field{"activity", &InstalledApp::activity},
    Field{"fullAccess", &InstalledApp::fullAccess},
    Field{"fullAccessTyped", &InstalledApp::fullAccessTyped},
    Field{"follows", &InstalledApp::follows},
    Field{"claimable", &InstalledApp::claimable},
    Field{"owner", &InstalledApp::owner},
    Field{"codeState", &InstalledApp::codeState},
    Field{"clipboardReads", &InstalledApp::clipboardReads},
    Field{"allowed", &InstalledApp::allowed},
    Field{"shared", &InstalledApp::shared},
    Field{"windowless", &InstalledApp::windowless},
    Field{"serviceName", &InstalledApp::serviceName},
    Field{"serviceStatus", &InstalledApp::serviceStatus},
    Field{"serviceSummary", &InstalledApp::serviceSummary},
    Field{"serviceOps", &InstalledApp::serviceOps},
    Field{"serviceKeepRunning", &InstalledApp::serviceKeepRunning},
    Field{"serviceError", &InstalledApp::serviceError},
};

}  // namespace

base::Result<AllowedPower> AllowedPower::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<AllowedPower>(v, at, kAllowedFields);
}
json::Value AllowedPower::ToJSON() const { return coding::EncodeRecord(*this, kAllowedFields); }

base::Result<KeptRoot> KeptRoot::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<KeptRoot>(v, at, kKeptFields);
}
json::Value KeptRoot::ToJSON() const { return coding::EncodeRecord(*this, kKeptFields); }

base::Result<CodeChange> CodeChange::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<CodeChange>(v, at, kCodeChangeFields);
}
json::Value CodeChange::ToJSON() const { return coding::EncodeRecord(*this, kCodeChangeFields); }

base::Result<ScriptFix> ScriptFix::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<ScriptFix>(v, at, kFixFields);
}
json::Value ScriptFix::ToJSON() const { return coding::EncodeRecord(*this, kFixFields); }

base::Result<InstalledApp> InstalledApp::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<InstalledApp>(v, at, kAppFields);
}
json::Value InstalledApp::ToJSON() const { return coding::EncodeRecord(*this, kAppFields); }

InstalledApp::InstalledApp() noexcept = default;
InstalledApp::InstalledApp(const InstalledApp&) = default;
InstalledApp::InstalledApp(InstalledApp&&) noexcept = default;
InstalledApp& InstalledApp::operator=(const InstalledApp&) = default;
InstalledApp& InstalledApp::operator=(InstalledApp&&) noexcept = default;
InstalledApp::~InstalledApp() = default;
bool InstalledApp::operator==(const InstalledApp&) const = default;

}  // namespace fernwick::app::model

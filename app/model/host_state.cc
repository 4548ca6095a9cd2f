#include "app/model/host_state.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr auto kHostFields = std::tuple{
    Field{"version", &HostInfo::version},
    Field{"os", &HostInfo::os},
    Field{"port", &HostInfo::port},
    Field{"dashboardURL", &HostInfo::dashboardURL},
    Field{"service", &HostInfo::service},
    Field{"can", &HostInfo::can},
    Field{"appsAvailable", &HostInfo::appsAvailable},
};

constexpr auto kSyncFields = std::tuple{
    Field{"connected", &SyncState::connected},
    Field{"username", &SyncState::username},
    Field{"keySuffix", &SyncState::keySuffix},
    Field{"syncingFiles", &SyncState::syncingFiles},
    Field{"paused", &SyncState::paused},
    Field{"viewOnlyTeams", &SyncState::viewOnlyTeams},
    Field{"lastFinished", &SyncState::lastFinished},
    Field{"fullName", &SyncState::fullName},
    Field{"offlineChanges", &SyncState::offlineChanges},
    Field{"keyInFile", &SyncState::keyInFile},
    Field{"everOn", &SyncState::everOn},
};

constexpr auto kUpdateCheckFields = std::tuple{
    Field{"at", &UpdateCheck::at},
    Field{"result", &UpdateCheck::result},
};

constexpr auto kUpdateFields = std::tuple{
    Field{"current", &UpdateState::current},         Field{"ready", &UpdateState::ready},
    Field{"checked", &UpdateState::checked},         Field{"automatic", &UpdateState::automatic},
    Field{"finishing", &UpdateState::finishing},     Field{"checking", &UpdateState::checking},
    Field{"downloading", &UpdateState::downloading}, Field{"lastCheck", &UpdateState::lastCheck},
};

}  // namespace

base::Result<HostInfo> HostInfo::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostInfo>(v, at, kHostFields);
}
json::Value HostInfo::ToJSON() const { return coding::EncodeRecord(*this, kHostFields); }

base::Result<SyncState> SyncState::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<SyncState>(v, at, kSyncFields);
}
json::Value SyncState::ToJSON() const { return coding::EncodeRecord(*this, kSyncFields); }

std::string UpdateState::shortVersion(std::string_view version) {
  size_t first = version.find('.');
  if (first == std::string_view::npos) return std::string(version);
  size_t second = version.find('.', first + 1);
  if (second == std::string_view::npos) return std::string(version);
  if (version.substr(second + 1) != "0") return std::string(version);  // also refuses a fourth part
  return std::string(version.substr(0, second));
}

base::Result<UpdateCheck> UpdateCheck::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<UpdateCheck>(v, at, kUpdateCheckFields);
}
json::Value UpdateCheck::ToJSON() const { return coding::EncodeRecord(*this, kUpdateCheckFields); }

base::Result<UpdateState> UpdateState::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<UpdateState>(v, at, kUpdateFields);
}
json::Value UpdateState::ToJSON() const { return coding::EncodeRecord(*this, kUpdateFields); }

}  // namespace fernwick::app::model

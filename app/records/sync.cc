#include "app/records/sync.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;

constexpr auto kStateFields = std::tuple{
    Field{"connected", &WireSyncState::connected},
    Field{"username", &WireSyncState::username},
    Field{"keySuffix", &WireSyncState::keySuffix},
    Field{"paused", &WireSyncState::paused},
    Field{"syncingFiles", &WireSyncState::syncingFiles},
    Field{"offlineChanges", &WireSyncState::offlineChanges},
    Field{"viewOnlyTeams", &WireSyncState::viewOnlyTeams},
    NullField{"lastFinishedAt", &WireSyncState::lastFinishedAt},
    Field{"fullName", &WireSyncState::fullName},
    Field{"keyStore", &WireSyncState::keyStore},
    Field{"everOn", &WireSyncState::everOn},
};

constexpr auto kFolderFields = std::tuple{
    Field{"state", &WireFolderSync::state},
    Field{"files", &WireFolderSync::files},
    NullField{"lastFinishedAt", &WireFolderSync::lastFinishedAt},
    Field{"uploadedToday", &WireFolderSync::uploadedToday},
    Field{"downloadedToday", &WireFolderSync::downloadedToday},
    Field{"role", &WireFolderSync::role},
    NullField{"download", &WireFolderSync::download},
    Field{"setUpFailed", &WireFolderSync::setUpFailed},
};

}  // namespace

base::Result<WireSyncState> WireSyncState::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireSyncState>(v, at, kStateFields);
}
json::Value WireSyncState::ToJSON() const { return coding::EncodeRecord(*this, kStateFields); }

base::Result<WireFolderSync> WireFolderSync::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireFolderSync>(v, at, kFolderFields);
}
json::Value WireFolderSync::ToJSON() const { return coding::EncodeRecord(*this, kFolderFields); }

}  // namespace fernwick::app::records

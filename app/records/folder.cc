#include "app/records/folder.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;

constexpr auto kOriginFields = std::tuple{
    Field{"kind", &WireOrigin::kind},
    Field{"username", &WireOrigin::username},
    Field{"team", &WireOrigin::team},
};

constexpr auto kCanFields = std::tuple{
    Field{"serve", &WireFolderCan::serve},
    Field{"stopServing", &WireFolderCan::stopServing},
    Field{"sync", &WireFolderCan::sync},
    Field{"stopSyncing", &WireFolderCan::stopSyncing},
    Field{"stopTrusting", &WireFolderCan::stopTrusting},
    Field{"merge", &WireFolderCan::merge},
    Field{"openWorkspace", &WireFolderCan::openWorkspace},
};

constexpr auto kReasonFields = std::tuple{
    Field{"code", &WireReason::code},
    Field{"text", &WireReason::text},
};

constexpr auto kWhyFields = std::tuple{
    Field{"serve", &WireFolderWhy::serve},
    Field{"sync", &WireFolderWhy::sync},
    Field{"stopTrusting", &WireFolderWhy::stopTrusting},
    Field{"merge", &WireFolderWhy::merge},
};

constexpr auto kSharedFields = std::tuple{
    Field{"service", &WireFolderShared::service},
    Field{"on", &WireFolderShared::on},
};

constexpr auto kFolderFields = std::tuple{
    Field{"id", &WireFolder::id},
    Field{"name", &WireFolder::name},
    Field{"path", &WireFolder::path},
    Field{"displayPath", &WireFolder::displayPath},
    Field{"origin", &WireFolder::origin},
    NullField{"parentID", &WireFolder::parentID},
    Field{"trusted", &WireFolder::trusted},
    Field{"served", &WireFolder::served},
    Field{"synced", &WireFolder::synced},
    Field{"address", &WireFolder::address},
    Field{"url", &WireFolder::url},
    Field{"state", &WireFolder::state},
    Field{"documentCount", &WireFolder::documentCount},
    Field{"storageBytes", &WireFolder::storageBytes},
    Field{"sync", &WireFolder::sync},
    Field{"can", &WireFolder::can},
    Field{"why", &WireFolder::why},
    NullField{"shared", &WireFolder::shared},
};

}  // namespace

base::Result<WireOrigin> WireOrigin::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireOrigin>(v, at, kOriginFields);
}
json::Value WireOrigin::ToJSON() const { return coding::EncodeRecord(*this, kOriginFields); }

base::Result<WireFolderCan> WireFolderCan::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireFolderCan>(v, at, kCanFields);
}
json::Value WireFolderCan::ToJSON() const { return coding::EncodeRecord(*this, kCanFields); }

base::Result<WireReason> WireReason::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireReason>(v, at, kReasonFields);
}
json::Value WireReason::ToJSON() const { return coding::EncodeRecord(*this, kReasonFields); }

base::Result<WireFolderWhy> WireFolderWhy::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireFolderWhy>(v, at, kWhyFields);
}
json::Value WireFolderWhy::ToJSON() const { return coding::EncodeRecord(*this, kWhyFields); }

base::Result<WireFolderShared> WireFolderShared::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireFolderShared>(v, at, kSharedFields);
}
json::Value WireFolderShared::ToJSON() const { return coding::EncodeRecord(*this, kSharedFields); }

base::Result<WireFolder> WireFolder::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireFolder>(v, at, kFolderFields);
}
json::Value WireFolder::ToJSON() const { return coding::EncodeRecord(*this, kFolderFields); }

WireFolder::WireFolder() noexcept = default;
WireFolder::WireFolder(const WireFolder&) = default;
WireFolder::WireFolder(WireFolder&&) noexcept = default;
WireFolder& WireFolder::operator=(const WireFolder&) = default;
WireFolder& WireFolder::operator=(WireFolder&&) noexcept = default;
WireFolder::~WireFolder() = default;
bool WireFolder::operator==(const WireFolder&) const = default;

}  // namespace fernwick::app::records

#include "app/records/grants.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;

constexpr auto kRunningFields = std::tuple{
    Field{"id", &WireRunningItem::id},
    Field{"appId", &WireRunningItem::appID},
    Field{"appName", &WireRunningItem::appName},
    Field{"kind", &WireRunningItem::kind},
    Field{"engine", &WireRunningItem::engine},
    Field{"label", &WireRunningItem::label},
    Field{"started", &WireRunningItem::started},
    Field{"stopNotice", &WireRunningItem::stopNotice},
};

constexpr auto kPageFields = std::tuple{
    Field{"id", &WirePageGrant::id},
    Field{"name", &WirePageGrant::name},
    Field{"path", &WirePageGrant::path},
    Field{"answer", &WirePageGrant::answer},
    Field{"owner", &WirePageGrant::owner},
    Field{"typed", &WirePageGrant::typed},
    Field{"at", &WirePageGrant::at},
};

constexpr auto kServiceFields = std::tuple{
    Field{"id", &WireServiceGrant::id},
    Field{"serviceId", &WireServiceGrant::serviceID},
    Field{"serviceName", &WireServiceGrant::serviceName},
    Field{"callerOrigin", &WireServiceGrant::callerOrigin},
    Field{"callerLabel", &WireServiceGrant::callerLabel},
    Field{"answer", &WireServiceGrant::answer},
    Field{"at", &WireServiceGrant::at},
};

constexpr auto kLinkedFields = std::tuple{
    Field{"id", &WireLinkedFile::id},
    Field{"path", &WireLinkedFile::path},
    Field{"name", &WireLinkedFile::name},
    Field{"kind", &WireLinkedFile::kind},
    Field{"programLabel", &WireLinkedFile::programLabel},
    Field{"sessionLabel", &WireLinkedFile::sessionLabel},
    Field{"createdAt", &WireLinkedFile::createdAt},
};

constexpr auto kReadFields = std::tuple{
    Field{"id", &WireReadAccess::id},
    Field{"folder", &WireReadAccess::folder},
    Field{"place", &WireReadAccess::place},
    Field{"pages", &WireReadAccess::pages},
};

}  // namespace

base::Result<WireRunningItem> WireRunningItem::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireRunningItem>(v, at, kRunningFields);
}
json::Value WireRunningItem::ToJSON() const { return coding::EncodeRecord(*this, kRunningFields); }

base::Result<WirePageGrant> WirePageGrant::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WirePageGrant>(v, at, kPageFields);
}
json::Value WirePageGrant::ToJSON() const { return coding::EncodeRecord(*this, kPageFields); }

base::Result<WireServiceGrant> WireServiceGrant::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireServiceGrant>(v, at, kServiceFields);
}
json::Value WireServiceGrant::ToJSON() const { return coding::EncodeRecord(*this, kServiceFields); }

base::Result<WireLinkedFile> WireLinkedFile::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireLinkedFile>(v, at, kLinkedFields);
}
json::Value WireLinkedFile::ToJSON() const { return coding::EncodeRecord(*this, kLinkedFields); }

base::Result<WireReadAccess> WireReadAccess::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireReadAccess>(v, at, kReadFields);
}
json::Value WireReadAccess::ToJSON() const { return coding::EncodeRecord(*this, kReadFields); }

}  // namespace fernwick::app::records

#include "app/model/grants.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr auto kPageFields = std::tuple{
    Field{"id", &PageGrant::id},
    Field{"name", &PageGrant::name},
    Field{"path", &PageGrant::path},
    Field{"answer", &PageGrant::answer},
};

constexpr auto kServiceFields = std::tuple{
    Field{"id", &ServiceGrant::id},
    Field{"serviceId", &ServiceGrant::serviceID},
    Field{"serviceName", &ServiceGrant::serviceName},
    Field{"callerOrigin", &ServiceGrant::callerOrigin},
    Field{"callerLabel", &ServiceGrant::callerLabel},
    Field{"answer", &ServiceGrant::answer},
    Field{"at", &ServiceGrant::at},
};

}  // namespace

base::Result<PageGrant> PageGrant::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<PageGrant>(v, at, kPageFields);
}
json::Value PageGrant::ToJSON() const { return coding::EncodeRecord(*this, kPageFields); }

base::Result<ServiceGrant> ServiceGrant::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<ServiceGrant>(v, at, kServiceFields);
}
json::Value ServiceGrant::ToJSON() const { return coding::EncodeRecord(*this, kServiceFields); }

}  // namespace fernwick::app::model

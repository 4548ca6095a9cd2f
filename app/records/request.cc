#include "app/records/request.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;
using R = WireRequest;

constexpr auto kFields = std::tuple{
    Field{"id", &R::id},
    Field{"kind", &R::kind},
    Field{"revision", &R::revision},
    NullField{"documentID", &R::documentID},
    Field{"document", &R::document},
    Field{"program", &R::program},
    Field{"folder", &R::folder},
    Field{"path", &R::path},
    Field{"detail", &R::detail},
    Field{"answers", &R::answers},
    Field{"attention", &R::attention},
    Field{"origin", &R::origin},
    Field{"owner", &R::owner},
    Field{"mayAskFor", &R::mayAskFor},
    Field{"addresses", &R::addresses},
    Field{"clipboardBackground", &R::clipboardBackground},
    Field{"power", &R::power},
    Field{"target", &R::target},
    Field{"loads", &R::loads},
    Field{"codeChange", &R::codeChange},
    Field{"typed", &R::typed},
    Field{"action", &R::action},
    Field{"fixes", &R::fixes},
    Field{"service", &R::service},
    Field{"serviceName", &R::serviceName},
    Field{"serviceSummary", &R::serviceSummary},
    Field{"serviceOps", &R::serviceOps},
    Field{"replaceService", &R::replaceService},
    Field{"preferFile", &R::preferFile},
    Field{"serviceWarning", &R::serviceWarning},
    Field{"aiRead", &R::aiRead},
};

}  // namespace

base::Result<WireRequest> WireRequest::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireRequest>(v, at, kFields);
}
json::Value WireRequest::ToJSON() const { return coding::EncodeRecord(*this, kFields); }

WireRequest::WireRequest() noexcept = default;
WireRequest::WireRequest(const WireRequest&) = default;
WireRequest::WireRequest(WireRequest&&) noexcept = default;
WireRequest& WireRequest::operator=(const WireRequest&) = default;
WireRequest& WireRequest::operator=(WireRequest&&) noexcept = default;
WireRequest::~WireRequest() = default;
bool WireRequest::operator==(const WireRequest&) const = default;

}  // namespace fernwick::app::records

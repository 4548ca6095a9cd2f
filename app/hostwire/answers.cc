#include "app/hostwire/answers.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/document.h"
#include "app/coding/encode.h"

namespace fernwick::app::hostwire {
namespace {

using coding::DefaultField;
using coding::Field;

constexpr auto kCountFields = std::tuple{
    Field{"toUpload", &SyncCounts::toUpload},
    Field{"toDownload", &SyncCounts::toDownload},
    Field{"differ", &SyncCounts::differ},
};

constexpr auto kRefusalFields = std::tuple{
    Field{"code", &HostRefusal::code},           Field{"text", &HostRefusal::text},
    Field{"retryable", &HostRefusal::retryable}, Field{"field", &HostRefusal::field},
    Field{"subjectID", &HostRefusal::subjectID}, DefaultField{"documents", &HostRefusal::documents},
    Field{"counts", &HostRefusal::counts},       DefaultField{"running", &HostRefusal::running},
};

constexpr auto kWarningFields = std::tuple{
    Field{"code", &HostWarning::code},
    Field{"text", &HostWarning::text},
    DefaultField{"names", &HostWarning::names},
};

constexpr auto kCheckFields = std::tuple{
    DefaultField{"address", &HostCheckAnswer::address},
    DefaultField{"name", &HostCheckAnswer::name},
    DefaultField{"path", &HostCheckAnswer::path},
    DefaultField{"warnings", &HostCheckAnswer::warnings},
    DefaultField{"sharedService", &HostCheckAnswer::sharedService},
};

}  // namespace

base::Result<SyncCounts> SyncCounts::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<SyncCounts>(v, at, kCountFields);
}
json::Value SyncCounts::ToJSON() const { return coding::EncodeRecord(*this, kCountFields); }

base::Result<HostRefusal> HostRefusal::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostRefusal>(v, at, kRefusalFields);
}
json::Value HostRefusal::ToJSON() const { return coding::EncodeRecord(*this, kRefusalFields); }

base::Result<HostWarning> HostWarning::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostWarning>(v, at, kWarningFields);
}
json::Value HostWarning::ToJSON() const { return coding::EncodeRecord(*this, kWarningFields); }

base::Result<HostCheckAnswer> HostCheckAnswer::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostCheckAnswer>(v, at, kCheckFields);
}
json::Value HostCheckAnswer::ToJSON() const { return coding::EncodeRecord(*this, kCheckFields); }

base::Result<CheckResult> ReadCheckAnswer(std::string_view text) {
  json::Value v = TRY(coding::ParseDocument(text));
  const json::Object* o = TRY(coding::DecodeObject(v, coding::Path()));
  bool ok = TRY(coding::Required<bool>(*o, "ok", coding::Path()));
  if (ok) return CheckResult(TRY(coding::Required<HostCheckAnswer>(*o, "preview", coding::Path())));
  return CheckResult(TRY(coding::Required<HostRefusal>(*o, "error", coding::Path())));
}

}  // namespace fernwick::app::hostwire

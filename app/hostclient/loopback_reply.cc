#include "app/hostclient/loopback_reply.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/document.h"
#include "app/coding/encode.h"

namespace fernwick::app::hostclient {

namespace {

using coding::Field;

constexpr auto kRefusalFields = std::tuple{
    Field{"code", &LoopbackRefusalBody::code},
    Field{"retryable", &LoopbackRefusalBody::retryable},
    Field{"text", &LoopbackRefusalBody::text},
    Field{"field", &LoopbackRefusalBody::field},
    Field{"subjectID", &LoopbackRefusalBody::subjectID},
    Field{"documents", &LoopbackRefusalBody::documents},
    Field{"counts", &LoopbackRefusalBody::counts},
    Field{"running", &LoopbackRefusalBody::running},
};

constexpr auto kWarningFields = std::tuple{
    Field{"code", &LoopbackWarningBody::code},
    Field{"text", &LoopbackWarningBody::text},
    Field{"names", &LoopbackWarningBody::names},
};

constexpr auto kPreviewFields = std::tuple{
    Field{"address", &LoopbackPreviewBody::address},
    Field{"name", &LoopbackPreviewBody::name},
    Field{"path", &LoopbackPreviewBody::path},
    Field{"warnings", &LoopbackPreviewBody::warnings},
    Field{"sharedService", &LoopbackPreviewBody::sharedService},
};

constexpr auto kReplyFields = std::tuple{
    Field{"ok", &LoopbackReply::ok},
    Field{"rev", &LoopbackReply::rev},
    Field{"snapshot", &LoopbackReply::snapshot},
    Field{"preview", &LoopbackReply::preview},
    Field{"error", &LoopbackReply::error},
};

}  // namespace

base::Result<LoopbackRefusalBody> LoopbackRefusalBody::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<LoopbackRefusalBody>(v, at, kRefusalFields);
}
json::Value LoopbackRefusalBody::ToJSON() const { return coding::EncodeRecord(*this, kRefusalFields); }

hostwire::HostRefusal LoopbackRefusalBody::refusal() const {
  hostwire::HostRefusal r;
  r.code = code;
  r.text = text.value_or("");
  r.retryable = retryable.value_or(false);
  r.field = field;
  r.subjectID = subjectID;
  r.documents = documents.value_or(std::vector<std::string>{});
  r.counts = counts;
  r.running = running.value_or(std::vector<std::string>{});
  return r;
}

base::Result<LoopbackWarningBody> LoopbackWarningBody::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<LoopbackWarningBody>(v, at, kWarningFields);
}
json::Value LoopbackWarningBody::ToJSON() const { return coding::EncodeRecord(*this, kWarningFields); }

base::Result<LoopbackPreviewBody> LoopbackPreviewBody::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<LoopbackPreviewBody>(v, at, kPreviewFields);
}
json::Value LoopbackPreviewBody::ToJSON() const { return coding::EncodeRecord(*this, kPreviewFields); }

hostwire::HostCheckAnswer LoopbackPreviewBody::answer() const {
  hostwire::HostCheckAnswer a;
  a.address = address.value_or("");
  a.name = name.value_or("");
  a.path = path.value_or("");
  if (warnings)
    for (const LoopbackWarningBody& w : *warnings)
      a.warnings.push_back({w.code, w.text.value_or(""), w.names.value_or(std::vector<std::string>{})});
  a.sharedService = sharedService.value_or("");
  return a;
}

base::Result<LoopbackReply> LoopbackReply::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<LoopbackReply>(v, at, kReplyFields);
}
json::Value LoopbackReply::ToJSON() const { return coding::EncodeRecord(*this, kReplyFields); }

base::Result<LoopbackReply> LoopbackReply::Read(std::string_view body) {
  return coding::DecodeDocument<LoopbackReply>(body);
}

}  // namespace fernwick::app::hostclient

#include "core/apps/service_grants/row.h"

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/json/encode.h"

namespace fernwick::svcgrants {

namespace {

base::Status DecodeRowFields(const json::Value& v, Row* r, const json::DecodeOptions& o) {
  json::Fields f(v, "Row", o);
  f("id", &r->id)("serviceId", &r->service_id)("serviceName", &r->service_name)("callerOrigin", &r->caller_origin)(
      "callerLabel", &r->caller_label)("answer", &r->answer)("mark", &r->mark)("recursive", &r->recursive)("at",
                                                                                                       &r->at);
  return f.Finish();
}

}  // namespace

std::string IDFor(std::string_view service_id, std::string_view caller_origin) {
  std::string key(service_id);
  key += '\0';
  key += caller_origin;
  return "svcg-" + base::HexEncode(base::Sha256(key).substr(0, 8));
}

base::Status FromJson(const json::Value& v, Row* row, const json::DecodeOptions& o) {
  row->extra = TRY(jsonkeep::SplitValue<Row>(v, row, DecodeRowFields, o));
  return base::Ok();
}

json::Value ToJson(const Row& row) {
  json::Record r;
  r("id", row.id)("serviceId", row.service_id)("serviceName", row.service_name)("callerOrigin", row.caller_origin)(
      "callerLabel", row.caller_label)("answer", row.answer)("mark", row.mark, json::kOmitEmpty)(
      "recursive", row.recursive, json::kOmitEmpty)("at", row.at);
  return jsonkeep::JoinValue<Row>(r.Take(), row.extra, DecodeRowFields);
}

bool Loadable(const Row& row) {
  return !row.service_id.empty() && !row.caller_origin.empty() && row.id == IDFor(row.service_id, row.caller_origin) &&
         (row.answer == kAllow || row.answer == kNever);
}

}  // namespace fernwick::svcgrants

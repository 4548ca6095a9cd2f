#include "core/trust/command_grants/row.h"

#include "lib/base/crypto.h"
#include "lib/json/encode.h"

namespace fernwick::pagegrants {

namespace {

base::Status DecodeRowFields(const json::Value& v, Row* r, const json::DecodeOptions& o) {
  json::Fields f(v, "Row", o);
  f("id", &r->id)("path", &r->path)("name", &r->name)("answer", &r->answer)("owner", &r->owner)("typed", &r->typed)(
      "mark", &r->mark)("at", &r->at)("code", &r->code)("edited", &r->edited)("ran", &r->ran);
  return f.Finish();
}

}  // namespace

std::string IDFor(std::string_view path) { return "page-" + base::Sha256Hex(path).substr(0, 16); }

base::Status FromJson(const json::Value& v, Row* r, const json::DecodeOptions& o) {
  r->extra = TRY(jsonkeep::SplitValue(v, r, DecodeRowFields, o));
  return base::Ok();
}

json::Value ToJson(const Row& r) {
  json::Record rec;
  rec("id", r.id)("path", r.path)("name", r.name)("answer", r.answer)("owner", r.owner)("typed", r.typed,
                                                                                          json::kOmitEmpty);
  rec("mark", r.mark, json::kOmitEmpty)("at", r.at)("code", r.code, json::kOmitEmpty)("edited", r.edited,
                                                                                        json::kOmitEmpty);
  rec("ran", r.ran, json::kOmitEmpty);
  return jsonkeep::JoinValue(rec.Take(), r.extra, DecodeRowFields);
}

bool Usable(const json::Value& entry, Row* row) {
  if (!entry.IsObject()) return false;
  Row r;
  if (!FromJson(entry, &r, {})) return false;
  if (r.path.empty() || r.id != IDFor(r.path) || (r.answer != "allow" && r.answer != "never")) return false;
  *row = std::move(r);
  return true;
}

}  // namespace fernwick::pagegrants

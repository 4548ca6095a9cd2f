#include "core/apps/store/grants_files.h"

#include "lib/json/encode.h"

namespace fernwick::pageapps {

base::Status FromJson(const json::Value& v, GrantsFile* f, const json::DecodeOptions& o) {
  json::Fields fields(v, "GrantsFile", o);
  fields("grants", &f->grants);
  return fields.Finish();
}

json::Value ToJson(const GrantsFile& f) {
  json::Record r;
  r("grants", f.grants);
  return r.Take();
}

base::Status FromJson(const json::Value& v, V1Grant* g, const json::DecodeOptions& o) {
  json::Fields f(v, "V1Grant", o);
  f("appId", &g->app_id)("power", &g->power)("scope", &g->scope)("answer", &g->answer)("code", &g->code);
  f("follow", &g->follow)("tier", &g->tier)("typed", &g->typed)("root", &g->root)("at", &g->at);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, V1GrantsFile* f, const json::DecodeOptions& o) {
  json::Fields fields(v, "V1GrantsFile", o);
  fields("version", &f->version)("grants", &f->grants);
  return fields.Finish();
}

}  // namespace fernwick::pageapps

#include "core/apps/store/store_files.h"

#include "core/apps/store/bytes_field.h"
#include "lib/base/file_util.h"
#include "lib/json/encode.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {

base::Status FromJson(const json::Value& v, StoreFile* f, const json::DecodeOptions& o) {
  json::Fields fields(v, "StoreFile", o);
  fields("apps", &f->apps);
  return fields.Finish();
}

json::Value ToJson(const StoreFile& f) {
  json::Record r;
  r("apps", f.apps);
  return r.Take();
}

base::Status FromJson(const json::Value& v, V1Record* r, const json::DecodeOptions& o) {
  json::Fields f(v, "V1Record", o);
  f("id", &r->id)("name", &r->name)("documentPath", &r->document_path)("documentId", &r->document_id);
  f("launcherPath", &r->launcher_path)("bundleId", &r->bundle_id)("cdhash", &r->cdhash);
  f("installedAt", &r->installed_at)("origin", &r->origin);
  DecodeBytesField(f, "bookmark", &r->bookmark);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, V1StoreFile* f, const json::DecodeOptions& o) {
  json::Fields fields(v, "V1StoreFile", o);
  fields("version", &f->version)("apps", &f->apps);
  return fields.Finish();
}

base::Result<std::optional<V1StoreFile>> ReadV1Store(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) {
    if (bytes.error().Is(base::kNotExist)) return std::nullopt;
    return base::Fail(bytes.error());
  }
  V1StoreFile file;
  auto parsed = json::Read(*bytes);
  if (!parsed) return base::FailWrap("pageapps: " + path, parsed.error());
  if (!parsed->IsObject()) return base::FailWrap("pageapps: " + path, json::TypeError(*parsed, "V1StoreFile"));
  if (auto st = json::Decode(*parsed, &file); !st) return base::FailWrap("pageapps: " + path, st.error());
  if (file.version != 1) return base::Failf("pageapps: {} has version {}, want {}", path, file.version, 1);
  return file;
}

}  // namespace fernwick::pageapps

#include "core/shell/dashboard/answers.h"

#include "lib/http/header.h"
#include "lib/json/writer.h"

namespace fernwick::dashboard {

void WriteJSONText(http::ResponseWriter& w, int status, std::string_view text) {
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)w.Write(body);
}

void WriteJSON(http::ResponseWriter& w, int status, const json::Value& v) {
  json::WriteOptions o;
  o.key_order = json::KeyOrder::kSorted;
  auto text = json::Write(v, o);
  if (!text) return WriteJSONText(w, 500, "{\"error\":\"Internal Server Error\",\"reason\":\"failed\"}");
  WriteJSONText(w, status, *text);
}

void WriteError(http::ResponseWriter& w, int status, std::string_view reason, std::string_view error) {
  WriteJSON(w, status,
            json::Value::MakeObject()
                .Set("error", error.empty() ? std::string(http::StatusText(status)) : std::string(error))
                .Set("reason", std::string(reason)));
}

void WriteMissing(http::ResponseWriter& w) { WriteError(w, 404, "missing"); }
void WriteUnsupported(http::ResponseWriter& w) { WriteError(w, 405, "unsupported"); }

json::Value RefusalValue(const shellapi::Refusal& r, bool field_always) {
  json::Value v = json::Value::MakeObject();
  v.Set("code", r.code);
  v.Set("text", r.text);
  if (field_always || !r.field.empty()) v.Set("field", r.field);
  if (r.counts) {
    v.Set("counts", json::Value::MakeObject()
                        .Set("toUpload", r.counts->to_upload)
                        .Set("toDownload", r.counts->to_download)
                        .Set("differ", r.counts->differ));
  }
  if (!r.documents.empty()) {
    json::Value docs = json::Value::MakeArray();
    for (const std::string& d : r.documents) docs.Append(d);
    v.Set("documents", std::move(docs));
  }
  return v;
}

void WriteRefusal(http::ResponseWriter& w, int status, const shellapi::Refusal& r, bool field_always) {
  WriteJSON(w, status, json::Value::MakeObject().Set("refusal", RefusalValue(r, field_always)));
}

}  // namespace fernwick::dashboard

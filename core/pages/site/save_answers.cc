#include "core/pages/site/save_answers.h"

#include "core/pages/site/answers.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/json/value.h"

namespace fernwick::server {
namespace {

void Send(http::ResponseWriter& w, int status, json::Object o) {
  (void)http::WriteJSON(w, status, json::Value(std::move(o)));
}

}  // namespace

std::pair<std::string, bool> ListHeader(const http::Request& r, std::string_view name) {
  if (!r.header.Has(name)) return {"", false};
  return {base::Join(r.header.Values(name), ", "), true};
}

bool OneTagCondition(std::string_view if_match) {
  std::string t = base::TrimSpace(if_match);
  return !t.empty() && t != "*" && t.find(',') == std::string::npos;
}

bool IsJSONContentType(std::string_view content_type) {
  std::string media = base::ToLower(base::TrimSpace(base::Cut(content_type, ";").before));
  return media == "application/json" || base::HasSuffix(media, "+json");
}

void NoStoreJSON(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
}

void WritePageError(http::ResponseWriter& w, int status, std::string_view code, std::string_view message) {
  json::Object o;
  o.Set("code", json::Value(code));
  o.Set("msg", json::Value(message));
  o.Set("msgType", json::Value("error"));
  o.Set("ok", json::Value(false));
  w.header().Set("Content-Type", "application/json");
  Send(w, status, std::move(o));
}

void WriteConflictRefusal(http::ResponseWriter& w, std::string_view name, std::string_view etag,
                          std::string_view attribution, std::string_view save_id) {
  json::Object o;
  if (!attribution.empty()) o.Set("changedBy", json::Value(attribution));
  o.Set("code", json::Value("conflict"));
  o.Set("etag", json::Value(etag));
  o.Set("msg", json::Value(std::string(name) + " changed since you last loaded it. Your version was not saved."));
  o.Set("msgType", json::Value("error"));
  o.Set("ok", json::Value(false));
  if (!save_id.empty()) o.Set("saveId", json::Value(save_id));
  NoStoreJSON(w);
  Send(w, 412, std::move(o));
}

namespace {

void WriteFormatAnswer(http::ResponseWriter& w, std::string_view code, std::string_view message, int64_t minimum,
                       bool with_minimum) {
  json::Object o;
  o.Set("code", json::Value(code));
  o.Set("error", json::Value(message));
  if (with_minimum) o.Set("minimum", json::Value(minimum));
  o.Set("msg", json::Value(message));
  o.Set("ok", json::Value(false));
  o.Set("reason", json::Value(code));
  NoStoreJSON(w);
  Send(w, 409, std::move(o));
}

}  // namespace

void WriteFormatRefusal(http::ResponseWriter& w, const pageadmission::FormatRefusal& refusal) {
  WriteFormatAnswer(w, "blockeditor-format-upgrade-required", refusal.Message(), refusal.minimum, true);
}

void WriteOldFormatRefusal(http::ResponseWriter& w) {
  WriteFormatAnswer(w, "blockeditor-old-format", kOldFormatMessage, 0, false);
}

void WriteMovedOrDeletedRefusal(http::ResponseWriter& w) {
  json::Object o;
  o.Set("code", json::Value("moved-or-deleted"));
  o.Set("msg", json::Value(kMovedOrDeletedMessage));
  o.Set("msgType", json::Value("error"));
  NoStoreJSON(w);
  Send(w, 409, std::move(o));
}

AdmissionFields PageAdmissionFields(const pageadmission::WriteRefusal& refusal) {
  if (std::holds_alternative<pageadmission::FormatError>(refusal)) return {409, "blockeditor-format", ""};
  const std::string& reason = std::get<pageadmission::Refusal>(refusal).reason;
  struct Row {
    std::string_view reason;
    int status;
    std::string_view code;
  };
  static constexpr Row kRows[] = {
      {"file-changed", 428, "blockeditor-conversion-stale"},
      {"invalid-header", 400, "blockeditor-conversion-refused"},
      {"invalid-source", 409, "blockeditor-conversion-refused"},
      {"source-changed", 409, "blockeditor-conversion-stale"},
      {"invalid-capture", 422, "blockeditor-conversion-refused"},
      {"ambiguous-source", 409, "blockeditor-conversion-refused"},
      {"nothing-to-write", 409, "blockeditor-nothing-to-write"},
      {"implicit-conversion", 409, "blockeditor-conversion-required"},
  };
  for (const Row& row : kRows)
    if (row.reason == reason) return {row.status, std::string(row.code), reason};
  return {500, "", ""};
}

std::string AdmissionMessage(const pageadmission::WriteRefusal& refusal) {
  if (auto* f = std::get_if<pageadmission::FormatError>(&refusal)) return f->Message();
  return std::get<pageadmission::Refusal>(refusal).Message();
}

void WritePageAdmissionError(http::ResponseWriter& w, const pageadmission::WriteRefusal& refusal) {
  AdmissionFields f = PageAdmissionFields(refusal);
  if (f.status == 500) return WriteSaveError(w, 500, "page write failed", "", "");
  WriteSaveError(w, f.status, AdmissionMessage(refusal), f.code, f.reason);
}

void WriteInvalidPageState(http::ResponseWriter& w) {
  json::Object o;
  o.Set("code", json::Value("invalid-blockeditor-state"));
  o.Set("error", json::Value("invalid page state"));
  w.header().Set("Content-Type", "application/json");
  Send(w, 400, std::move(o));
}

void WritePageStateError(http::ResponseWriter& w, int status, std::string_view code, std::string_view etag) {
  json::Object o;
  o.Set("code", json::Value(code));
  o.Set("error", json::Value("page state unavailable"));
  if (!etag.empty()) o.Set("etag", json::Value(etag));
  NoStoreJSON(w);
  if (!etag.empty()) w.header().Set("ETag", etag);
  Send(w, status, std::move(o));
}

}  // namespace fernwick::server

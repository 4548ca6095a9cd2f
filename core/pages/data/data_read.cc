// The answers of data reads that need no site: error mapping, headers, the
// error body, the answer's meta and which files hold data (the routes are
// in data_read_route.cc).
#include "core/pages/data/data_read.h"

#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/read_document.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/values/sheet_json.h"
#include "core/data/rules/stale_mark.h"
#include "core/data/values/write_errors.h"
#include "core/data/sheets/sheet_query.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/filepath.h"
#include "lib/base/needles.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::server {
namespace {

// The codes a refused sheet query carries.
constexpr std::string_view kSheetQueryCodes[] = {"bad_query", "bad_range", "bad_render", "bad_shape",
                                                 "unknown_sheet"};

bool IsSheetQueryRefusal(const base::Error& err) {
  for (std::string_view c : kSheetQueryCodes)
    if (err.Is(c)) return true;
  return false;
}

// The refusal code of a sheet query refusal somewhere in err's chain.
std::string RefusalCode(const base::Error& err) {
  for (std::string_view c : kSheetQueryCodes)
    if (err.Is(c)) return std::string(c);
  return err.code();
}

}  // namespace

bool IsExtractable(std::string_view path) {
  std::string ext = base::ToLower(base::filepath::Ext(path));
  return ext == ".html" || ext == ".fernwick";
}

bool RawQueryHasDataKey(std::string_view raw) {
  for (const std::string& pair : base::Split(raw, "&")) {
    if (pair.empty()) continue;
    std::string_view key = std::string_view(pair).substr(0, pair.find('='));
    auto decoded = http::QueryUnescape(key);
    if (decoded && *decoded == "data") return true;
  }
  return false;
}

std::pair<int, DataError> MapDataError(const base::Error& err, int kind) {
  if (IsSheetQueryRefusal(err))
    return {400, {.error = "Invalid sheet query", .message = err.message(), .code = RefusalCode(err)}};
  if (err.Is(dataapi::kUnknownCodec))
    return {400, {.error = "Unknown codec in api rules tag", .message = err.message(), .code = "unknown-codec"}};
  if (auto refusal = dataapi::FindCodecRefused(err)) {
    int status = refusal->code == "sheet-not-canonical" || refusal->code == "sheet-write-unavailable" ? 409 : 400;
    return {status, {.error = "Sheet refused", .message = err.message(), .code = refusal->code}};
  }
  if (err.Is(dataapi::kReadTooLarge))
    return {413, {.error = "Data too large", .message = err.message(), .code = "too-large"}};
  const bool no_tag = err.Is(kNoApiRulesTagCode) || err.Is(dataapi::kNoRulesTag);
  if (kind == 2) {
    if (no_tag)
      return {400, {.error = "No api rules tag", .message = "This page has no rules tag with data-rules-name~=\"api\"."}};
    if (err.Is(dataapi::kUnknownRulesVersion))
      return {400, {.error = "Unsupported rules version", .message = err.message()}};
    if (err.Is(dataapi::kRulesParseError))
      return {400,
              {.error = "Malformed api rules tag",
               .message = "The api rules tag body is not valid JSON.",
               .details = err.message()}};
    if (dataapi::IsSelectorFailure(err))
      return {400, {.error = "Invalid selector in api rules tag", .message = err.message()}};
    return {500, {.error = "Extraction failed", .message = "Failed to extract data from the site"}};
  }
  if (err.Is(dataapi::kRulesParseError))
    return {400,
            {.error = "Invalid extraction rules",
             .message = "Failed to parse extraction rules. Check your JSON syntax.",
             .details = err.message(),
             .example = std::string(kRulesExample)}};
  if (dataapi::IsSelectorFailure(err))
    return {400,
            {.error = "Invalid CSS selector",
             .message = "One or more CSS selectors are invalid",
             .details = err.message()}};
  return {500, {.error = "Extraction failed", .message = "Failed to extract data from the site"}};
}

void DataHeaders(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Content-Type-Options", "nosniff");
}

void WriteDataError(http::ResponseWriter& w, int status, const DataError& e) {
  json::Object o;
  o.Set("error", json::Value(e.error));
  o.Set("message", json::Value(e.message));
  if (!e.code.empty()) o.Set("code", json::Value(e.code));
  if (!e.details.empty()) o.Set("details", json::Value(e.details));
  if (!e.example.empty()) o.Set("example", json::Value(e.example));
  auto body = json::Write(json::Value(std::move(o)), json::GoNoHtmlOptions());
  if (!body) return http::ErrorStatus(w, 500);
  DataHeaders(w);
  w.WriteHeader(status);
  (void)w.Write(*body);
}

std::optional<dataapi::Object> ReadAnswerMeta(bool asked, std::string_view etag, bool stale) {
  if (!asked && !stale) return std::nullopt;
  dataapi::Object meta;
  if (asked) meta.Set("etag", dataapi::Value(etag));
  meta.Set("stale", dataapi::Value(stale));
  if (stale) meta.Set("why", dataapi::Value(kStaleWhy));
  return meta;
}

bool HoldsStaleMark(std::string_view page) {
  // Block-wise: a page's many "<" make a search led by its first byte slow.
  static const base::NeedleSet kMark({{dataapi::kStaleMark, false}});
  return kMark.Find(page) != 0;
}

}  // namespace fernwick::server

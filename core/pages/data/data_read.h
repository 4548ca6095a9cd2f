// The data interface's read side: how a request asks for a page's data
// (its own "api" rules tag, rules in the query, or a sheet query), the JSON
// answer with its optional __meta__ and stale signal, and the error answers
// every data route shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/data/values/value.h"
#include "lib/base/error.h"
#include "lib/http/response.h"
#include "lib/json/value.h"

namespace fernwick::server {

// How one request reads data.
struct DataMode {
  int kind = 0;                         // 0 no data read; 1 query rules; 2 the page's api rules tag
  std::string rules;                    // kind 1: the rules text, not yet parsed
  bool parsed = false;                  // parsed_rules holds the rules (set by data writes)
  dataapi::Value parsed_rules;          // the parsed rules when parsed
  std::optional<json::Object> sheet;    // kind 2: a sheet query
};

// The body of a data error answer.
struct DataError {
  std::string error;    // short title
  std::string message;  // a sentence for people
  std::string code, details, example;  // written only when not empty
};

// The example the query-rule errors give.
inline constexpr std::string_view kRulesExample = "?data={title:\"h1\",items:\".item\"}";
// The error of a page read by its own rules that has no "api" rules tag.
inline constexpr std::string_view kNoApiRulesTag = "this page has no rules tag with data-rules-name~=\"api\"";
inline constexpr std::string_view kNoApiRulesTagCode = "no_api_rules_tag";
// The why of a stale answer.
inline constexpr std::string_view kStaleWhy =
    "No page has recalculated since the last data write, so computed values may be old. Open the document to "
    "refresh them.";

// The path's last extension is .html or .fernwick (any case).
bool IsExtractable(std::string_view path);
// Some "&"-separated key of the raw query decodes to exactly "data".
bool RawQueryHasDataKey(std::string_view raw);
// The status and body of a data error for a read of the kind.
std::pair<int, DataError> MapDataError(const base::Error& err, int kind);
// Content-Type, Cache-Control and X-Content-Type-Options of every JSON answer.
void DataHeaders(http::ResponseWriter& w);
// Writes a data error answer.
void WriteDataError(http::ResponseWriter& w, int status, const DataError& e);
// The __meta__ of a read answer, none when neither asked nor stale.
std::optional<dataapi::Object> ReadAnswerMeta(bool asked, std::string_view etag, bool stale);
// True when the page holds the stale mark.
bool HoldsStaleMark(std::string_view page);

}  // namespace fernwick::server

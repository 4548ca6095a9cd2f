// The answers of a served page's data interface: the fixed error answers
// ({"error", "message", ...} in that order), how errors of reading and
// writing page data map onto them, and the one writer of every data answer
// (the data's own JSON bytes with the document's entity tag in ETag, or an
// ordered error object), with 304 for a fresh conditional read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data/values/value.h"
#include "core/data/values/write_errors.h"
#include "core/served/answers/answers.h"
#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

// The fixed answers (members error and message; the missing-parameter
// answer adds its example).
OrderedObject DataInternalError();
OrderedObject SiteContentNotFound();
OrderedObject NoAPIRulesTag();
OrderedObject ExtractionFailed();
OrderedObject InvalidBodyUnread();
OrderedObject PayloadTooLarge();
OrderedObject UnsupportedMediaType();
OrderedObject InvalidJSONBody();

// One data answer: status, header members, and either the raw bytes or
// the body members.
struct APIResult {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  OrderedObject body;
  std::string raw;
  bool is_raw = false;
};
APIResult APIError(int status, OrderedObject body);
APIResult APIData(std::string bytes, std::string etag);

// The answer of a document name refused as a write target (its status
// and {"error": its message}); none for other failures.
std::optional<APIResult> DataTargetRefusal(const base::Error& err);

// Sets the header members (replacing earlier values) and sends the body as
// JSON; 304 for a fresh conditional GET or HEAD. Fails only when the body
// members cannot be encoded, and then answers nothing.
base::Status SendAPIResult(http::ResponseWriter& w, const http::Request& r, const APIResult& a);

// Errors of the page's api rules tag: an unknown rules version or a rules
// tag whose body does not parse; none for anything else.
std::optional<OrderedObject> MapAPITagError(const base::Error& err);
// Errors of rules given in the query: rules that do not parse or a selector
// that fails; none for anything else.
std::optional<OrderedObject> MapQueryError(const base::Error& err);
// Errors of writing data into a page (details: the lists the write filled
// in); falls back on MapAPITagError.
std::optional<OrderedObject> MapWriteError(const base::Error& err, const dataapi::WriteDetails& details);
// The list of keys and list positions of an EmptyListInsert's dotted path
// ("items.2.name" gives ["items", 2, "name"]).
json::Value EmptyListPath(const base::Error& err);

// The data read by parsed rules from page bytes: no rules version, codecs,
// query, view or region.
base::Result<dataapi::Value> APIExtractWithRules(std::string_view page, const dataapi::Value& rules);

}  // namespace fernwick::servedfront

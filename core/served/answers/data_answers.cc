#include "core/served/answers/data_answers.h"

#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/extract.h"
#include "core/served/answers/data_query.h"

namespace fernwick::servedfront {
namespace {

OrderedObject Fixed(std::string_view error, std::string_view message) {
  return {{"error", json::Value(error)}, {"message", json::Value(message)}};
}

// The message of the first rules parse error in the chain.
std::string ParseMessage(const base::Error& err) {
  const base::Error* e = err.Find(dataapi::kRulesParseError);
  return e ? e->message() : err.message();
}

}  // namespace

OrderedObject DataInternalError() { return Fixed("Internal server error", "An unexpected error occurred"); }
OrderedObject SiteContentNotFound() { return Fixed("Site content not found", "The site exists but has no content"); }
OrderedObject NoAPIRulesTag() {
  return Fixed("No api rules tag", "This page has no rules tag with data-rules-name~=\"api\".");
}
OrderedObject ExtractionFailed() { return Fixed("Extraction failed", "Failed to extract data from the site"); }
OrderedObject InvalidBodyUnread() { return Fixed("Invalid JSON body", "The request body could not be read."); }
OrderedObject PayloadTooLarge() { return Fixed("Payload Too Large", "The JSON body is limited to 1 MB."); }
OrderedObject UnsupportedMediaType() {
  return Fixed("Unsupported Media Type", "JSON writes take Content-Type: application/json.");
}
OrderedObject InvalidJSONBody() { return Fixed("Invalid JSON body", "The request body is not valid JSON."); }

APIResult APIError(int status, OrderedObject body) {
  APIResult a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

APIResult APIData(std::string bytes, std::string etag) {
  APIResult a;
  a.headers.push_back({"ETag", std::move(etag)});
  a.raw = std::move(bytes);
  a.is_raw = true;
  return a;
}

base::Status SendAPIResult(http::ResponseWriter& w, const http::Request& r, const APIResult& a) {
  std::string encoded;
  if (!a.is_raw) encoded = TRY(JsonStringify(a.body));
  for (const auto& [k, v] : a.headers) w.header().Set(k, v);
  SendJSON(w, r, a.status, a.is_raw ? std::string_view(a.raw) : std::string_view(encoded));
  return base::Ok();
}

std::optional<OrderedObject> MapAPITagError(const base::Error& err) {
  if (const base::Error* e = err.Find(dataapi::kUnknownRulesVersion))
    return Fixed("Unsupported rules version", e->message());
  if (err.Is(dataapi::kRulesParseError)) {
    OrderedObject o = Fixed("Malformed api rules tag", "The api rules tag body is not valid JSON.");
    o.push_back({"details", json::Value(ParseMessage(err))});
    return o;
  }
  return std::nullopt;
}

std::optional<OrderedObject> MapQueryError(const base::Error& err) {
  if (err.Is(dataapi::kRulesParseError)) {
    OrderedObject o = Fixed("Invalid extraction rules", "Failed to parse extraction rules. Check your JSON syntax.");
    o.push_back({"details", json::Value(ParseMessage(err))});
    o.push_back({"example", json::Value(kDataRulesExample)});
    return o;
  }
  if (dataapi::IsSelectorFailure(err)) {
    OrderedObject o = Fixed("Invalid CSS selector", "One or more CSS selectors are invalid");
    o.push_back({"details", json::Value(err.message())});
    return o;
  }
  return std::nullopt;
}

json::Value EmptyListPath(const base::Error& err) {
  json::Value out = json::Value::MakeArray();
  const std::string& m = err.message();
  const size_t open = m.find('"');
  const size_t close = open == std::string::npos ? std::string::npos : m.find('"', open + 1);
  if (close == std::string::npos) return out;
  const std::string_view dotted = std::string_view(m).substr(open + 1, close - open - 1);
  if (dotted.empty()) return out;
  size_t start = 0;
  while (true) {
    const size_t dot = dotted.find('.', start);
    const std::string_view seg = dotted.substr(start, dot == std::string_view::npos ? dotted.npos : dot - start);
    bool digits = !seg.empty() && seg.size() < 16 && (seg.size() == 1 || seg[0] != '0');
    for (char c : seg) digits = digits && c >= '0' && c <= '9';
    if (digits) out.Append(json::Value(static_cast<long long>(std::stoll(std::string(seg)))));
    else out.Append(json::Value(seg));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::optional<OrderedObject> MapWriteError(const base::Error& err, const dataapi::WriteDetails& d) {
  if (err.Is(dataapi::kNoRulesTag)) return NoAPIRulesTag();
  if (err.Is(dataapi::kWriteRejected)) {
    json::Value keys = json::Value::MakeArray();
    for (const std::string& k : d.unknown_keys) keys.Append(json::Value(k));
    json::Value unmatched = json::Value::MakeArray();
    for (const dataapi::Unmatched& u : d.unmatched) {
      json::Value one = json::Value::MakeObject();
      one.Set("path", json::Value(u.path));
      one.Set("selector", json::Value(u.selector));
      unmatched.Append(std::move(one));
    }
    json::Value details = json::Value::MakeObject();
    details.Set("unknownKeys", std::move(keys));
    details.Set("unmatched", std::move(unmatched));
    OrderedObject o = Fixed("Write rejected", err.message());
    o.push_back({"details", std::move(details)});
    return o;
  }
  if (err.Is(dataapi::kWriteRefused)) {
    json::Value list = json::Value::MakeArray();
    for (const dataapi::Refusal& f : d.refusals) {
      json::Value one = json::Value::MakeObject();
      one.Set("target", json::Value(f.target));
      one.Set("reason", json::Value(f.reason));
      list.Append(std::move(one));
    }
    OrderedObject o = Fixed("Write refused", err.message());
    o.push_back({"details", std::move(list)});
    return o;
  }
  if (err.Is(dataapi::kShapeMismatch)) {
    json::Value list = json::Value::MakeArray();
    for (const dataapi::Mismatch& m : d.mismatches) {
      json::Value one = json::Value::MakeObject();
      one.Set("path", json::Value(m.path));
      one.Set("expected", json::Value(m.expected));
      one.Set("got", json::Value(m.got));
      list.Append(std::move(one));
    }
    OrderedObject o = Fixed("Shape mismatch", err.message());
    o.push_back({"details", std::move(list)});
    return o;
  }
  if (const base::Error* e = err.Find(dataapi::kEmptyListInsert)) {
    OrderedObject o = Fixed("Cannot grow list", e->message());
    o.push_back({"details", EmptyListPath(*e)});
    return o;
  }
  if (const base::Error* e = err.Find(dataapi::kRuleTargetReadOnly)) return Fixed("Read-only rule", e->message());
  return MapAPITagError(err);
}

base::Result<dataapi::Value> APIExtractWithRules(std::string_view page, const dataapi::Value& rules) {
  dataapi::Document doc = TRY(dataapi::ParseBytes(page));
  return dataapi::ExtractWith(doc, rules, dataapi::ExtractOptions{});
}

}  // namespace fernwick::servedfront

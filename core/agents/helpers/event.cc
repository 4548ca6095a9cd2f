#include "core/agents/helpers/event.h"

#include "lib/json/writer.h"

namespace fernwick::helper {

std::string FailureDetails(std::string_view field, std::string_view reason) {
  std::string out = R"({"field":)";
  json::AppendQuoted(&out, field, json::Style::kGo, false);
  out += R"(,"reason":)";
  json::AppendQuoted(&out, reason, json::Style::kGo, false);
  return out + "}";
}

std::string LimitDetails(std::string_view field, int64_t limit) {
  std::string out = R"({"field":)";
  json::AppendQuoted(&out, field, json::Style::kGo, false);
  return out + fmt::format(R"(,"limit":{}}})", limit);
}

Event HostError(std::string text, std::string_view code, std::string details) {
  Event e;
  e.kind = "error";
  e.text = std::move(text);
  e.code = std::string(code);
  e.details = std::move(details);
  e.source = "host";
  return e;
}

Event ContextError(const base::Error& err) {
  if (err.code() == base::kTimeout) return HostError("helper timed out", kTimeout);
  return HostError("helper cancelled", kCancelled);
}

Event WithinResultLimit(Event e, int64_t limit) {
  if (e.kind != "result" || limit <= 0 || static_cast<int64_t>(e.value.size()) <= limit) return e;
  return HostError("helper result exceeds its byte limit", kResultTooLarge, LimitDetails("result", limit));
}

}  // namespace fernwick::helper

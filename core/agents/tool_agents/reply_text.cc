#include "core/agents/tool_agents/reply_text.h"

#include <array>

#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::aitools {

namespace {

bool IsObject(std::string_view s) {
  auto v = json::Read(s);
  return v && v->IsObject();
}

}  // namespace

std::optional<std::string> JsonObject(std::string_view text) {
  std::string t = base::TrimSpace(text);
  if (IsObject(t)) return t;
  if (size_t open = t.find("```"); open != std::string::npos) {
    size_t body = open + 3;
    if (size_t nl = t.find('\n', body); nl != std::string::npos) body = nl + 1;
    if (size_t close = t.find("```", body); close != std::string::npos) {
      std::string inner = base::TrimSpace(std::string_view(t).substr(body, close - body));
      if (IsObject(inner)) return inner;
    }
  }
  size_t first = t.find('{');
  size_t last = t.rfind('}');
  if (first != std::string::npos && last != std::string::npos && first < last) {
    std::string span = t.substr(first, last - first + 1);
    if (IsObject(span)) return span;
  }
  return std::nullopt;
}

std::string Tail(std::string_view text, size_t n) {
  std::string t = base::TrimSpace(text);
  if (t.size() <= n) return t;
  return "…" + t.substr(t.size() - n);
}

bool TooLong(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kSigns = {
      "prompt is too long",        "input is too long",
      "exceeds the maximum number of tokens", "context_length_exceeded",
      "ran out of room in the model's context window", "exceeds max context tokens",
      "context window exceeded",   "contextwindowexceeded"};
  std::string lower = base::ToLower(text);
  for (auto s : kSigns)
    if (lower.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace fernwick::aitools

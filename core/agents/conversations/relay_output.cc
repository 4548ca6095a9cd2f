// What a relay run printed: claude's tool results and agy's tool steps.
#include "core/agents/conversations/transport.h"

#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::sessions {
namespace {

// The decoded JSON objects of the output's non-empty lines.
std::vector<json::Value> Lines(std::string_view out) {
  std::vector<json::Value> v;
  for (const std::string& raw : base::Split(out, "\n")) {
    std::string line = base::TrimSpace(raw);
    if (line.empty()) continue;
    auto value = json::Read(line);
    if (value && value->IsObject()) v.push_back(std::move(*value));
  }
  return v;
}

const json::Value* Member(const json::Value* v, std::string_view key) {
  if (v == nullptr || !v->IsObject()) return nullptr;
  return v->object().Find(key);
}

std::string TextOf(const json::Value* v) { return v != nullptr && v->IsString() ? v->string() : std::string(); }

// The text of one tool_result block.
std::string BlockText(const json::Value& block) {
  std::string text = TextOf(Member(&block, "text"));
  if (!text.empty()) return text;
  const json::Value* content = Member(&block, "content");
  if (content == nullptr || content->IsNull()) return {};
  if (content->IsString()) return content->string();
  if (content->IsArray()) {
    std::string out;
    bool all_objects = true;
    for (const json::Value& part : content->array()) {
      if (!part.IsObject()) {
        all_objects = false;
        break;
      }
      out += TextOf(Member(&part, "text"));
      out += '\n';
    }
    if (all_objects) return out;
  }
  auto raw = json::Write(*content, json::GoNoHtmlOptions());
  return raw ? *raw : std::string();
}

// Whether text holds "success", optional space, ':', optional space, true.
bool SaysSuccess(std::string_view text) {
  constexpr std::string_view kKey = "\"success\"";
  for (size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
    size_t i = at + kKey.size();
    auto space = [&] {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    };
    space();
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    space();
    if (text.substr(i, 4) == "true") return true;
  }
  return false;
}

struct AgyStep {
  std::string state, output, error;
};

std::vector<AgyStep> SendSteps(std::string_view out) {
  std::vector<AgyStep> steps;
  for (const json::Value& line : Lines(out)) {
    if (TextOf(Member(&line, "event")) != "step_update") continue;
    const json::Value* step = Member(&line, "step_update");
    if (TextOf(Member(step, "step_type")) != "tool" || TextOf(Member(step, "tool_name")) != "send_message") continue;
    AgyStep s;
    s.state = TextOf(Member(step, "state"));
    if (s.state.empty()) s.state = TextOf(Member(step, "status"));
    const json::Value* info = Member(step, "tool_info");
    s.output = TextOf(Member(info, "output"));
    s.error = TextOf(Member(Member(info, "error"), "message"));
    steps.push_back(std::move(s));
  }
  return steps;
}

}  // namespace

bool ClaudeSendSucceeded(std::string_view out) {
  for (const json::Value& line : Lines(out)) {
    if (TextOf(Member(&line, "type")) != "user") continue;
    const json::Value* content = Member(Member(&line, "message"), "content");
    if (content == nullptr || !content->IsArray()) continue;
    for (const json::Value& block : content->array()) {
      if (TextOf(Member(&block, "type")) != "tool_result") continue;
      if (SaysSuccess(BlockText(block))) return true;
    }
  }
  return false;
}

bool AgySendSucceeded(std::string_view out) {
  for (const AgyStep& s : SendSteps(out)) {
    if (s.state == "DONE" && base::HasPrefix(s.output, "Message sent to ")) return true;
  }
  return false;
}

std::string AgySendError(std::string_view out) {
  for (const AgyStep& s : SendSteps(out)) {
    if (s.state == "ERROR") return s.error;
  }
  return {};
}

}  // namespace fernwick::sessions

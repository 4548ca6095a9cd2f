#include "core/agents/bus/retired.h"

#include <array>

#include "lib/json/writer.h"

namespace fernwick::wire {

bool IsRetiredHelper(std::string_view helper) {
  static constexpr std::array<std::string_view, 5> kNames = {"file-search", "file-convert", "folder-watch",
                                                             "programs", "ai-tools"};
  for (auto n : kNames) {
    if (helper == n) return true;
  }
  return false;
}

std::string ErrorPayload(std::string_view code, std::string_view source) {
  std::string out = R"({"code":)";
  json::AppendQuoted(&out, code, json::Style::kGo, false);
  out += R"(,"source":)";
  json::AppendQuoted(&out, source, json::Style::kGo, false);
  out += "}";
  return out;
}

Envelope HostFrame(std::string_view type, std::string_view text, std::optional<std::string> payload,
                   const Envelope& request) {
  Envelope e;
  e.type = std::string(type);
  e.id = request.id;
  e.from = "process";
  e.file = request.file;
  e.helper = request.helper;
  e.text = std::string(text);
  e.payload = std::move(payload);
  return e;
}

Envelope RetiredHelperAnswer(const Envelope& request) {
  std::string_view code, text;
  std::string owned;
  if (request.helper == "ai-tools") {
    if (request.type == kTypeRequest) {
      code = "ai_unavailable";
      text = "This HTML file's code needs updating. AI Editing can update it.";
    } else {
      code = "invalid_type";
      owned = "ai-tools does not support " + request.type;
      text = owned;
    }
  } else if (request.helper != "programs" && request.type == kTypeDescribe) {
    code = "invalid_type";
    text = "This built-in program does not support that request.";
  } else {
    code = kCodeProgramsUnavailable;
    text = kTextProgramsUnavailable;
  }
  return HostFrame(kTypeError, text, ErrorPayload(code, "host"), request);
}

}  // namespace fernwick::wire

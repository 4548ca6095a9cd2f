#include "core/agents/bus/envelope.h"

#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::wire {

bool IsTerminal(const Envelope& e) { return e.type == kTypeDone || e.type == kTypeError; }

namespace {

void Member(std::string* out, std::string_view key, std::string_view value) {
  out->append(",\"").append(key).append("\":");
  json::AppendQuoted(out, value, json::Style::kGo, false);
}

void MemberOmitEmpty(std::string* out, std::string_view key, std::string_view value) {
  if (!value.empty()) Member(out, key, value);
}

}  // namespace

std::string Encode(const Envelope& e) {
  std::string out;
  out.reserve(96 + e.type.size() + e.id.size() + e.file.size() + e.text.size() +
              (e.payload ? e.payload->size() : 0));
  out.append("{\"v\":").append(std::to_string(e.v));
  Member(&out, "type", e.type);
  Member(&out, "id", e.id);
  MemberOmitEmpty(&out, "from", e.from);
  Member(&out, "file", e.file);
  MemberOmitEmpty(&out, "helper", e.helper);
  MemberOmitEmpty(&out, "document", e.document);
  MemberOmitEmpty(&out, "text", e.text);
  if (e.payload) {
    if (e.payload->empty() || !json::Valid(*e.payload)) return {};
    out.append(",\"payload\":").append(*e.payload);
  }
  out.push_back('}');
  return out;
}

std::string CompactJSON(std::string_view text) {
  auto v = json::Read(text);
  if (!v) return {};
  auto out = json::Write(*v, json::GoNoHtmlOptions());
  return out ? std::move(*out) : std::string();
}

base::Result<Envelope> Decode(std::string_view text) {
  auto v = json::Read(text);
  if (!v) return base::Fail("wire: invalid envelope: " + v.error().message(), "invalid_json");
  Envelope e;
  if (v->IsNull()) return Envelope{};
  if (!v->IsObject()) return base::Fail("wire: invalid envelope: not an object", "invalid_json");
  for (const auto& [raw_key, value] : v->object()) {
    std::string key = base::ToLower(raw_key);
    std::string* field = nullptr;
    if (key == "type") field = &e.type;
    else if (key == "id") field = &e.id;
    else if (key == "from") field = &e.from;
    else if (key == "file") field = &e.file;
    else if (key == "helper") field = &e.helper;
    else if (key == "document") field = &e.document;
    else if (key == "text") field = &e.text;
    if (field) {
      if (value.IsNull()) continue;
      if (!value.IsString()) return base::Fail("wire: invalid envelope: " + key + " is not a string", "invalid_json");
      *field = value.string();
    } else if (key == "v") {
      if (value.IsNull()) continue;
      auto n = value.IsNumber() ? value.number().ToInt64() : base::Result<int64_t>(base::Fail("wire: v"));
      if (!n) return base::Fail("wire: invalid envelope: v is not an integer", "invalid_json");
      e.v = *n;
    } else if (key == "payload") {
      auto w = json::Write(value, json::GoNoHtmlOptions());
      if (!w) return base::Fail("wire: invalid envelope: " + w.error().message(), "invalid_json");
      e.payload = std::move(*w);
    }
  }
  return e;
}

}  // namespace fernwick::wire

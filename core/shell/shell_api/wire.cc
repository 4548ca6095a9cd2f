#include "core/shell/shell_api/wire.h"

#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::shellapi {
namespace {

void AppendList(std::string* out, const std::vector<std::string>& list) {
  out->push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out->push_back(',');
    AppendString(out, list[i]);
  }
  out->push_back(']');
}

}  // namespace

void AppendString(std::string* out, std::string_view text) {
  json::AppendQuoted(out, text, json::Style::kGo, true);
}

base::Result<Action> ParseAction(std::string_view body) {
  if (body.size() > kMaxActionBody) return base::Fail("shellapi: action body too long");
  auto v = json::Read(body);
  if (!v) return base::FailWrap("shellapi: bad action", v.error());
  if (!v->IsObject()) return base::Fail("shellapi: bad action: not an object");
  Action a;
  for (const json::Member& m : v->object()) {
    if (m.key == "id" || m.key == "type") {
      if (!m.value.IsString()) return base::Failf("shellapi: bad action: {} is not a string", m.key);
      (m.key == "id" ? a.id : a.type) = m.value.string();
    } else if (m.key == "args") {
      auto raw = json::Write(m.value);
      if (!raw) return base::FailWrap("shellapi: bad action", raw.error());
      a.args = std::move(*raw);
    } else {
      return base::Failf("shellapi: bad action: json: unknown field \"{}\"", m.key);
    }
  }
  if (a.type.empty()) return base::Fail("shellapi: bad action: no type");
  if (a.id.empty() || a.id.size() > kMaxActionID) return base::Fail("shellapi: bad action: bad id");
  return a;
}

bool Retryable(std::string_view code) {
  return code == "failed" || code == "request-changed" || code == "still-running";
}

std::string RefusalJSON(const Refusal& r) {
  std::string out = "{\"code\":";
  AppendString(&out, r.code);
  if (r.counts) {
    out += fmt::format(",\"counts\":{{\"differ\":{},\"toDownload\":{},\"toUpload\":{}}}", r.counts->differ,
                       r.counts->to_download, r.counts->to_upload);
  }
  if (!r.documents.empty()) {
    out += ",\"documents\":";
    AppendList(&out, r.documents);
  }
  if (!r.field.empty()) {
    out += ",\"field\":";
    AppendString(&out, r.field);
  }
  out += Retryable(r.code) ? ",\"retryable\":true" : ",\"retryable\":false";
  if (!r.running.empty()) {
    out += ",\"running\":";
    AppendList(&out, r.running);
  }
  if (!r.subject_id.empty()) {
    out += ",\"subjectID\":";
    AppendString(&out, r.subject_id);
  }
  out += ",\"text\":";
  AppendString(&out, r.text);
  out += "}";
  return out;
}

std::string PreviewJSON(const Preview& p) {
  std::string out = "{";
  auto member = [&out](std::string_view key) {
    if (out.size() > 1) out.push_back(',');
    out += fmt::format("\"{}\":", key);
  };
  if (!p.address.empty()) member("address"), AppendString(&out, p.address);
  if (!p.name.empty()) member("name"), AppendString(&out, p.name);
  if (!p.path.empty()) member("path"), AppendString(&out, p.path);
  if (!p.shared_service.empty()) member("sharedService"), AppendString(&out, p.shared_service);
  if (!p.warnings.empty()) {
    member("warnings");
    out.push_back('[');
    for (size_t i = 0; i < p.warnings.size(); ++i) {
      const Warning& w = p.warnings[i];
      if (i) out.push_back(',');
      out += "{\"code\":";
      AppendString(&out, w.code);
      if (!w.names.empty()) {
        out += ",\"names\":";
        AppendList(&out, w.names);
      }
      out += ",\"text\":";
      AppendString(&out, w.text);
      out.push_back('}');
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

std::string NoticeJSON(const Notice& n) {
  std::string out = "{\"type\":";
  AppendString(&out, n.type);
  out += ",\"id\":";
  AppendString(&out, n.id);
  out += ",\"kind\":";
  AppendString(&out, n.kind);
  out += ",\"folderID\":";
  if (n.folder_id) {
    AppendString(&out, *n.folder_id);
  } else {
    out += "null";
  }
  out += ",\"name\":";
  AppendString(&out, n.name);
  out += ",\"detail\":";
  AppendString(&out, n.detail);
  out += "}";
  return out;
}

Refusal::Refusal() noexcept = default;
Refusal::Refusal(const Refusal&) = default;
Refusal::Refusal(Refusal&&) noexcept = default;
Refusal& Refusal::operator=(const Refusal&) = default;
Refusal& Refusal::operator=(Refusal&&) noexcept = default;
Refusal::~Refusal() = default;

Refusal Refusal::Of(std::string code, std::string text) {
  Refusal r;
  r.code = std::move(code);
  r.text = std::move(text);
  return r;
}

}  // namespace fernwick::shellapi

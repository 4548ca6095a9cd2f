#include "core/agents/turns/envelope.h"

#include "core/agents/turns/handles.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::agentturns {
namespace {

namespace fp = base::filepath;

base::Status WritePrivately(const std::string& path, std::string_view bytes) {
  base::WriteOptions o;
  o.mode = 0600;
  o.temp_prefix = fp::Base(path) + ".";
  return base::WriteFileAtomic(path, bytes, o);
}

json::Value EnvelopeJson(const Envelope& e) {
  json::Value v = json::Value::MakeObject();
  auto opt = [&](const char* key, const std::string& s) {
    if (!s.empty()) v.Set(key, s);
  };
  v.Set("turnId", e.turn_id);
  v.Set("file", e.file);
  v.Set("agentLaneDocId", e.agent_lane_doc_id);
  opt("etag", e.etag);
  v.Set("operationId", e.operation_id);
  opt("editId", e.edit_id);
  opt("tag", e.tag);
  v.Set("instruction", e.instruction);
  opt("quote", e.quote);
  if (!e.context_refs.empty()) {
    json::Value refs = json::Value::MakeArray();
    for (const std::string& r : e.context_refs) refs.Append(r);
    v.Set("contextRefs", std::move(refs));
  }
  opt("elementHtmlPath", e.element_html_path);
  v.Set("createdAt", e.created_at);
  return v;
}

}  // namespace

std::string TurnsDir(const std::string& config_dir) { return fp::Join(config_dir, "agent", "turns"); }

base::Result<EnvelopeFiles> WriteEnvelope(const std::string& config_dir, const std::string& target_html, Envelope e) {
  if (!ValidTurnID(e.turn_id)) return base::Fail("agentturns: invalid turn id");
  std::string dir = TurnsDir(config_dir);
  TRY(base::MkdirAll(dir, 0700));
  EnvelopeFiles out;
  if (!target_html.empty()) {
    out.target = fp::Join(dir, e.turn_id + ".target.html");
    TRY(WritePrivately(out.target, target_html));
  }
  e.element_html_path = out.target;
  json::WriteOptions o = json::GoIndentOptions();
  o.escape_html = true;
  o.trailing_newline = true;
  std::string text = TRY(json::Write(EnvelopeJson(e), o));
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  out.envelope = fp::Join(dir, e.turn_id + ".json");
  TRY(WritePrivately(out.envelope, text));
  return out;
}

void RemoveEnvelope(const std::string& config_dir, const std::string& turn_id) {
  if (!ValidTurnID(turn_id)) return;
  std::string dir = TurnsDir(config_dir);
  (void)base::Remove(fp::Join(dir, turn_id + ".json"));
  (void)base::Remove(fp::Join(dir, turn_id + ".target.html"));
}

void SweepStale(const std::string& config_dir, std::chrono::nanoseconds max_age, std::chrono::system_clock::time_point now) {
  if (max_age <= std::chrono::nanoseconds::zero()) max_age = kEnvelopeMaxAge;
  auto entries = base::ListDirInfo(TurnsDir(config_dir));
  if (!entries) return;
  for (const base::DirEntryInfo& e : *entries) {
    if (e.info.is_dir) continue;
    if (now - e.info.mtime >= max_age) (void)base::Remove(fp::Join(TurnsDir(config_dir), e.name));
  }
}

}  // namespace fernwick::agentturns

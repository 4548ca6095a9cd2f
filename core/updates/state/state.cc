#include "core/updates/state/state.h"

#include <unistd.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::update {
namespace fp = base::filepath;
namespace {

std::string Text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m && m->IsString() ? m->string() : "";
}

}  // namespace

std::string UpdatesDir(const std::string& config_dir) { return fp::Join(config_dir, "updates"); }

base::Result<std::optional<State>> ReadState(const std::string& dir) {
  std::string path = fp::Join(dir, "state.json");
  auto bytes = base::ReadFile(path);
  if (!bytes) {
    if (bytes.error().Is(base::kNotExist)) return std::optional<State>();
    return base::Fail("update: " + bytes.error().message());
  }
  auto v = json::Read(*bytes);
  if (!v || !v->IsObject()) {
    return base::Fail("update: state.json: " + (v ? std::string("not a JSON object") : v.error().message()));
  }
  int64_t schema = 0;
  if (const json::Value* s = v->Find("schema"); s && s->IsNumber()) schema = s->AsInt().value_or(0);
  if (schema != 1) return base::Fail(fmt::format("update: update state schema {} is not supported", schema));
  State st;
  st.phase = Text(*v, "phase");
  st.from = Text(*v, "from");
  st.to = Text(*v, "to");
  st.txid = Text(*v, "txid");
  st.handoff_path = Text(*v, "handoffPath");
  if (const json::Value* p = v->Find("oldPid"); p && p->IsNumber()) st.old_pid = p->AsInt().value_or(0);
  std::string when = Text(*v, "time");
  if (!when.empty()) {
    auto t = base::ParseRFC3339(when);
    if (!t) return base::Fail("update: state.json: " + t.error().message());
    st.time = *t;
  }
  return std::optional<State>(st);
}

bool Unjudged(const std::string& dir, std::chrono::system_clock::time_point now) {
  auto st = ReadState(dir);
  if (!st || !*st || (*st)->phase != "applying") return false;
  auto age = now - (*st)->time;
  return age >= std::chrono::system_clock::duration::zero() && age <= kJudgeWindow;
}

base::Status MarkHealth(const std::string& dir, const std::string& version, const std::string& phase) {
  auto st = TRY(ReadState(dir));
  if (!st || st->phase != "applying" || st->to != version) return base::Ok();
  json::Value h = json::Value::MakeObject();
  h.Set("schema", json::Value(json::Number::FromInt(1)));
  h.Set("txid", json::Value(st->txid));
  h.Set("version", json::Value(version));
  h.Set("pid", json::Value(json::Number::FromInt(::getpid())));
  h.Set("phase", json::Value(phase));
  h.Set("time", json::Value(base::FormatRFC3339Nano(std::chrono::system_clock::now())));
  auto bytes = TRY(json::Write(h, json::GoIndentOptions()));
  if (auto w = base::WriteFileAtomic(fp::Join(dir, "health.json"), bytes); !w) {
    return base::Fail("update: " + w.error().message());
  }
  return base::Ok();
}

base::Status FinishUpdate(const std::string& dir) {
  auto st = TRY(ReadState(dir));
  if (!st || st->phase != "applying") return base::Fail("no update is applying");
  return base::Fail("this build cannot finish an update to " + st->to);
}

}  // namespace fernwick::update

#include "core/updates/state/state.h"

#include <unistd.h>

#include "core/updates/state/records.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::update {
namespace fp = base::filepath;
namespace {

base::Result<std::chrono::system_clock::time_point> TimeOf(const json::Value& v, std::string_view key) {
  std::string when = TextOf(v, key);
  if (when.empty()) return std::chrono::system_clock::time_point{};
  auto t = base::ParseRFC3339(when);
  if (!t) return base::Fail("update: state.json: " + t.error().message());
  return *t;
}

std::string StatePath(const std::string& dir) { return fp::Join(dir, "state.json"); }

}  // namespace

std::string UpdatesDir(const std::string& config_dir) { return fp::Join(config_dir, "updates"); }

base::Result<std::optional<State>> ReadState(const std::string& dir) {
  json::Value v;
  auto found = ReadJSON(StatePath(dir), &v);
  if (!found) return base::Fail("update: " + found.error().message());
  if (!*found) return std::optional<State>();
  if (!v.IsObject()) return base::Fail("update: state.json: not a JSON object");
  int64_t schema = IntOf(v, "schema");
  if (schema != 1) return base::Fail(fmt::format("update: update state schema {} is not supported", schema));
  State st;
  st.phase = TextOf(v, "phase");
  st.from = TextOf(v, "from");
  st.to = TextOf(v, "to");
  st.old_pid = IntOf(v, "oldPid");
  st.install_path = TextOf(v, "installPath");
  st.previous_path = TextOf(v, "previousPath");
  st.txid = TextOf(v, "txid");
  st.time = TRY(TimeOf(v, "time"));
  if (const json::Value* f = v.Find("failed"); f && f->IsObject()) {
    Failure fl;
    fl.version = TextOf(*f, "version");
    fl.reason = TextOf(*f, "reason");
    fl.time = TRY(TimeOf(*f, "time"));
    st.failed = fl;
  }
  st.handoff_path = TextOf(v, "handoffPath");
  st.installer = TextOf(v, "installer");
  st.executable = TextOf(v, "executable");
  if (const json::Value* h = v.Find("helpers"); h && h->IsArray()) {
    for (const json::Value& e : h->array()) {
      if (e.IsString()) st.helpers.push_back(e.string());
    }
  }
  if (const json::Value* q = v.Find("quit"); q && q->IsBool()) st.quit = q->bool_value();
  return std::optional<State>(st);
}

base::Status WriteState(const std::string& dir, const State& st) {
  json::Value v = json::Value::MakeObject();
  v.Set("schema", 1);
  v.Set("phase", st.phase);
  v.Set("from", st.from);
  v.Set("to", st.to);
  v.Set("oldPid", static_cast<long long>(st.old_pid));
  v.Set("installPath", st.install_path);
  v.Set("previousPath", st.previous_path);
  v.Set("txid", st.txid);
  v.Set("time", RecordTime(st.time));
  if (st.failed) {
    json::Value f = json::Value::MakeObject();
    f.Set("version", st.failed->version);
    f.Set("reason", st.failed->reason);
    f.Set("time", RecordTime(st.failed->time));
    v.Set("failed", std::move(f));
  }
  if (!st.handoff_path.empty()) v.Set("handoffPath", st.handoff_path);
  if (!st.installer.empty()) v.Set("installer", st.installer);
  if (!st.executable.empty()) v.Set("executable", st.executable);
  if (!st.helpers.empty()) {
    json::Value h = json::Value::MakeArray();
    for (const std::string& s : st.helpers) h.Append(s);
    v.Set("helpers", std::move(h));
  }
  if (st.quit) v.Set("quit", true);
  return WriteJSONAtomic(StatePath(dir), v);
}

bool ClearState(const std::string& dir, const std::string& txid) {
  auto st = ReadState(dir);
  if (!st || !*st || (*st)->txid != txid) return false;
  return static_cast<bool>(base::Remove(StatePath(dir)));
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
  h.Set("schema", 1);
  h.Set("txid", st->txid);
  h.Set("version", version);
  h.Set("pid", static_cast<long long>(::getpid()));
  h.Set("phase", phase);
  h.Set("time", RecordTime(std::chrono::system_clock::now()));
  // Read only by the supervisor judging this start, which a power loss ends.
  if (auto w = WriteJSONAtomic(fp::Join(dir, "health.json"), h, Durability::Transient); !w) {
    return base::Fail("update: " + w.error().message());
  }
  return base::Ok();
}

base::Result<std::optional<Health>> ReadHealth(const std::string& dir) {
  json::Value v;
  auto found = ReadJSON(fp::Join(dir, "health.json"), &v);
  if (!found) return base::Fail("update: " + found.error().message());
  if (!*found) return std::optional<Health>();
  if (!v.IsObject()) return base::Fail("update: health.json: not a JSON object");
  Health h;
  h.schema = IntOf(v, "schema");
  h.txid = TextOf(v, "txid");
  h.version = TextOf(v, "version");
  h.pid = IntOf(v, "pid");
  h.phase = TextOf(v, "phase");
  if (auto t = base::ParseRFC3339(TextOf(v, "time"))) h.time = *t;
  return std::optional<Health>(h);
}

base::Result<std::string> NewTxid() {
  auto b = TRY(base::SecureRandomBytes(16));
  return base::HexEncode(b);
}

State::State() = default;
State::State(const State&) = default;
State::State(State&&) noexcept = default;
State& State::operator=(const State&) = default;
State& State::operator=(State&&) noexcept = default;
State::~State() = default;

}  // namespace fernwick::update

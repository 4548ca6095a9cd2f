#include "core/apps/app_files/run_check.h"

#include "core/apps/app_files/quoted_size.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::appfiles {
namespace fp = base::filepath;

namespace {

// The frame and operation around the texts of an exec: its keys, the
// request id, the time limit and the commas and brackets of the lists
// (those counted per entry below).
constexpr size_t kExecFrame = 256;

std::unexpected<base::Error> Bad(std::string_view what) {
  return base::Fail(fmt::format("appfiles: bad run: {}", what), base::kInvalid);
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool EnvNameShape(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// A member that is present and not null (null leaves a field unset).
const json::Value* RunMember(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.Find(key);
  return v && !v->IsNull() ? v : nullptr;
}

base::Status RunText(const json::Value& obj, std::string_view key, std::string* out) {
  const json::Value* v = RunMember(obj, key);
  if (!v) return base::Ok();
  if (!v->IsString()) return Bad(key);
  *out = v->string();
  return base::Ok();
}

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> RunCall::Words() const {
  std::vector<std::string> w;
  w.reserve(args.size() + 1);
  w.push_back(command);
  w.insert(w.end(), args.begin(), args.end());
  return w;
}

bool HostOwnName(std::string_view name) {
  constexpr std::string_view kOwn = "FERNWICK_";
  if (name.size() < kOwn.size()) return false;
  for (size_t i = 0; i < kOwn.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kOwn[i]) return false;
  }
  return true;
}

base::Result<RunCall> CheckRun(std::string_view raw, const std::string& document) {
  auto parsed = json::Read(raw);
  if (!parsed || !parsed->IsObject()) return Bad("arguments");
  const json::Value& v = *parsed;
  RunCall run;
  TRY(RunText(v, "command", &run.command));
  if (run.command.empty() || run.command.size() > kMaxCommandBytes || HasNul(run.command)) return Bad("command");
  size_t total = run.command.size();
  if (const json::Value* a = RunMember(v, "args")) {
    if (!a->IsArray() || a->array().size() > kMaxArgs) return Bad("args");
    for (const json::Value& e : a->array()) {
      if (!e.IsString() || HasNul(e.string())) return Bad("args");
      total += e.string().size() + 1;
      run.args.push_back(e.string());
    }
  }
  std::string cwd;
  TRY(RunText(v, "cwd", &cwd));
  if (const json::Value* e = RunMember(v, "env")) {
    if (!e->IsObject()) return Bad("env");
    for (const auto& m : e->object()) {
      if (!EnvNameShape(m.key) || HostOwnName(m.key)) return Bad("env name");
      if (!m.value.IsString() || HasNul(m.value.string())) return Bad("env value");
      total += m.key.size() + m.value.string().size() + 2;
      run.env[m.key] = m.value.string();
    }
  }
  TRY(RunText(v, "stdin", &run.stdin_text));
  if (run.stdin_text.size() > kMaxStdinBytes) return Bad("stdin");
  if (const json::Value* t = RunMember(v, "timeoutMs")) {
    if (!t->IsNumber() || !t->number().IsInteger()) return Bad("timeoutMs");
    auto ms = t->number().ToInt64();
    if (!ms || *ms < 0 || *ms > kMaxTimeoutMs) return Bad("timeoutMs");
    run.timeout_ms = *ms;
  }
  if (const json::Value* s = RunMember(v, "stream")) {
    if (!s->IsBool()) return Bad("stream");
    run.stream = s->bool_value();
  }
  const std::string dir = cwd.empty() ? fp::Dir(document) : cwd;
  if (!dir.starts_with("/")) return Bad("cwd");
  if (total > kMaxRunBytes) return Bad("too long");
  run.dir = fp::Clean(dir);
  // The operation as far as it is known here (the login environment comes
  // when it runs, and is counted again then).
  if (!FitsWorkerLine(ExecOf(run, {}))) return Bad("too long for the worker");
  return run;
}

std::vector<std::string> CommandEnv(const std::vector<std::string>& base,
                                    const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  out.reserve(base.size() + env.size());
  for (const std::string& entry : base) {
    const std::string_view name = NameOf(entry);
    if (HostOwnName(name) || env.contains(std::string(name))) continue;
    out.push_back(entry);
  }
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

appworker::ExecOp ExecOf(const RunCall& run, const std::vector<std::string>& base) {
  appworker::ExecOp x;
  x.argv = run.Words();
  x.dir = run.dir;
  x.env = CommandEnv(base, run.env);
  x.stdin_text = run.stdin_text;
  x.timeout_ms = run.timeout_ms;
  x.stream = run.stream;
  return x;
}

bool FitsWorkerLine(const appworker::ExecOp& exec) {
  size_t n = kExecFrame + QuotedSize(exec.dir) + QuotedSize(exec.stdin_text);
  for (const std::string& w : exec.argv) n += QuotedSize(w) + 1;
  for (const std::string& e : exec.env) n += QuotedSize(e) + 1;
  return n <= kMaxWorkerLine;
}

}  // namespace fernwick::appfiles

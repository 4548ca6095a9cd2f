#include "core/program/page_commands/command_fields.h"

#include "lib/base/filepath.h"

namespace fernwick::pagecmd {
namespace fp = base::filepath;

namespace {

constexpr size_t kMaxArgs = 1024;
constexpr size_t kMaxWordBytes = 256 << 10;
constexpr size_t kMaxStdinBytes = 16 << 20;
constexpr int64_t kMaxTimeoutMs = 24LL * 3600 * 1000;

bool ValidWord(const std::string& s) { return s.size() <= kMaxWordBytes && s.find('\0') == std::string::npos; }

bool ValidEnvName(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name)
    if (c == '=' || c == '\0') return false;
  return true;
}

std::unexpected<base::Error> Bad(std::string_view what) { return base::Failf("pagecmd: {}", what); }

}  // namespace

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& w : argv) {
    if (!out.empty()) out += ' ';
    bool plain = !w.empty();
    for (char c : w) {
      const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
      if (!safe) plain = false;
    }
    if (plain) {
      out += w;
      continue;
    }
    out += '\'';
    for (char c : w) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

base::Result<Command> DecodeCommand(const json::Value& args, const std::string& dir) {
  if (!args.IsObject()) return Bad("the command's fields are no object");
  Command c;
  const json::Value* command = args.Find("command");
  if (!command || !command->IsString() || command->string().empty() || !ValidWord(command->string()))
    return Bad("the command is missing or not a text");
  c.exec.argv.push_back(command->string());
  if (const json::Value* list = args.Find("args"); list && !list->IsNull()) {
    if (!list->IsArray() || list->array().size() > kMaxArgs) return Bad("the arguments are no list of texts");
    for (const json::Value& a : list->array()) {
      if (!a.IsString() || !ValidWord(a.string())) return Bad("the arguments are no list of texts");
      c.exec.argv.push_back(a.string());
    }
  }
  c.exec.dir = dir;
  if (const json::Value* cwd = args.Find("cwd"); cwd && !cwd->IsNull()) {
    if (!cwd->IsString() || !ValidWord(cwd->string())) return Bad("the working folder is not a text");
    if (!cwd->string().empty()) {
      if (!fp::IsAbs(cwd->string())) return Bad("the working folder is not an absolute path");
      c.exec.dir = fp::Clean(cwd->string());
    }
  }
  if (const json::Value* env = args.Find("env"); env && !env->IsNull()) {
    if (!env->IsObject() || env->object().size() > kMaxArgs) return Bad("the environment is no object of texts");
    for (const auto& m : env->object()) {
      if (!ValidEnvName(m.key) || !m.value.IsString() || !ValidWord(m.value.string()))
        return Bad("the environment is no object of texts");
      c.env_set.push_back(m.key + "=" + m.value.string());
    }
  }
  if (const json::Value* in = args.Find("stdin"); in && !in->IsNull()) {
    if (!in->IsString() || in->string().size() > kMaxStdinBytes) return Bad("the input is not a text");
    c.exec.stdin_text = in->string();
  }
  if (const json::Value* t = args.Find("timeoutMs"); t && !t->IsNull()) {
    auto ms = t->AsInt();
    if (!ms || *ms < 0 || *ms > kMaxTimeoutMs) return Bad("the time limit is not a whole number of milliseconds");
    c.exec.timeout_ms = *ms;
  }
  if (const json::Value* s = args.Find("stream"); s && !s->IsNull() && !s->IsBool())
    return Bad("stream is not true or false");
  c.exec.stream = true;
  c.label = CommandLine(c.exec.argv);
  return c;
}

}  // namespace fernwick::pagecmd

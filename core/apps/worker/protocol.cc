#include "core/apps/worker/protocol.h"

#include "lib/base/encoding.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::appworker {
namespace {

std::unexpected<base::Error> Bad(std::string_view what) { return base::Fail(fmt::format("appworker: bad {}", what), base::kInvalid); }

// Members absent or null keep their zero value, as a record decoder does.
const json::Value* Member(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.Find(key);
  return v && !v->IsNull() ? v : nullptr;
}

base::Status GetString(const json::Value& obj, std::string_view key, std::string* out) {
  if (const json::Value* v = Member(obj, key)) {
    if (!v->IsString()) return Bad(key);
    *out = v->string();
  }
  return base::Ok();
}

base::Status GetBytes(const json::Value& obj, std::string_view key, std::string* out) {
  std::string text;
  TRY(GetString(obj, key, &text));
  if (text.empty()) return base::Ok();
  auto bytes = base::Base64Decode(text);
  if (!bytes) return Bad(key);
  *out = std::move(*bytes);
  return base::Ok();
}

base::Status GetBool(const json::Value& obj, std::string_view key, bool* out) {
  if (const json::Value* v = Member(obj, key)) {
    if (!v->IsBool()) return Bad(key);
    *out = v->bool_value();
  }
  return base::Ok();
}

base::Status GetInt(const json::Value& obj, std::string_view key, int64_t* out) {
  if (const json::Value* v = Member(obj, key)) {
    auto i = v->AsInt();
    if (!i) return Bad(key);
    *out = *i;
  }
  return base::Ok();
}

base::Status GetStrings(const json::Value& obj, std::string_view key, std::vector<std::string>* out) {
  if (const json::Value* v = Member(obj, key)) {
    if (!v->IsArray()) return Bad(key);
    for (const json::Value& e : v->array()) {
      if (!e.IsString()) return Bad(key);
      out->push_back(e.string());
    }
  }
  return base::Ok();
}

base::Status CheckObject(const json::Value* v, std::string_view key) {
  if (!v->IsObject()) return Bad(key);
  return base::Ok();
}

}  // namespace

std::string JSONString(std::string_view text) {
  auto s = json::Write(json::Value(std::string(text)));
  return s ? *s : "\"\"";
}

// (Base64 text never needs an escape.)
std::string JSONBytes(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 + 2);
  out += '"';
  out += base::Base64Encode(bytes);
  out += '"';
  return out;
}

base::Result<Op> DecodeOp(std::string_view line) {
  json::Value v = TRY(json::Read(line));
  if (!v.IsObject()) return Bad("operation");
  Op op;
  TRY(GetString(v, "id", &op.id));
  TRY(GetString(v, "op", &op.op));
  if (const json::Value* e = Member(v, "exec")) {
    TRY(CheckObject(e, "exec"));
    ExecOp x;
    TRY(GetStrings(*e, "argv", &x.argv));
    TRY(GetString(*e, "dir", &x.dir));
    TRY(GetStrings(*e, "env", &x.env));
    TRY(GetString(*e, "stdin", &x.stdin_text));
    TRY(GetInt(*e, "timeoutMs", &x.timeout_ms));
    TRY(GetBool(*e, "stream", &x.stream));
    op.exec = std::move(x);
  }
  if (const json::Value* k = Member(v, "kill")) {
    TRY(CheckObject(k, "kill"));
    KillOp x;
    TRY(GetString(*k, "run", &x.run));
    TRY(GetString(*k, "end", &x.end));
    op.kill = std::move(x);
  }
  if (const json::Value* f = Member(v, "fs")) {
    TRY(CheckObject(f, "fs"));
    FSOp x;
    TRY(GetString(*f, "call", &x.call));
    TRY(GetString(*f, "root", &x.root));
    TRY(GetString(*f, "path", &x.path));
    TRY(GetBytes(*f, "data", &x.data));
    TRY(GetString(*f, "deny", &x.deny));
    TRY(GetBool(*f, "full", &x.full));
    op.fs = std::move(x);
  }
  return op;
}

std::string EncodeOp(const Op& op) {
  std::string out = "{\"id\":" + JSONString(op.id) + ",\"op\":" + JSONString(op.op);
  if (op.exec) {
    const ExecOp& x = *op.exec;
    out += ",\"exec\":{\"argv\":[";
    for (size_t i = 0; i < x.argv.size(); ++i) out += (i ? "," : "") + JSONString(x.argv[i]);
    out += "],\"dir\":" + JSONString(x.dir) + ",\"env\":[";
    for (size_t i = 0; i < x.env.size(); ++i) out += (i ? "," : "") + JSONString(x.env[i]);
    out += "]";
    if (!x.stdin_text.empty()) out += ",\"stdin\":" + JSONString(x.stdin_text);
    if (x.timeout_ms != 0) out += fmt::format(",\"timeoutMs\":{}", x.timeout_ms);
    if (x.stream) out += ",\"stream\":true";
    out += "}";
  }
  if (op.kill) {
    out += ",\"kill\":{";
    bool first = true;
    if (!op.kill->run.empty()) {
      out += "\"run\":" + JSONString(op.kill->run);
      first = false;
    }
    if (!op.kill->end.empty()) out += std::string(first ? "" : ",") + "\"end\":" + JSONString(op.kill->end);
    out += "}";
  }
  if (op.fs) {
    const FSOp& x = *op.fs;
    out += ",\"fs\":{\"call\":" + JSONString(x.call);
    if (!x.root.empty()) out += ",\"root\":" + JSONString(x.root);
    out += ",\"path\":" + JSONString(x.path);
    if (!x.data.empty()) out += ",\"data\":" + JSONBytes(x.data);
    if (!x.deny.empty()) out += ",\"deny\":" + JSONString(x.deny);
    if (x.full) out += ",\"full\":true";
    out += "}";
  }
  out += "}";
  return out;
}

std::string EncodeResult(const Result& r) {
  std::string out = "{\"id\":" + JSONString(r.id);
  if (r.pid != 0) out += fmt::format(",\"pid\":{}", r.pid);
  if (!r.stream.empty()) out += ",\"stream\":" + JSONString(r.stream) + ",\"chunk\":" + JSONBytes(r.chunk);
  if (r.done) out += ",\"done\":true";
  if (r.exit) out += fmt::format(",\"exit\":{}", *r.exit);
  if (!r.end.empty()) out += ",\"end\":" + JSONString(r.end);
  if (!r.value.empty()) out += ",\"value\":" + r.value;
  if (!r.code.empty()) out += ",\"code\":" + JSONString(r.code);
  out += "}";
  return out;
}

namespace {

// The chunk results a worker writes, {"id":"...","stream":"...","chunk":"..."},
// read without building a tree: the bulk of a streaming run's lines. Any
// other form (or an escape in a text) is left to the general reader.
std::optional<Result> DecodeChunk(std::string_view line) {
  auto take = [&](std::string_view key) -> std::optional<std::string_view> {
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    size_t end = line.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = line.substr(0, end);
    if (text.find('\\') != std::string_view::npos) return std::nullopt;
    line.remove_prefix(end + 1);
    return text;
  };
  auto id = take("{\"id\":\"");
  if (!id) return std::nullopt;
  auto stream = take(",\"stream\":\"");
  if (!stream) return std::nullopt;
  auto chunk = take(",\"chunk\":\"");
  if (!chunk || line != "}") return std::nullopt;
  auto bytes = base::Base64Decode(*chunk);
  if (!bytes) return std::nullopt;
  Result r;
  r.id = std::string(*id);
  r.stream = std::string(*stream);
  r.chunk = std::move(*bytes);
  return r;
}

}  // namespace

base::Result<Result> DecodeResult(std::string_view line) {
  if (auto chunk = DecodeChunk(line)) return std::move(*chunk);
  json::Value v = TRY(json::Read(line));
  if (!v.IsObject()) return Bad("result");
  Result r;
  TRY(GetString(v, "id", &r.id));
  TRY(GetInt(v, "pid", &r.pid));
  TRY(GetString(v, "stream", &r.stream));
  TRY(GetBytes(v, "chunk", &r.chunk));
  TRY(GetBool(v, "done", &r.done));
  if (Member(v, "exit")) {
    int64_t e = 0;
    TRY(GetInt(v, "exit", &e));
    r.exit = static_cast<int>(e);
  }
  TRY(GetString(v, "end", &r.end));
  if (const json::Value* val = v.Find("value")) {
    auto text = json::Write(*val);
    if (!text) return Bad("value");
    r.value = *text;
  }
  TRY(GetString(v, "code", &r.code));
  return r;
}

}  // namespace fernwick::appworker

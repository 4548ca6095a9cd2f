#include "core/apps/channel/protocol.h"

#include <map>
#include <optional>

#include "lib/json/reader.h"
#include "lib/json/scan.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {

namespace {

base::Error Bad(std::string_view why) { return base::Error("pageapps: bad line: " + std::string(why), base::kInvalid); }

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The members of a one-line object: key -> (kind, raw text), a key known
// exactly taking the place of one only matching without case.
struct Members {
  struct Got {
    json::Kind kind;
    std::string_view raw;
    bool exact;
    bool key_plain;
    bool plain;
  };
  std::map<std::string, Got, std::less<>> by_field;
};

template <size_t N>
base::Result<Members> Scan(std::string_view line, const std::string_view (&fields)[N]) {
  Members m;
  bool bad_key = false;
  auto kind = json::ScanTopLevel(line, [&](const json::ScannedMember& s) {
    std::string_view key = s.key;
    std::string decoded;
    if (!s.key_plain) {
      auto d = json::DecodeStringToken("\"" + std::string(s.key) + "\"");
      if (!d) {
        bad_key = true;
        return;
      }
      decoded = *d;
      key = decoded;
    }
    for (std::string_view f : fields) {
      bool exact = key == f;
      if (!exact && !EqualFold(key, f)) continue;
      auto it = m.by_field.find(f);
      if (it != m.by_field.end() && it->second.exact && !exact) break;
      m.by_field[std::string(f)] = {s.kind, s.value, exact, s.key_plain, s.value_plain};
      break;
    }
  });
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::kObject || bad_key) return std::unexpected(Bad("not an object"));
  return m;
}

struct Reader {
  const Members& m;
  std::optional<base::Error> err;

  const Members::Got* get(std::string_view f) {
    auto it = m.by_field.find(f);
    if (it == m.by_field.end() || it->second.kind == json::Kind::kNull) return nullptr;
    return &it->second;
  }
  void str(std::string_view f, std::string* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kString) {
      err = Bad(std::string(f) + " is not a text");
      return;
    }
    if (g->plain) {
      *out = std::string(g->raw.substr(1, g->raw.size() - 2));
      return;
    }
    auto d = json::DecodeStringToken(g->raw);
    if (!d) err = d.error();
    else *out = std::move(*d);
  }
  void boolean(std::string_view f, bool* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kBool) err = Bad(std::string(f) + " is not a boolean");
    else *out = g->raw == "true";
  }
  void integer(std::string_view f, int64_t* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kNumber) {
      err = Bad(std::string(f) + " is not a number");
      return;
    }
    auto n = json::Number::FromText(g->raw);
    auto i = n ? n->ToInt64() : base::Result<int64_t>(std::unexpected(n.error()));
    if (!i) err = Bad(std::string(f) + " is not a whole number");
    else *out = *i;
  }
  void raw(std::string_view f, std::string* out) {
    auto g = get(f);
    if (g) *out = std::string(g->raw);
  }
  void list(std::string_view f, std::vector<std::string>* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kArray) {
      err = Bad(std::string(f) + " is not a list");
      return;
    }
    auto v = json::Read(g->raw);
    if (!v) {
      err = v.error();
      return;
    }
    out->clear();
    for (const auto& e : v->array()) {
      if (e.IsNull()) {
        out->emplace_back();
        continue;
      }
      if (!e.IsString()) {
        err = Bad(std::string(f) + " holds a non-text");
        return;
      }
      out->push_back(e.string());
    }
  }
};

void PutStr(json::Object& o, const char* k, const std::string& v, bool keep_empty = false) {
  if (keep_empty || !v.empty()) o.Set(k, v);
}
void PutBool(json::Object& o, const char* k, bool v) {
  if (v) o.Set(k, true);
}
void PutList(json::Object& o, const char* k, const std::vector<std::string>& v) {
  if (v.empty()) return;
  json::Array a;
  for (const auto& s : v) a.push_back(s);
  o.Set(k, json::Value(std::move(a)));
}

// Writes o with raw members spliced in before the closing brace, in the
// order given (each is already JSON text).
std::string WithRaw(const json::Object& o, std::initializer_list<std::pair<const char*, const std::string*>> raws,
                    std::initializer_list<const char*> order) {
  // Keys must come out in the order of `order`; the raw ones are written as
  // they are.
  std::string out = "{";
  bool first = true;
  for (const char* k : order) {
    const std::string* raw = nullptr;
    for (const auto& [rk, rv] : raws) {
      if (std::string_view(rk) == k) raw = rv;
    }
    std::string text;
    if (raw != nullptr) {
      if (raw->empty()) continue;
      text = *raw;
    } else {
      const json::Value* v = o.Find(k);
      if (v == nullptr) continue;
      text = json::Write(*v).value_or("null");
    }
    if (!first) out += ',';
    first = false;
    out += json::Quoted(k);
    out += ':';
    out += text;
  }
  out += '}';
  return out;
}

}  // namespace

base::Result<Hello> DecodeHello(std::string_view line) {
  static const std::string_view fields[] = {"type", "v", "id", "pid", "secret", "questions"};
  auto m = Scan(line, fields);
  if (!m) return std::unexpected(m.error());
  Hello h;
  Reader r{*m};
  r.str("type", &h.type);
  r.integer("v", &h.v);
  r.str("id", &h.id);
  r.integer("pid", &h.pid);
  r.str("secret", &h.secret);
  r.boolean("questions", &h.questions);
  if (r.err) return std::unexpected(*r.err);
  return h;
}

base::Result<Frame> DecodeFrame(std::string_view line) {
  static const std::string_view fields[] = {"type", "id",     "name", "path", "file",  "ok",   "native",
                                            "served", "power", "method", "args", "user", "value", "data",
                                            "code", "message", "url", "powers"};
  auto m = Scan(line, fields);
  if (!m) return std::unexpected(m.error());
  Frame f;
  Reader r{*m};
  r.str("type", &f.type);
  r.str("id", &f.id);
  r.str("name", &f.name);
  r.str("path", &f.path);
  r.str("file", &f.file);
  r.boolean("ok", &f.ok);
  r.boolean("native", &f.native);
  r.str("served", &f.served);
  r.str("power", &f.power);
  r.str("method", &f.method);
  r.raw("args", &f.args);
  r.boolean("user", &f.user);
  r.raw("value", &f.value);
  r.raw("data", &f.data);
  r.str("code", &f.code);
  r.str("message", &f.message);
  r.str("url", &f.url);
  r.list("powers", &f.powers);
  if (r.err) return std::unexpected(*r.err);
  return f;
}

base::Result<Launch> DecodeLaunch(std::string_view line) {
  static const std::string_view fields[] = {"type",  "url",     "origin", "path",  "title",    "code",
                                            "worker", "window", "owner",  "address", "reach", "windowKey"};
  auto m = Scan(line, fields);
  if (!m) return std::unexpected(m.error());
  Launch l;
  Reader r{*m};
  r.str("type", &l.type);
  r.str("url", &l.url);
  r.str("origin", &l.origin);
  r.str("path", &l.path);
  r.str("title", &l.title);
  r.str("code", &l.code);
  r.str("worker", &l.worker);
  r.raw("window", &l.window);
  r.str("owner", &l.owner);
  r.str("address", &l.address);
  r.list("reach", &l.reach);
  r.str("windowKey", &l.window_key);
  if (r.err) return std::unexpected(*r.err);
  return l;
}

std::string EncodeLaunch(const Launch& l) {
  json::Object o;
  PutStr(o, "type", l.type, true);
  PutStr(o, "url", l.url);
  PutStr(o, "origin", l.origin);
  PutStr(o, "path", l.path);
  PutStr(o, "title", l.title);
  PutStr(o, "code", l.code);
  PutStr(o, "worker", l.worker);
  PutStr(o, "owner", l.owner);
  PutStr(o, "address", l.address);
  PutList(o, "reach", l.reach);
  PutStr(o, "windowKey", l.window_key);
  return WithRaw(o, {{"window", &l.window}},
                 {"type", "url", "origin", "path", "title", "code", "worker", "window", "owner", "address", "reach",
                  "windowKey"});
}

std::string EncodeFrame(const Frame& f) {
  json::Object o;
  PutStr(o, "type", f.type, true);
  PutStr(o, "id", f.id);
  PutStr(o, "name", f.name);
  PutStr(o, "path", f.path);
  PutStr(o, "file", f.file);
  PutBool(o, "ok", f.ok);
  PutBool(o, "native", f.native);
  PutStr(o, "served", f.served);
  PutStr(o, "power", f.power);
  PutStr(o, "method", f.method);
  PutBool(o, "user", f.user);
  PutStr(o, "code", f.code);
  PutStr(o, "message", f.message);
  PutStr(o, "url", f.url);
  PutList(o, "powers", f.powers);
  return WithRaw(o, {{"args", &f.args}, {"value", &f.value}, {"data", &f.data}},
                 {"type", "id", "name", "path", "file", "ok", "native", "served", "power", "method", "args", "user",
                  "value", "data", "code", "message", "url", "powers"});
}

std::string EncodeHello(const Hello& h) {
  json::Object o;
  o.Set("type", h.type);
  o.Set("v", h.v);
  o.Set("id", h.id);
  if (h.pid != 0) o.Set("pid", h.pid);
  PutStr(o, "secret", h.secret);
  PutBool(o, "questions", h.questions);
  return json::Write(json::Value(std::move(o))).value_or("{}");
}

}  // namespace fernwick::pageapps

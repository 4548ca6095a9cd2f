#include "core/apps/channel/protocol.h"

#include <array>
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

// The members of a one-line object by field: (kind, raw text), a key known
// exactly taking the place of one only matching without case.
struct Got {
  bool found = false;
  json::Kind kind = json::Kind::kNull;
  std::string_view raw;
  bool exact = false;
  bool plain = true;
};

template <size_t N>
struct Members {
  const std::string_view (&fields)[N];
  std::array<Got, N> got{};
};

template <size_t N>
base::Result<Members<N>> Scan(std::string_view line, const std::string_view (&fields)[N]) {
  Members<N> m{fields};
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
    for (size_t i = 0; i < N; i++) {
      bool exact = key == fields[i];
      if (!exact && !EqualFold(key, fields[i])) continue;
      Got& g = m.got[i];
      if (g.found && g.exact && !exact) break;
      g = {true, s.kind, s.value, exact, s.value_plain};
      break;
    }
  });
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::kObject || bad_key) return std::unexpected(Bad("not an object"));
  return m;
}

template <size_t N>
struct Reader {
  const Members<N>& m;
  std::optional<base::Error> err;

  const Got* get(std::string_view f) {
    for (size_t i = 0; i < N; i++) {
      if (m.fields[i] != f) continue;
      const Got& g = m.got[i];
      if (!g.found || g.kind == json::Kind::kNull) return nullptr;
      return &g;
    }
    return nullptr;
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

// Writes one object member by member, leaving out what is empty.
class ObjectText {
 public:
  ObjectText() { out_.reserve(128); out_ += '{'; }
  void Str(std::string_view k, std::string_view v, bool keep_empty = false) {
    if (v.empty() && !keep_empty) return;
    Key(k);
    json::AppendQuoted(&out_, v, json::Style::kGo, true);
  }
  void Bool(std::string_view k, bool v) {
    if (!v) return;
    Key(k);
    out_ += "true";
  }
  void Int(std::string_view k, int64_t v) {
    Key(k);
    out_ += std::to_string(v);
  }
  void Raw(std::string_view k, std::string_view raw) {
    if (raw.empty()) return;
    Key(k);
    out_ += raw;
  }
  void List(std::string_view k, const std::vector<std::string>& v) {
    if (v.empty()) return;
    Key(k);
    out_ += '[';
    for (size_t i = 0; i < v.size(); i++) {
      if (i > 0) out_ += ',';
      json::AppendQuoted(&out_, v[i], json::Style::kGo, true);
    }
    out_ += ']';
  }
  std::string Done() && {
    out_ += '}';
    return std::move(out_);
  }

 private:
  void Key(std::string_view k) {
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += k;
    out_ += "\":";
  }
  std::string out_;
};

}  // namespace

base::Result<Hello> DecodeHello(std::string_view line) {
  static const std::string_view fields[] = {"type", "v", "id", "pid", "secret", "questions"};
  auto m = Scan(line, fields);
  if (!m) return std::unexpected(m.error());
  Hello h;
  Reader r{*m, std::nullopt};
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
  Reader r{*m, std::nullopt};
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
  Reader r{*m, std::nullopt};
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
  ObjectText o;
  o.Str("type", l.type, true);
  o.Str("url", l.url);
  o.Str("origin", l.origin);
  o.Str("path", l.path);
  o.Str("title", l.title);
  o.Str("code", l.code);
  o.Str("worker", l.worker);
  o.Raw("window", l.window);
  o.Str("owner", l.owner);
  o.Str("address", l.address);
  o.List("reach", l.reach);
  o.Str("windowKey", l.window_key);
  return std::move(o).Done();
}

std::string EncodeFrame(const Frame& f) {
  ObjectText o;
  o.Str("type", f.type, true);
  o.Str("id", f.id);
  o.Str("name", f.name);
  o.Str("path", f.path);
  o.Str("file", f.file);
  o.Bool("ok", f.ok);
  o.Bool("native", f.native);
  o.Str("served", f.served);
  o.Str("power", f.power);
  o.Str("method", f.method);
  o.Raw("args", f.args);
  o.Bool("user", f.user);
  o.Raw("value", f.value);
  o.Raw("data", f.data);
  o.Str("code", f.code);
  o.Str("message", f.message);
  o.Str("url", f.url);
  o.List("powers", f.powers);
  return std::move(o).Done();
}

std::string EncodeHello(const Hello& h) {
  ObjectText o;
  o.Str("type", h.type, true);
  o.Int("v", h.v);
  o.Str("id", h.id, true);
  if (h.pid != 0) o.Int("pid", h.pid);
  o.Str("secret", h.secret);
  o.Bool("questions", h.questions);
  return std::move(o).Done();
}

}  // namespace fernwick::pageapps

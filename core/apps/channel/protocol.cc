#include "core/apps/channel/protocol.h"

#include <array>
#include <cstring>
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
// exactly taking the place of one only matching without case. A field's
// entry counts only when its bit is in found (the entries are left
// uninitialised otherwise: a frame's decoding is on the path of every call).
struct Got {
  json::Kind kind;
  std::string_view raw;
  bool exact;
  bool plain;
};

template <size_t N>
struct Members {
  static_assert(N <= 32);
  explicit Members(const std::string_view (&f)[N]) : fields(f) {}
  const std::string_view (&fields)[N];
  uint32_t found = 0;
  std::array<Got, N> got;
};

// Fills m from the members of line; a key matching no field exactly is
// matched without regard to case.
template <size_t N>
base::Status Scan(std::string_view line, Members<N>& m) {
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
      decoded = std::move(*d);
      key = decoded;
    }
    size_t at = N;
    for (size_t i = 0; i < N; i++) {
      const std::string_view f = m.fields[i];
      if (key.size() == f.size() && !key.empty() && key[0] == f[0] && key == f) {
        at = i;
        break;
      }
    }
    bool exact = at < N;
    for (size_t i = 0; !exact && i < N; i++) {
      if (EqualFold(key, m.fields[i])) {
        at = i;
        break;
      }
    }
    if (at == N) return;
    Got& g = m.got[at];
    uint32_t bit = uint32_t{1} << at;
    if ((m.found & bit) != 0 && g.exact && !exact) return;
    m.found |= bit;
    g = {s.kind, s.value, exact, s.value_plain};
  });
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::kObject || bad_key) return std::unexpected(Bad("not an object"));
  return {};
}

// Reads the members Scan found; each call names a field by its place in the
// decoder's table.
template <size_t N>
struct Reader {
  const Members<N>& m;
  std::optional<base::Error> err;

  // Fields are named by their place in the table.
  const Got* get(size_t i) {
    if ((m.found & (uint32_t{1} << i)) == 0) return nullptr;
    const Got& g = m.got[i];
    if (g.kind == json::Kind::kNull) return nullptr;
    return &g;
  }
  void str(size_t f, std::string* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kString) {
      err = Bad(std::string(m.fields[f]) + " is not a text");
      return;
    }
    if (g->plain) {
      out->assign(g->raw.substr(1, g->raw.size() - 2));
      return;
    }
    auto d = json::DecodeStringToken(g->raw);
    if (!d) err = d.error();
    else *out = std::move(*d);
  }
  void boolean(size_t f, bool* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kBool) err = Bad(std::string(m.fields[f]) + " is not a boolean");
    else *out = g->raw == "true";
  }
  void integer(size_t f, int64_t* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kNumber) {
      err = Bad(std::string(m.fields[f]) + " is not a number");
      return;
    }
    auto n = json::Number::FromText(g->raw);
    auto i = n ? n->ToInt64() : base::Result<int64_t>(std::unexpected(n.error()));
    if (!i) err = Bad(std::string(m.fields[f]) + " is not a whole number");
    else *out = *i;
  }
  void raw(size_t f, std::string* out) {
    auto g = get(f);
    if (g) out->assign(g->raw);
  }
  void list(size_t f, std::vector<std::string>* out) {
    auto g = get(f);
    if (!g) return;
    if (g->kind != json::Kind::kArray) {
      err = Bad(std::string(m.fields[f]) + " is not a list");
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
        err = Bad(std::string(m.fields[f]) + " holds a non-text");
        return;
      }
      out->push_back(e.string());
    }
  }
};

// Writes one object member by member onto the end of a text, leaving out
// what is empty.
class ObjectText {
 public:
  explicit ObjectText(std::string* out) : out_(*out), start_(out->size()) { out_ += '{'; }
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
  void Done() { out_ += '}'; }

 private:
  // REQUIRES: k is one of the short field names.
  void Key(std::string_view k) {
    char buf[48];
    size_t n = 0;
    if (out_.size() > start_ + 1) buf[n++] = ',';
    buf[n++] = '"';
    std::memcpy(buf + n, k.data(), k.size());
    n += k.size();
    buf[n++] = '"';
    buf[n++] = ':';
    out_.append(buf, n);
  }
  std::string& out_;
  const size_t start_;
};

}  // namespace

base::Result<Hello> DecodeHello(std::string_view line) {
  static const std::string_view fields[] = {"type", "v", "id", "pid", "secret", "questions"};
  Members<std::size(fields)> m(fields);
  if (auto st = Scan(line, m); !st) return std::unexpected(st.error());
  Hello h;
  Reader r{m, std::nullopt};
  r.str(0, &h.type);
  r.integer(1, &h.v);
  r.str(2, &h.id);
  r.integer(3, &h.pid);
  r.str(4, &h.secret);
  r.boolean(5, &h.questions);
  if (r.err) return std::unexpected(*r.err);
  return h;
}

base::Status DecodeFrameInto(std::string_view line, Frame* out) {
  static const std::string_view fields[] = {"type", "id",     "name", "path", "file",  "ok",   "native",
                                            "served", "power", "method", "args", "user", "value", "data",
                                            "code", "message", "url", "powers"};
  Members<std::size(fields)> m(fields);
  if (auto st = Scan(line, m); !st) return std::unexpected(st.error());
  Frame& f = *out;
  // Emptied in place: the texts keep their room for the next frame.
  for (std::string* t : {&f.type, &f.id, &f.name, &f.path, &f.file, &f.served, &f.power, &f.method, &f.args, &f.value,
                         &f.data, &f.code, &f.message, &f.url}) {
    t->clear();
  }
  f.ok = f.native = f.user = false;
  f.powers.clear();
  Reader r{m, std::nullopt};
  r.str(0, &f.type);
  r.str(1, &f.id);
  r.str(2, &f.name);
  r.str(3, &f.path);
  r.str(4, &f.file);
  r.boolean(5, &f.ok);
  r.boolean(6, &f.native);
  r.str(7, &f.served);
  r.str(8, &f.power);
  r.str(9, &f.method);
  r.raw(10, &f.args);
  r.boolean(11, &f.user);
  r.raw(12, &f.value);
  r.raw(13, &f.data);
  r.str(14, &f.code);
  r.str(15, &f.message);
  r.str(16, &f.url);
  r.list(17, &f.powers);
  if (r.err) return std::unexpected(*r.err);
  return {};
}

base::Result<Frame> DecodeFrame(std::string_view line) {
  Frame f;
  if (auto st = DecodeFrameInto(line, &f); !st) return std::unexpected(st.error());
  return f;
}

base::Result<Launch> DecodeLaunch(std::string_view line) {
  static const std::string_view fields[] = {"type",  "url",     "origin", "path",  "title",    "code",
                                            "worker", "window", "owner",  "address", "reach", "windowKey"};
  Members<std::size(fields)> m(fields);
  if (auto st = Scan(line, m); !st) return std::unexpected(st.error());
  Launch l;
  Reader r{m, std::nullopt};
  r.str(0, &l.type);
  r.str(1, &l.url);
  r.str(2, &l.origin);
  r.str(3, &l.path);
  r.str(4, &l.title);
  r.str(5, &l.code);
  r.str(6, &l.worker);
  r.raw(7, &l.window);
  r.str(8, &l.owner);
  r.str(9, &l.address);
  r.list(10, &l.reach);
  r.str(11, &l.window_key);
  if (r.err) return std::unexpected(*r.err);
  return l;
}

std::string EncodeLaunch(const Launch& l) {
  std::string out;
  out.reserve(128);
  ObjectText o(&out);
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
  o.Done();
  return out;
}

std::string EncodeFrame(const Frame& f) {
  std::string out;
  out.reserve(128);
  AppendFrame(&out, f);
  return out;
}

void AppendFrame(std::string* out, const Frame& f) {
  ObjectText o(out);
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
  o.Done();
}

std::string EncodeHello(const Hello& h) {
  std::string out;
  ObjectText o(&out);
  o.Str("type", h.type, true);
  o.Int("v", h.v);
  o.Str("id", h.id, true);
  if (h.pid != 0) o.Int("pid", h.pid);
  o.Str("secret", h.secret);
  o.Bool("questions", h.questions);
  o.Done();
  return out;
}

}  // namespace fernwick::pageapps

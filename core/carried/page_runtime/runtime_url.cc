#include "core/carried/page_runtime/runtime_url.h"

#include <re2/re2.h>

#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/http/url.h"

namespace fernwick::wispruntime {
namespace {

RE2::Options ByteOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_dot_nl(true);
  return o;
}

const RE2& RollingPattern() {
  static const RE2 re("https://" + RE2::QuoteMeta(re2::StringPiece(kHostedHost.data(), kHostedHost.size())) +
                          R"(/v(\d+)/(.*))",
                      ByteOptions());
  return re;
}

const RE2& ExactPattern() {
  static const RE2 re("https://" + RE2::QuoteMeta(re2::StringPiece(kHostedHost.data(), kHostedHost.size())) +
                          R"(/((\d+)\.\d+\.\d+)/(.*))",
                      ByteOptions());
  return re;
}

const RE2& LocalPattern() {
  static const RE2 re(R"(/_/wispjs/((\d+)\.\d+\.\d+)/(.*))", ByteOptions());
  return re;
}

re2::StringPiece Piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

bool EdgeSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One percent-decoded segment ("+" stays a plus sign), or nothing when a "%"
// lacks two hexadecimal digits.
std::optional<std::string> DecodeSegment(std::string_view seg) {
  std::string out;
  out.reserve(seg.size());
  for (size_t i = 0; i < seg.size(); i++) {
    if (seg[i] != '%') {
      out.push_back(seg[i]);
      continue;
    }
    if (i + 2 >= seg.size()) return std::nullopt;
    int hi = HexValue(seg[i + 1]), lo = HexValue(seg[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// The major of a version: the digits before its first ".".
std::string_view MajorOf(std::string_view version) { return version.substr(0, version.find('.')); }

const Release* FindRelease(const Releases* releases, std::string_view version) {
  if (!releases) return nullptr;
  auto it = releases->find(version);
  return it == releases->end() ? nullptr : &it->second;
}

std::string HostedPrefix() { return "https://" + std::string(kHostedHost) + "/"; }

}  // namespace

Options BuiltinOptions(std::string page_url, bool omit_map) {
  const Table& t = Builtin();
  Options o{&t.releases, t.selected, std::move(page_url), omit_map};
  o.assets = &FS();
  return o;
}

std::string_view URLKindName(URLKind k) {
  switch (k) {
    case URLKind::kRolling: return "rolling";
    case URLKind::kExact: return "exact";
    case URLKind::kLocal: return "local";
  }
  return "";
}

std::optional<std::string> OriginOf(std::string_view page_url) {
  auto u = http::Parse(page_url);
  if (!u) return std::nullopt;
  std::string scheme = base::ToLower(u->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string host = base::ToLower(u->Hostname());
  if (host.empty()) return std::nullopt;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string port = u->Port();
  std::string origin = scheme + "://" + host;
  if (!port.empty() && !(port == "80" && scheme == "http") && !(port == "443" && scheme == "https"))
    origin += ":" + port;
  return origin;
}

std::optional<std::string> DecodePath(std::string_view raw) {
  if (raw.empty() || raw.find('\\') != std::string_view::npos) return std::nullopt;
  std::string lower = base::ToLower(raw);
  for (std::string_view enc : {"%2e", "%2f", "%5c"})
    if (lower.find(enc) != std::string::npos) return std::nullopt;
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = raw.find('/', start);
    std::string_view seg = raw.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    auto decoded = DecodeSegment(seg);
    if (!decoded || !base::ValidUTF8(*decoded) || decoded->find('/') != std::string::npos ||
        decoded->find('\\') != std::string::npos || *decoded == "." || *decoded == "..")
      return std::nullopt;
    if (start > 0) out.push_back('/');
    out += *decoded;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<Parsed> ParseRuntimeURL(std::string_view address, const Options& o) {
  if (address.empty() || EdgeSpace(address.front()) || EdgeSpace(address.back())) return std::nullopt;
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  Parsed p;
  std::string_view rest = address;
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    p.hash = std::string(rest.substr(h));
    rest = rest.substr(0, h);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    p.search = std::string(rest.substr(q));
    rest = rest.substr(0, q);
  }
  if (RE2::FullMatch(Piece(rest), RollingPattern(), &p.major, &p.raw_path)) {
    p.kind = URLKind::kRolling;
  } else if (RE2::FullMatch(Piece(rest), ExactPattern(), &p.version, &p.major, &p.raw_path)) {
    p.kind = URLKind::kExact;
  } else if (RE2::FullMatch(Piece(rest), LocalPattern(), &p.version, &p.major, &p.raw_path)) {
    p.kind = URLKind::kLocal;
  } else {
    if (o.page_url.empty()) return std::nullopt;
    auto origin = OriginOf(o.page_url);
    if (!origin || rest.size() <= origin->size() || !rest.starts_with(*origin) || rest[origin->size()] != '/')
      return std::nullopt;
    if (!RE2::FullMatch(Piece(rest.substr(origin->size())), LocalPattern(), &p.version, &p.major, &p.raw_path))
      return std::nullopt;
    p.kind = URLKind::kLocal;
  }
  auto path = DecodePath(p.raw_path);
  if (!path) return std::nullopt;
  p.path = std::move(*path);
  return p;
}

std::optional<Resolution> ResolveRuntimeURL(std::string_view address, const Options& o) {
  if (const Release* sel = FindRelease(o.releases, o.selected)) {
    if (auto alias = sel->aliases.find(address); alias != sel->aliases.end()) {
      Resolution r;
      r.kind = ResolutionKind::kAlias;
      r.version = o.selected;
      r.path = alias->second;
      r.available = true;
      r.canonical_url = std::string(address);
      r.local_url = std::string(kLocalPrefix) + o.selected + "/" + alias->second;
      return r;
    }
  }
  Options parse_options;
  parse_options.page_url = o.page_url;
  auto p = ParseRuntimeURL(address, parse_options);
  if (!p || p->kind == URLKind::kLocal) return std::nullopt;
  Resolution r;
  r.path = p->path;
  r.search = p->search;
  r.hash = p->hash;
  r.canonical_url = std::string(address);
  if (p->kind == URLKind::kRolling) {
    if (MajorOf(o.selected) != p->major) return std::nullopt;
    r.kind = ResolutionKind::kRolling;
    r.version = o.selected;
  } else {
    r.kind = ResolutionKind::kExact;
    r.version = p->version;
    if (!FindRelease(o.releases, r.version)) return r;  // not carried: unavailable
  }
  const Release* rel = FindRelease(o.releases, r.version);
  if (!rel || !rel->files.contains(p->path)) return std::nullopt;
  r.available = true;
  r.local_url = std::string(kLocalPrefix) + r.version + "/" + p->raw_path + p->search + p->hash;
  return r;
}

std::string CanonicalizeRuntimeURL(std::string_view address, const Descriptor* descriptor,
                                   const Releases* releases, std::string_view page_url) {
  Options local_options;
  local_options.page_url = std::string(page_url);
  auto a = ParseRuntimeURL(address, local_options);
  if (!a || a->kind != URLKind::kLocal) return std::string(address);
  const std::string& m = a->major;
  const Release* local_release = FindRelease(releases, a->version);
  const std::string tail = "/" + a->raw_path + a->search + a->hash;

  // An original matches the address when it is rolling of the same major or
  // exact of the same version.
  auto same_release = [&](const Parsed& o) {
    return (o.kind == URLKind::kExact && o.version == a->version) || (o.kind == URLKind::kRolling && o.major == m);
  };
  std::string prefix;
  if (descriptor) {
    for (const json::Object& entry : descriptor->entries) {
      const json::Value* local = entry.Find("local");
      const json::Value* original = entry.Find("original");
      if (!local || !local->IsString() || local->string() != address || !original || !original->IsString())
        continue;
      const std::string& o = original->string();
      if (local_release && !local_release->aliases.empty() && a->search.empty() && a->hash.empty()) {
        auto alias = local_release->aliases.find(o);
        if (alias != local_release->aliases.end() && alias->second == a->path) return o;
      }
      auto po = ParseRuntimeURL(o, Options{});
      if (!po || po->kind == URLKind::kLocal || po->raw_path != a->raw_path || po->search != a->search ||
          po->hash != a->hash || !same_release(*po))
        continue;
      if (releases && (!local_release || !local_release->files.contains(a->path))) continue;
      if (po->kind == URLKind::kExact) return o;
      return HostedPrefix() + "v" + po->major + tail;
    }
    for (const json::Object& entry : descriptor->entries) {
      const json::Value* original = entry.Find("original");
      if (!original || !original->IsString()) continue;
      auto po = ParseRuntimeURL(original->string(), Options{});
      if (!po || po->kind == URLKind::kLocal || po->raw_path != a->raw_path || !same_release(*po)) continue;
      prefix = po->kind == URLKind::kExact ? HostedPrefix() + po->version : HostedPrefix() + "v" + po->major;
      break;
    }
  }
  if (prefix.empty()) prefix = HostedPrefix() + a->version;
  return prefix + tail;
}

}  // namespace fernwick::wispruntime

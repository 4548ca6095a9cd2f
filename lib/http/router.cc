#include "lib/http/router.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace http {
namespace {

enum class Rel { kEquivalent, kMoreGeneral, kMoreSpecific, kDisjoint, kOverlaps };

struct Segment {
  enum Kind { kLiteral, kWild, kMulti } kind;
  std::string s;  // literal text (unescaped) or wildcard name ("" for a trailing slash)
};

Rel Combine(Rel a, Rel b) {
  if (a == Rel::kDisjoint || b == Rel::kDisjoint) return Rel::kDisjoint;
  if (a == Rel::kEquivalent) return b;
  if (b == Rel::kEquivalent) return a;
  if (a == b) return a;
  return Rel::kOverlaps;
}

Rel CompareSegments(const Segment& a, const Segment& b) {
  if (a.kind == Segment::kLiteral && b.kind == Segment::kLiteral) return a.s == b.s ? Rel::kEquivalent : Rel::kDisjoint;
  if (a.kind == Segment::kLiteral) return a.s.empty() ? Rel::kDisjoint : Rel::kMoreSpecific;  // {x} never matches ""
  if (b.kind == Segment::kLiteral) return b.s.empty() ? Rel::kDisjoint : Rel::kMoreGeneral;
  return Rel::kEquivalent;
}

Rel ComparePaths(const std::vector<Segment>& p1, const std::vector<Segment>& p2) {
  Rel rel = Rel::kEquivalent;
  size_t i = 0;
  for (; i < p1.size() && i < p2.size(); ++i) {
    bool m1 = p1[i].kind == Segment::kMulti, m2 = p2[i].kind == Segment::kMulti;
    if (m1 && m2) return rel;
    if (m1) return Combine(rel, Rel::kMoreGeneral);  // p2 has one or more segments left
    if (m2) return Combine(rel, Rel::kMoreSpecific);
    rel = Combine(rel, CompareSegments(p1[i], p2[i]));
    if (rel == Rel::kDisjoint) return rel;
  }
  // One ran out: a multi needs at least one more segment, so this is disjoint
  // unless both ended together.
  return (i == p1.size() && i == p2.size()) ? rel : Rel::kDisjoint;
}

Rel CompareMethods(const std::string& a, const std::string& b) {
  if (a == b) return Rel::kEquivalent;
  if (a.empty()) return Rel::kMoreGeneral;
  if (b.empty()) return Rel::kMoreSpecific;
  if (a == "GET" && b == "HEAD") return Rel::kMoreGeneral;
  if (a == "HEAD" && b == "GET") return Rel::kMoreSpecific;
  return Rel::kDisjoint;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool IsMethodToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c <= ' ' || c >= 0x7f || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) return false;
  return true;
}

}  // namespace

// The request path as unescaped segments: "/" is [""], "/a/" is ["a", ""].
// A segment without escapes is a view of the path itself; the others are
// unescaped once into one buffer (a bad escape stays as it was sent).
class PathSegments {
 public:
  explicit PathSegments(std::string_view escaped) {
    if (!escaped.empty() && escaped[0] == '/') escaped.remove_prefix(1);
    bool reserved = false;
    for (;;) {
      size_t slash = escaped.find('/');
      std::string_view seg = escaped.substr(0, slash);
      if (seg.find('%') != std::string_view::npos) {
        // Unescaped bytes are never more than the escaped ones: made room
        // for the rest of the path once, buf_ does not grow again, so the
        // views into it stay valid.
        if (!reserved) buf_.reserve(escaped.size());
        reserved = true;
        if (auto u = PathUnescape(seg)) {
          const size_t at = buf_.size();
          buf_ += *u;
          seg = std::string_view(buf_).substr(at, u->size());
        }
      }
      segs_.push_back(seg);
      if (slash == std::string_view::npos) break;
      escaped.remove_prefix(slash + 1);
    }
  }
  size_t size() const { return segs_.size(); }
  std::string_view operator[](size_t i) const { return segs_[i]; }

 private:
  std::string buf_;
  std::vector<std::string_view> segs_;
};

namespace {

// Whether the escaped path is as CleanPath leaves it: it starts with "/",
// and no segment is ".", ".." or empty but a last one (a trailing slash).
bool IsCleanPath(std::string_view p) {
  if (p.empty() || p[0] != '/') return false;
  p.remove_prefix(1);
  for (;;) {
    size_t slash = p.find('/');
    std::string_view seg = p.substr(0, slash);
    if (seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    if (seg.empty()) return false;
    p.remove_prefix(slash + 1);
  }
}

// path.Clean, keeping a trailing slash.
std::string CleanPath(std::string_view p) {
  if (p.empty()) return "/";
  std::vector<std::string_view> parts;
  std::string_view rest = p;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (auto s : parts) {
    out += '/';
    out += s;
  }
  if (out.empty()) return "/";
  if (p.back() == '/' || p.ends_with("/.") || p.ends_with("/..")) {
    if (p.back() == '/') out += '/';
  }
  return out;
}

std::string_view HostWithoutPort(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t end = host.find(']');
    return end == std::string_view::npos ? host : host.substr(0, end + 1);
  }
  size_t colon = host.rfind(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

}  // namespace

namespace {

// What a pattern says, parsed once per process and shared by the routes of
// every router that registers it.
struct Pattern {
  std::string text;
  std::string method;
  std::string host;
  std::vector<Segment> segs;

  bool MatchPath(const PathSegments& segments, std::vector<std::pair<std::string, std::string>>* values) const {
    for (size_t i = 0; i < segs.size(); ++i) {
      const Segment& s = segs[i];
      if (s.kind == Segment::kMulti) {
        if (i >= segments.size()) return false;
        if (values && !s.s.empty()) {
          std::string rest;
          for (size_t j = i; j < segments.size(); ++j) {
            if (j > i) rest += '/';
            rest += segments[j];
          }
          values->emplace_back(s.s, std::move(rest));
        }
        return true;
      }
      if (i >= segments.size()) return false;
      if (s.kind == Segment::kLiteral) {
        if (segments[i] != s.s) return false;
      } else {
        if (segments[i].empty()) return false;
        if (values) values->emplace_back(s.s, std::string(segments[i]));
      }
    }
    return segments.size() == segs.size();
  }

  // Whether the pattern matches segments (plain), and segments with one
  // more, empty, segment: the path with a slash appended (slashed). One
  // walk answers both.
  struct Matches {
    bool plain = false;
    bool slashed = false;
  };
  Matches MatchBoth(const PathSegments& segments) const {
    const size_t n = segments.size();
    for (size_t i = 0; i < segs.size(); ++i) {
      const Segment& s = segs[i];
      if (s.kind == Segment::kMulti) return {i < n, i <= n};
      if (i >= n) {
        // Only the appended empty segment is left: a final "{$}" or "/" literal takes it.
        bool last_empty = i == n && i + 1 == segs.size() && s.kind == Segment::kLiteral && s.s.empty();
        return {false, last_empty};
      }
      if (s.kind == Segment::kLiteral ? segments[i] != s.s : segments[i].empty()) return {};
    }
    return {n == segs.size(), false};
  }

  bool MatchMethod(std::string_view m) const { return method.empty() || method == m || (method == "GET" && m == "HEAD"); }

  Rel Compare(const Pattern& o) const { return Combine(CompareMethods(method, o.method), ComparePaths(segs, o.segs)); }
};

}  // namespace

struct Router::Route {
  std::shared_ptr<const Pattern> p;
  Handler handler;
};

namespace {

base::Result<std::shared_ptr<Pattern>> ParsePattern(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return base::Fail(fmt::format("http: bad pattern \"{}\": {}", text, why), base::kInvalid);
  };
  auto r = std::make_shared<Pattern>();
  r->text = std::string(text);
  std::string_view rest = text;
  size_t sp = rest.find_first_of(" \t");
  if (sp != std::string_view::npos) {
    r->method = std::string(rest.substr(0, sp));
    rest = rest.substr(sp);
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    if (!IsMethodToken(r->method)) return fail("bad method");
  }
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return fail("host/path missing /");
  r->host = std::string(rest.substr(0, slash));
  std::string_view path = rest.substr(slash + 1);
  std::set<std::string, std::less<>> names;
  for (;;) {
    if (path.empty()) {
      r->segs.push_back({Segment::kMulti, ""});
      break;
    }
    size_t next = path.find('/');
    std::string_view seg = path.substr(0, next);
    bool last = next == std::string_view::npos;
    path = last ? std::string_view() : path.substr(next + 1);
    if (seg.find('{') == std::string_view::npos && seg.find('}') == std::string_view::npos) {
      auto lit = PathUnescape(seg);
      if (!lit) return fail("bad escape in literal");
      r->segs.push_back({Segment::kLiteral, *lit});
    } else {
      if (seg.size() < 2 || seg.front() != '{' || seg.back() != '}') return fail("a wildcard must be a whole segment");
      std::string_view name = seg.substr(1, seg.size() - 2);
      if (name == "$") {
        if (!last) return fail("{$} not at end");
        r->segs.push_back({Segment::kLiteral, ""});
        break;
      }
      bool multi = name.ends_with("...");
      if (multi) {
        name.remove_suffix(3);
        if (!last) return fail("{...} wildcard not at end");
      }
      if (!IsIdentifier(name)) return fail("bad wildcard name");
      if (!names.insert(std::string(name)).second) return fail("duplicate wildcard name");
      r->segs.push_back({multi ? Segment::kMulti : Segment::kWild, std::string(name)});
    }
    if (last) break;
  }
  return r;
}

}  // namespace

Router::Router() = default;
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

base::Status Router::Handle(std::string_view pattern, Handler handler) {
  std::shared_ptr<const Pattern> parsed = TRY(ParsePattern(pattern));
  auto route = std::make_unique<Route>(Route{std::move(parsed), std::move(handler)});
  for (const auto& old : routes_) {
    if (!EqualFold(old->p->host, route->p->host)) continue;
    Rel rel = route->p->Compare(*old->p);
    if (rel == Rel::kEquivalent)
      return base::Fail(fmt::format("http: pattern \"{}\" matches the same requests as \"{}\"", pattern, old->p->text),
                        base::kExist);
    if (rel == Rel::kOverlaps)
      return base::Fail(fmt::format("http: pattern \"{}\" conflicts with \"{}\": both match some requests and "
                                    "neither is more specific",
                                    pattern, old->p->text),
                        base::kExist);
  }
  routes_.push_back(std::move(route));
  return base::Ok();
}

base::Result<std::shared_ptr<const RouteTable>> RouteTable::Make(const std::vector<std::string_view>& patterns) {
  auto table = std::make_shared<RouteTable>();
  for (std::string_view p : patterns) TRY(table->checked_.Handle(p, nullptr));
  return std::shared_ptr<const RouteTable>(std::move(table));
}

Router Router::WithTable(const RouteTable& table, std::vector<Handler> handlers) {
  Router r;
  const auto& routes = table.checked_.routes_;
  r.routes_.reserve(routes.size());
  for (size_t i = 0; i < routes.size(); ++i)
    r.routes_.push_back(std::make_unique<Route>(Route{routes[i]->p, i < handlers.size() ? std::move(handlers[i]) : nullptr}));
  return r;
}

void Router::MustHandle(std::string_view pattern, Handler handler) {
  auto s = Handle(pattern, std::move(handler));
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().message().c_str());
    std::abort();
  }
}

namespace {

// Whether route answers path exactly: a route ending in a multi segment
// matches a path with a trailing slash exactly only when that slash is its
// last separator ("/a/b/{$}" and "/a/b/{rest...}" for "/a/b/", not "/a/").
// slash_appended: the path is path + "/".
bool ExactMatch(const Router::Route* route, std::string_view path, bool slash_appended) {
  if (!route) return false;
  if (route->p->segs.empty() || route->p->segs.back().kind != Segment::kMulti) return true;
  if (!slash_appended && !path.empty() && path.back() != '/') return false;
  return route->p->segs.size() ==
         static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + (slash_appended ? 1 : 0);
}

void MovedPermanently(ResponseWriter& w, std::string location) {
  w.header().Set("Location", std::move(location));
  w.WriteHeader(301);
}

}  // namespace

Router::Best Router::MatchBoth(std::string_view host, std::string_view method, const PathSegments& segments,
                               bool slashed_too) const {
  // Routes with a host come first: those without count only when none with
  // one matched (each of the two questions on its own).
  Best best;
  for (int with_host = 1; with_host >= 0; --with_host) {
    const bool want_plain = !best.plain, want_slashed = slashed_too && !best.slashed;
    if (!want_plain && !want_slashed) break;
    for (const auto& route : routes_) {
      if (route->p->host.empty() == (with_host == 1)) continue;
      if (with_host && !EqualFold(route->p->host, host)) continue;
      if (!route->p->MatchMethod(method)) continue;
      Pattern::Matches m = route->p->MatchBoth(segments);
      if (want_plain && m.plain && (!best.plain || route->p->Compare(*best.plain->p) == Rel::kMoreSpecific))
        best.plain = route.get();
      if (want_slashed && m.slashed &&
          (!best.slashed || route->p->Compare(*best.slashed->p) == Rel::kMoreSpecific))
        best.slashed = route.get();
    }
  }
  return best;
}

const Router::Route* Router::Match(std::string_view host, std::string_view method, std::string_view escaped_path,
                                   std::vector<std::pair<std::string, std::string>>* values) const {
  PathSegments segments(escaped_path);
  const Route* best = MatchBoth(host, method, segments, false).plain;
  if (best && values) best->p->MatchPath(segments, values);
  return best;
}

std::pair<Handler, std::string> Router::Find(Request& r) const {
  std::vector<std::pair<std::string, std::string>> values;
  const Route* best = Match(HostWithoutPort(r.host), r.method, r.url.EscapedPath(), &values);
  if (!best) return {nullptr, ""};
  for (auto& [k, v] : values) r.SetPathValue(k, v);
  return {best->handler, best->p->text};
}

void Router::ServeHTTP(ResponseWriter& w, Request& r) const {
  std::string_view host = HostWithoutPort(r.host);
  std::string escaped = r.url.EscapedPath();
  const bool connect = r.method == "CONNECT";
  // The escaped path is cleaned, so "%2F" and dots inside a segment stay as
  // they are; CONNECT's path is left alone.
  std::string cleaned;
  std::string_view path = escaped;
  if (!connect && !IsCleanPath(escaped)) {
    cleaned = CleanPath(escaped);
    path = cleaned;
  }
  PathSegments segments(path);
  // The path with a slash appended is asked about in the same walk, for the
  // redirect below.
  const bool slash_missing = !connect && !path.ends_with("/");
  Best best = MatchBoth(host, r.method, segments, slash_missing);
  // "/dir" when "/dir/" would be answered exactly: send the client there.
  if (slash_missing && !ExactMatch(best.plain, path, false) && ExactMatch(best.slashed, path, true)) {
    URL u;
    u.path = CleanPath(r.path()) + "/";
    u.raw_query = r.url.raw_query;
    return MovedPermanently(w, u.String());
  }
  if (path != escaped) {
    return MovedPermanently(w, r.url.raw_query.empty() ? std::string(path)
                                                   : fmt::format("{}?{}", path, r.url.raw_query));
  }
  if (best.plain) {
    std::vector<std::pair<std::string, std::string>> values;
    best.plain->p->MatchPath(segments, &values);
    for (auto& [k, v] : values) r.SetPathValue(k, v);
    r.pattern = best.plain->p->text;
    best.plain->handler(w, r);
    return;
  }
  // No pattern for this method: which methods would the path take?
  std::set<std::string> allowed;
  bool any_method = false;
  for (const auto& route : routes_) {
    if (!route->p->host.empty() && !EqualFold(route->p->host, host)) continue;
    if (!route->p->MatchBoth(segments).plain) continue;
    if (route->p->method.empty()) {
      any_method = true;
      continue;
    }
    allowed.insert(route->p->method);
    if (route->p->method == "GET") allowed.insert("HEAD");
  }
  if (!allowed.empty() && !any_method) {
    std::string allow;
    for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    w.header().Set("Allow", allow);
    Error(w, "Method Not Allowed", 405);
    return;
  }
  Error(w, "404 page not found", 404);
}

Handler Router::AsHandler() const {
  return [this](ResponseWriter& w, Request& r) { ServeHTTP(w, r); };
}

}  // namespace http

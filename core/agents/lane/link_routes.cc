#include "core/agents/lane/link_routes.h"

#include "core/agents/lane/links.h"
#include "core/agents/lane/refusals.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"

namespace fernwick::agentlane {
namespace {

constexpr int64_t kBindingBodyLimit = 65536;
constexpr int64_t kReportBodyLimit = 4096;
constexpr size_t kReportRunes = 200;

constexpr std::string_view kBadBinding = "Send a JSON binding naming path, kind and session.";
constexpr std::string_view kNoPath = "Name the file whose binding you want with ?path=.";
constexpr std::string_view kNoBinding = "That file has no agent session linked to it.";
constexpr std::string_view kBadReport = "Send a JSON body with text, or with note for done.";
constexpr std::string_view kNoTurn = "No live turn is running under that turn id.";

// The first value of a body read through limit; nothing when the body is
// cut by the limit or holds no JSON object (empty_ok: an empty body is {}).
std::optional<json::Object> ReadObject(http::Request& r, int64_t limit, bool empty_ok) {
  r.LimitBody(limit);
  auto text = http::ReadAll(r.body());
  if (!text) return std::nullopt;
  if (base::TrimSpace(*text).empty()) {
    if (empty_ok) return json::Object{};
    return std::nullopt;
  }
  auto v = json::ReadPrefix(*text);
  if (!v || !v->IsObject()) return std::nullopt;
  return v->object();
}

// A member matched without regard to letter case; false when it is there
// but not text (null counts as absent).
bool TextMember(const json::Object& o, std::string_view key, std::string* out) {
  for (const auto& [k, v] : o) {
    if (!base::EqualFold(k, key)) continue;
    if (v.IsNull()) return true;
    if (!v.IsString()) return false;
    *out = v.string();
    return true;
  }
  return true;
}

std::string Clamp(std::string_view s, size_t n) {
  std::string out;
  size_t at = 0, count = 0;
  while (at < s.size() && count < n) {
    base::DecodedRune d = base::DecodeRune(s.substr(at));
    base::AppendRune(out, d.rune);
    at += d.size;
    ++count;
  }
  return out;
}

Answer BindingFail(const Error& e) {
  switch (e.fault) {
    case Fault::kBindingRefused:
      return Refusal(403, "binding-refused",
                     "Fernwick will not link that file to a session. It is a download, an installed app, or in a "
                     "shared folder.");
    case Fault::kInvalidBinding:
      return Refusal(400, "invalid-binding",
                     "That is not a link Fernwick can store. Name an absolute path, claude or agy, and a session id.");
    default: return ReadRefusal(e);
  }
}

Answer PutBinding(BindingHost& host, http::Request& r) {
  std::optional<json::Object> o = ReadObject(r, kBindingBodyLimit, false);
  SessionBinding b;
  if (!o || !TextMember(*o, "id", &b.id) || !TextMember(*o, "path", &b.path) || !TextMember(*o, "kind", &b.kind) ||
      !TextMember(*o, "session", &b.session) || !TextMember(*o, "cwd", &b.cwd) || !TextMember(*o, "name", &b.name) ||
      !TextMember(*o, "onNotify", &b.on_notify) || !TextMember(*o, "source", &b.source) ||
      !TextMember(*o, "createdAt", &b.created_at)) {
    return Refusal(400, "bad-request", kBadBinding);
  }
  auto stored = host.PutBinding(r.context(), b);
  if (!stored) return BindingFail(stored.error());
  return JSONAnswer(200, ToJson(*stored));
}

Answer GetBinding(BindingHost& host, http::Request& r) {
  std::string path = r.QueryValue("path");
  if (base::TrimSpace(path).empty()) return Refusal(400, "bad-request", kNoPath);
  auto found = host.GetBinding(r.context(), path);
  if (!found) return BindingFail(found.error());
  if (!found->second) return Refusal(404, "not-found", kNoBinding);
  return JSONAnswer(200, ToJson(found->first));
}

Answer Ok() {
  json::Object o;
  o.Set("ok", json::Value(true));
  return JSONAnswer(200, o);
}

Answer DeleteBinding(BindingHost& host, http::Request& r, const std::string& id) {
  auto removed = host.DeleteBinding(r.context(), id);
  if (!removed) return BindingFail(removed.error());
  if (!*removed) return Refusal(404, "not-found", kNoBinding);
  return Ok();
}

Answer ReportTurn(TurnHost& host, http::Request& r, const Route& route) {
  std::optional<json::Object> o = ReadObject(r, kReportBodyLimit, true);
  std::string text, note;
  if (!o || !TextMember(*o, "text", &text) || !TextMember(*o, "note", &note)) {
    return Refusal(400, "bad-request", kBadReport);
  }
  bool done = route.second == "done";
  std::string report = Clamp(base::TrimSpace(done ? note : text), kReportRunes);
  auto live = done ? host.ReportTurnDone(r.context(), route.first, report)
                   : host.ReportTurnStatus(r.context(), route.first, report);
  if (!live) return ReadRefusal(live.error());
  if (!*live) return Refusal(404, "not-found", kNoTurn);
  return Ok();
}

}  // namespace

json::Value ToJson(const SessionBinding& b) {
  json::Object o;
  o.Set("id", json::Value(b.id));
  o.Set("path", json::Value(b.path));
  o.Set("kind", json::Value(b.kind));
  o.Set("session", json::Value(b.session));
  auto opt = [&](const char* key, const std::string& v) {
    if (!v.empty()) o.Set(key, json::Value(v));
  };
  opt("cwd", b.cwd);
  opt("name", b.name);
  opt("onNotify", b.on_notify);
  opt("source", b.source);
  opt("createdAt", b.created_at);
  return json::Value(std::move(o));
}

Answer ServeLinkRoute(Host& host, http::Request& r, const Route& route) {
  const std::string& m = r.method;
  switch (route.kind) {
    case RouteKind::kBindings: {
      if (m != "GET" && m != "POST") return MethodNotAllowed();
      auto* bindings = dynamic_cast<BindingHost*>(&host);
      if (bindings == nullptr) return NoRoute();
      return m == "POST" ? PutBinding(*bindings, r) : GetBinding(*bindings, r);
    }
    case RouteKind::kBinding: {
      if (m != "DELETE") return MethodNotAllowed();
      auto* bindings = dynamic_cast<BindingHost*>(&host);
      if (bindings == nullptr) return NoRoute();
      return DeleteBinding(*bindings, r, route.first);
    }
    case RouteKind::kTurn: {
      if (m != "POST") return MethodNotAllowed();
      auto* turns = dynamic_cast<TurnHost*>(&host);
      if (turns == nullptr) return NoRoute();
      return ReportTurn(*turns, r, route);
    }
    default: return NoRoute();
  }
}

}  // namespace fernwick::agentlane

// The relays of page command and background-service calls: who may call
// (a page of this folder, by its token, from its own origin), the body's
// limit, and the hook's answer or event stream passed on as it is.
#include <optional>
#include <string>

#include "core/shared/page_call/replies.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/answers.h"
#include "core/served/front/front.h"
#include "core/served/front/page_routes.h"
#include "core/served/answers/save_request.h"
#include "lib/http/reader.h"

namespace fernwick::servedfront {
namespace {

void Refuse(http::ResponseWriter& w, const http::Request& r, int status, std::string_view message) {
  OrderedObject o{{"ok", json::Value(false)}, {"message", json::Value(message)}};
  if (auto body = JsonStringify(o)) SendJSON(w, r, status, *body);
}

// The document a token-bound route acts for, or none after answering the
// refusal. enabled: the front has the route's hooks.
std::optional<std::string> TokenTarget(const RootServer& f, http::ResponseWriter& w, const http::Request& r,
                                       std::string_view token, bool enabled, bool service) {
  if (!enabled || f.public_host().empty() || token.empty() || pagecall::FromAppWindow(r) || f.FromService(r) ||
      (service && !AliasHost(r).empty())) {
    Refuse(w, r, 404, kNotAvailable);
    return std::nullopt;
  }
  const std::string page = DocumentURLHeader(r);
  if (r.header.Get("Sec-Fetch-Site") != "same-origin" || page.empty()) {
    Refuse(w, r, 403, kTokenMismatch);
    return std::nullopt;
  }
  std::optional<std::string> doc = f.AuthorizePageTarget(r, token, "", page);
  if (!doc || doc->empty()) {
    Refuse(w, r, 403, kTokenMismatch);
    return std::nullopt;
  }
  auto path = serveddocs::ResolveWriteTarget(f.registry(), *doc);
  if (!path) {
    Refuse(w, r, 404, kNoDocumentNamed);
    return std::nullopt;
  }
  return *path;
}

// The folder's canonical path for a page resolved below it, else empty.
// The folder's real path is read at mount, and a folder replaced by a link
// since would move its pages elsewhere: a resolved page (no link on its
// way) that still lies below that path shows it is the canonical one now.
std::string CanonicalRootOf(const RootServer& f, const std::string& page) {
  const std::string& real = f.registry().base_real();
  if (real.empty() || real == "/") return {};
  if (page.size() > real.size() && page.starts_with(real) && page[real.size()] == '/') return real;
  return {};
}

bool CallsEnabled(const PageHooks& h, bool service) {
  return service ? h.serviceCall && h.serviceEvents : h.pageCall && h.pageEvents;
}

}  // namespace

void ServeCall(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token,
               bool service) {
  const PageHooks& hooks = f.hooks();
  auto target = TokenTarget(f, w, r, token, CallsEnabled(hooks, service), service);
  if (!target) return;
  r.LimitBody(static_cast<int64_t>(service ? kMaxServiceCallBytes : kMaxPageCallBytes));
  auto body = http::ReadAll(r.body());
  if (!body) return Refuse(w, r, 400, kRequestNotValid);
  // The target came back resolved: its links followed, then checked to lie
  // in the folder.
  const pagecall::Ref ref{*target, f.base_dir(), DocumentURLHeader(r), true, CanonicalRootOf(f, *target)};
  base::Context ctx = pagecall::Bound(w, r);
  auto [status, answer] = (service ? hooks.serviceCall : hooks.pageCall)(ctx, ref, *body);
  pagecall::Reply(w, status, answer);
  ctx.Cancel();
}

void ServeAgentSend(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token) {
  const PageHooks& hooks = f.hooks();
  auto target = TokenTarget(f, w, r, token, static_cast<bool>(hooks.agentSend), false);
  if (!target) return;
  r.LimitBody(static_cast<int64_t>(kMaxAgentSendBytes));
  auto body = http::ReadAll(r.body());
  if (!body) return Refuse(w, r, 400, kRequestNotValid);
  const pagecall::Ref ref{*target, f.base_dir(), DocumentURLHeader(r)};
  base::Context ctx = pagecall::Bound(w, r);
  auto [status, answer] = hooks.agentSend(ctx, ref, *body);
  pagecall::Reply(w, status, answer);
  ctx.Cancel();
}

void ServeEvents(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token,
                 bool service) {
  const PageHooks& hooks = f.hooks();
  auto target = TokenTarget(f, w, r, token, CallsEnabled(hooks, service), service);
  if (!target) return;
  const pagecall::Ref ref{*target, f.base_dir(), DocumentURLHeader(r), true, CanonicalRootOf(f, *target)};
  const PageEventsHook& events = service ? hooks.serviceEvents : hooks.pageEvents;
  pagecall::Stream(w, [&](const pagecall::Send& send) { events(r.context(), ref, send); });
}

}  // namespace fernwick::servedfront

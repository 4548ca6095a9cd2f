// Page commands, service calls and agent sends: the server checks that the
// request comes from the document's own page (never an installed app's
// window), reads the body within its limit and hands the call to the
// program area's hooks.
#include "core/pages/calls/page_calls.h"

#include "core/shared/page_call/replies.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/asset_rules.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"

namespace fernwick::server::page_calls {

namespace {

constexpr int64_t kMaxPageCallBody = 17 << 20;
constexpr int64_t kMaxServiceCallBody = (4 << 20) + (64 << 10);
constexpr int64_t kMaxAgentSendBody = 64 << 10;
constexpr std::string_view kNotAvailable = "This action is not available.";
constexpr std::string_view kNotValid = "The request is not valid.";

bool HasDocumentURL(const http::Request& r) { return !base::TrimSpace(r.header.Get("Document-URL")).empty(); }

// The body up to limit bytes, or none when longer or unreadable.
std::optional<std::string> ReadCallBody(http::Request& r, int64_t limit) {
  r.LimitBody(limit + 1);
  auto body = http::ReadAll(r.body());
  if (!body || static_cast<int64_t>(body->size()) > limit) return std::nullopt;
  return std::move(*body);
}

}  // namespace

std::optional<std::string> PageCalls::CallDocument(http::ResponseWriter& w, http::Request& r, bool offered) const {
  if (!offered || pagecall::FromAppWindow(r)) {
    WriteActionReply(w, 404, kNotAvailable);
    return std::nullopt;
  }
  if (!HasDocumentURL(r)) {
    WriteReadAccessRefusal(w);
    return std::nullopt;
  }
  auto doc = site_.ActionDocument(w, r);
  if (!doc) return std::nullopt;
  return doc->Path();
}

void PageCalls::RunCall(http::ResponseWriter& w, http::Request& r, const std::string& path, int64_t limit,
                        const std::function<CallAnswer(const base::Context&, const PageCallRef&, std::string_view)>& hook)
    const {
  auto body = ReadCallBody(r, limit);
  if (!body) return WriteActionReply(w, 400, kNotValid);
  base::Context bound = pagecall::Bound(w, r);
  PageCallRef ref{path, "", r.header.Get("Document-URL")};
  CallAnswer a = hook(bound, ref, *body);
  bound.Cancel();
  pagecall::Reply(w, a.status, a.body);
}

void PageCalls::RunEvents(http::ResponseWriter& w, http::Request& r, const std::string& path,
                          const std::function<void(const base::Context&, const PageCallRef&, const FrameSender&)>& hook)
    const {
  PageCallRef ref{path, "", r.header.Get("Document-URL")};
  pagecall::Stream(w, [&](const pagecall::Send& send) { hook(r.context(), ref, send); });
}

void PageCalls::HandlePageCall(http::ResponseWriter& w, http::Request& r) const {
  auto path = CallDocument(w, r, site_.OffersCommands());
  if (path) RunCall(w, r, *path, kMaxPageCallBody, site_.hooks().PageCall);
}

void PageCalls::HandlePageEvents(http::ResponseWriter& w, http::Request& r) const {
  auto path = CallDocument(w, r, site_.OffersCommands());
  if (path) RunEvents(w, r, *path, site_.hooks().PageEvents);
}

void PageCalls::HandleServiceCall(http::ResponseWriter& w, http::Request& r) const {
  auto path = CallDocument(w, r, site_.OffersServices());
  if (path) RunCall(w, r, *path, kMaxServiceCallBody, site_.hooks().ServiceCall);
}

void PageCalls::HandleServiceEvents(http::ResponseWriter& w, http::Request& r) const {
  auto path = CallDocument(w, r, site_.OffersServices());
  if (path) RunEvents(w, r, *path, site_.hooks().ServiceEvents);
}

void PageCalls::HandleAgentSend(http::ResponseWriter& w, http::Request& r) const {
  if (!site_.hooks().AgentSend || pagecall::FromAppWindow(r) || !HasDocumentURL(r)) return WriteReadAccessRefusal(w);
  auto doc = site_.ActionDocument(w, r);
  if (doc) RunCall(w, r, doc->Path(), kMaxAgentSendBody, site_.hooks().AgentSend);
}


site::RouteHandlers PageCalls::Routes() const {
  return {
      {"POST /_/page-call/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandlePageCall(w, r); }},
      {"GET /_/page-events/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandlePageEvents(w, r); }},
      {"POST /_/service-call/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleServiceCall(w, r); }},
      {"GET /_/service-events/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleServiceEvents(w, r); }},
      {"POST /_/agent-send/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleAgentSend(w, r); }},
  };
}

}  // namespace fernwick::server::page_calls

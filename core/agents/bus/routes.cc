// The bus routes under "/_/wire/": a guard that refuses callers the site
// does not allow, then subscribe (an event stream of one document's
// channel) and send (one envelope into it, or to a retired helper).
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/system/log/logger.h"
#include "core/agents/event_frames/frame.h"
#include "core/agents/bus/core.h"
#include "core/agents/bus/requests.h"
#include "core/agents/bus/retired.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/http/router.h"
#include "lib/json/writer.h"

namespace fernwick::wire {

namespace {

constexpr int64_t kMaxBody = 1'048'576;
constexpr size_t kMaxType = 64;
constexpr size_t kMaxID = 128;
constexpr size_t kMaxText = 4096;
constexpr std::string_view kKeepaliveFrame = ": keepalive\n\n";
constexpr std::string_view kRawHandlerRefusal = "this handler does not support named helpers";

bool IsRequestType(std::string_view t) { return t == kTypeRequest || t == kTypeDescribe; }

struct SendReply {
  int delivered = 0;
  int observers = 0;
  std::string refused_code, refused_message;
};

void WriteSendReply(http::ResponseWriter& w, const SendReply& r) {
  std::string body = fmt::format(R"({{"delivered":{},"observers":{},"ok":true)", r.delivered, r.observers);
  if (!r.refused_code.empty()) {
    body += R"(,"refused":{"code":)";
    json::AppendQuoted(&body, r.refused_code, json::Style::kGo, false);
    body += R"(,"message":)";
    json::AppendQuoted(&body, r.refused_message, json::Style::kGo, false);
    body += R"(,"source":"host"})";
  }
  body += "}\n";
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  (void)w.Write(body);
}

}  // namespace

class Routes {
 public:
  explicit Routes(Core& c) : c_(c) {}

  void Subscribe(http::ResponseWriter& w, http::Request& r) {
    bool page = c_.docs_.caller(r).page;
    bool handler = r.QueryValue("role") == "handler";
    if (page && handler) return http::Error(w, "Forbidden", 403);
    std::string mode;
    if (handler) {
      mode = r.QueryValue("mode");
      if (mode.empty()) mode = "raw";
      if (mode != "raw" && mode != "jsonl") return c_.write_error_(w, 400, "invalid handler mode");
    }
    auto doc = c_.docs_.target(r, page, r.QueryValue("file"));
    if (!doc) return http::Error(w, "Not Found", 404);
    auto sub = std::make_shared<Sub>(doc->path, handler, mode);
    Hub::Attached attached;
    {
      std::shared_lock lk(c_.bindings_mu_);
      if (BoundLocked(doc->path) && !MayUse(*doc, page, r.QueryValue("token"))) {
        lk.unlock();
        return c_.write_error_(w, 403, "invalid token");
      }
      auto added = c_.hub_.Add(sub, sse::ParseLastEventID(r));
      if (!added) {
        lk.unlock();
        std::string_view msg = added.error().message();
        if (msg == kErrHandlerAttached) return http::Error(w, "Conflict", 409);
        if (msg == kErrTooMany) return http::Error(w, "Too Many Requests", 429);
        return http::Error(w, "Service Unavailable", 503);
      }
      attached = std::move(*added);
    }
    // However the request ends, the subscription is detached.
    Hub& hub = c_.hub_;
    uint64_t wake = r.context().OnDone([&hub, sub] { hub.Remove(sub); });
    struct Detach {
      Hub& hub;
      SubPtr sub;
      const http::Request& r;
      uint64_t wake;
      ~Detach() {
        r.context().RemoveOnDone(wake);
        hub.Remove(sub);
      }
    } detach{hub, sub, r, wake};

    if (!w.SetWriteDeadline({})) {
      Log("wire: cannot clear write deadline: {}", "no deadline control");
      return http::Error(w, "Not Implemented", 501);
    }
    struct Lease {
      const Documents& docs;
      const Document* doc = nullptr;
      ~Lease() {
        if (doc && docs.unlease) docs.unlease(*doc);
      }
    } lease{c_.docs_};
    if (handler) {
      std::string err;
      if (c_.docs_.open_history && !c_.docs_.open_history(*doc, &err)) {
        Log("wire: cannot open history for {}: {}", doc->name, err);
        return http::Error(w, "Service Unavailable", 503);
      }
      if (c_.docs_.lease) {
        c_.docs_.lease(*doc);
        lease.doc = &*doc;
      }
    }
    w.header().Set("Content-Type", "text/event-stream");
    w.header().Set("Cache-Control", "no-store");
    w.header().Set("Connection", "keep-alive");
    w.header().Set("X-Accel-Buffering", "no");
    w.WriteHeader(200);
    if (!w.Flush()) return;
    if (page && !handler && !sse::Write(w, sse::CursorFrame(attached.cursor, false))) return;
    for (const auto& f : attached.replay) {
      if (!sse::Write(w, *f)) return;
    }
    auto next_keepalive = std::chrono::steady_clock::now() + c_.keepalive_;
    for (;;) {
      FramePtr frame;
      switch (sub->Next(next_keepalive, &frame)) {
        case Sub::Wake::kStopped:
          return;
        case Sub::Wake::kDeadline:
          if (!sse::Write(w, kKeepaliveFrame)) return;
          next_keepalive = std::chrono::steady_clock::now() + c_.keepalive_;
          break;
        case Sub::Wake::kFrame:
          if (!sse::Write(w, *frame)) return;
          break;
      }
    }
  }

  void Send(http::ResponseWriter& w, http::Request& r) {
    bool page = c_.docs_.caller(r).page;
    if (!IsJSONContentType(r.header.Get("Content-Type"))) return c_.write_error_(w, 415, "expected application/json");
    r.LimitBody(kMaxBody);
    auto body = http::ReadAll(r.body());
    if (!body) {
      if (body.error().Is(base::kTooLarge) || r.body_overflowed()) return c_.write_error_(w, 413, "wire frame too large");
      return c_.write_error_(w, 400, "could not read body");
    }
    auto decoded = Decode(*body);
    if (!decoded) return c_.write_error_(w, 400, "invalid JSON");
    Envelope e = std::move(*decoded);
    if (e.type.size() < 5 || !e.type.starts_with("wire/") || e.type.size() > kMaxType) {
      return c_.write_error_(w, 400, "invalid type");
    }
    if (e.id.empty() || e.id.size() > kMaxID) return c_.write_error_(w, 400, "invalid id");
    if (e.text.size() > kMaxText) e.text.resize(kMaxText);
    auto doc = c_.docs_.target(r, page, e.file);
    if (!doc) return c_.write_error_(w, 404, "unknown file");
    std::string token = r.header.Get("Save-Token");

    std::shared_lock lk(c_.bindings_mu_);
    bool bound = BoundLocked(doc->path);
    if (bound && !MayUse(*doc, page, token)) {
      lk.unlock();
      return c_.write_error_(w, 403, "invalid token");
    }
    e.v = 1;
    e.file = doc->path;
    e.from = page ? "page" : "process";

    if (IsRetiredHelper(e.helper) && IsDocument(doc->path) && IsRequestType(e.type)) {
      bool allowed = MayUse(*doc, page, token);
      lk.unlock();
      if (!allowed) return c_.write_error_(w, 403, "invalid token");
      if (c_.policy_.note_retired_helper) c_.policy_.note_retired_helper();
      c_.hub_.Publish(doc->path, RetiredHelperAnswer(e));
      return WriteSendReply(w, SendReply{.delivered = 1});
    }
    if (c_.builtins_->Offered(doc->path)) {
      if (Builtins::Named(e.helper) && IsRequestType(e.type)) {
        bool allowed = MayUse(*doc, page, token);
        lk.unlock();
        if (!allowed) return c_.write_error_(w, 403, "invalid token");
        c_.builtins_->Start(*doc, e);
        return WriteSendReply(w, SendReply{.delivered = 1});
      }
      if (e.type == kTypeCancel && MayUse(*doc, page, token) && c_.builtins_->Cancel(doc->path, e.id)) {
        lk.unlock();
        return WriteSendReply(w, SendReply{.delivered = 1});
      }
    }

    if (!e.helper.empty() && IsRequestType(e.type)) {
      auto [handled, observers] = c_.hub_.RejectNamedForRawHandler(doc->path, e);
      if (handled) {
        lk.unlock();
        return WriteSendReply(w, SendReply{.observers = observers,
                                           .refused_code = "helper_protocol_unsupported",
                                           .refused_message = std::string(kRawHandlerRefusal)});
      }
    }
    if (!page && IsTerminal(e) && c_.docs_.poke) c_.docs_.poke(*doc);
    auto reach = c_.hub_.Publish(doc->path, e);
    lk.unlock();

    SendReply reply{.delivered = reach.handlers, .observers = reach.observers};
    if (reach.handlers == 0 && IsRequestType(e.type)) {
      Log("Wire request undelivered: file={} helper={:?} type={:?} id={:?} document={:?} helpers_bound={} "
          "handler_mode={:?}",
          doc->path, e.helper, e.type, e.id, e.document, bound, c_.hub_.HandlerMode(doc->path).first);
    }
    if (reach.handlers == 0 && page && !e.helper.empty() && e.type == kTypeRequest) {
      if (c_.policy_.note_retired_helper) c_.policy_.note_retired_helper();
      reply.refused_code = std::string(kCodeProgramsUnavailable);
      reply.refused_message = std::string(kTextProgramsUnavailable);
    }
    WriteSendReply(w, reply);
  }

  void RunFile(http::ResponseWriter& w, http::Request& r) {
    bool page = c_.docs_.caller(r).page;
    auto doc = c_.docs_.target(r, page, r.QueryValue("file"));
    if (!doc) return c_.write_error_(w, 404, "unknown file");
    if (!MayUse(*doc, page, r.header.Get("Save-Token"))) return c_.write_error_(w, 403, "invalid token");
    auto data = c_.run_files_.Get(doc->path, r.PathValue("run"), r.PathValue("id"));
    if (!data) return c_.write_error_(w, 404, "no such run file");
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    w.header().Set("X-Content-Type-Options", "nosniff");
    w.header().Set("Cache-Control", "no-store");
    w.header().Set("Content-Security-Policy", "sandbox; default-src 'none'");
    w.WriteHeader(200);
    (void)w.Write(*data);
  }

 private:
  // REQUIRES: the bindings lock held.
  bool BoundLocked(const std::string& path) const {
    auto it = c_.bindings_.find(path);
    return it != c_.bindings_.end() && it->second.bound;
  }
  bool MayUse(const Document& doc, bool page, std::string_view token) const {
    return c_.docs_.may_use_programs && c_.docs_.may_use_programs(doc, page, token);
  }
  template <typename... Args>
  void Log(fmt::format_string<Args...> f, Args&&... args) {
    if (c_.logger_) c_.logger_->Printf(f, std::forward<Args>(args)...);
  }

  Core& c_;
};

http::Handler Core::Mux() {
  auto router = std::make_shared<http::Router>();
  auto routes = std::make_shared<Routes>(*this);
  router->MustHandle("GET /_/wire/subscribe", [routes](http::ResponseWriter& w, http::Request& r) {
    routes->Subscribe(w, r);
  });
  router->MustHandle("POST /_/wire/send", [routes](http::ResponseWriter& w, http::Request& r) {
    routes->Send(w, r);
  });
  router->MustHandle("GET /_/wire/runs/{run}/files/{id}", [routes](http::ResponseWriter& w, http::Request& r) {
    routes->RunFile(w, r);
  });
  http::Handler inner = router->AsHandler();
  return [this, router, inner](http::ResponseWriter& w, http::Request& r) {
    if (!docs_.caller(r).allowed) return http::Error(w, "Forbidden", 403);
    inner(w, r);
  };
}

}  // namespace fernwick::wire

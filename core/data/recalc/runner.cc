// The hidden recalculation runner (see runner.h).
#include "core/data/recalc/runner.h"

#include <fmt/format.h>

#include "core/system/log/logger.h"
#include "core/data/recalc/browser_proc.h"
#include "core/data/recalc/cdp_conn.h"
#include "core/data/recalc/find_browser.h"
#include "core/data/recalc/page_scripts.h"
#include "core/data/recalc/stale_profiles.h"
#include "lib/base/chan.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"

namespace fernwick::recalc {

using Clock = std::chrono::steady_clock;

namespace {

base::Error NoBrowser() { return base::Error("recalc: no browser available", kNoBrowser); }
base::Error Timeout() { return base::Error("recalc: recalculate timeout", kTimeout); }
base::Error PageError() { return base::Error("recalc: page error", kPageError); }
base::Error SaveRefused() { return base::Error("recalc: save refused", kSaveRefused); }

// Replies to events wait here for the responder thread (the reader never writes).
constexpr size_t kReplyQueue = 256;
// How long the next run waits for the page left at the end of the last one
// to reach about:blank before it starts another browser.
constexpr auto kBlankWait = std::chrono::seconds(5);

}  // namespace

// One started browser with its one page target.
struct Runner::Session {
  // A reply to an event, for the responder thread.
  struct Reply {
    std::string session, method;
    json::Value params;
  };

  std::unique_ptr<BrowserProc> proc;
  std::unique_ptr<CdpConn> cdp;
  std::string profile_dir, target_id, session_id;
  base::Chan<int> load{8};
  base::Chan<Reply> replies{kReplyQueue};
  std::thread responder;
  std::once_flag close_once;
  // The last run sent the page to about:blank and its load is still to be
  // seen (only the slot's holder reads or sets it).
  bool blank_pending = false;

  // Waits within wait (ended here) for the page's next load event; false
  // when wait ends first or the connection does.
  bool AwaitLoad(base::Context wait) {
    const uint64_t hook = cdp->Finished().OnDone([wait] { wait.Cancel(); });
    const bool loaded = load.Recv(wait).has_value();
    cdp->Finished().RemoveOnDone(hook);
    wait.Cancel();
    return loaded;
  }

  // Kills the browser, ends the connection and removes the profile. Once.
  void Close() {
    std::call_once(close_once, [this] {
      if (proc) proc->Kill();
      if (cdp) cdp->Close();
      replies.Close();
      if (responder.joinable()) responder.join();
      if (!profile_dir.empty()) (void)RemoveProfile(profile_dir);
    });
  }
  ~Session() { Close(); }
};

OriginVerdict OriginAllowed(std::string_view url, std::string_view allowed_host) {
  if (allowed_host.empty()) return {};
  auto u = http::Parse(url);
  if (!u || !base::EqualFold(u->scheme, "http") || !base::EqualFold(u->host, allowed_host)) return {};
  const std::string& path = u->path;
  // A dot segment would let a permitted prefix name another route.
  for (std::string_view seg : base::Split(path, "/"))
    if (seg == "." || seg == "..") return {};
  if (path.starts_with("/_/")) {
    if (path.starts_with("/_/sync")) return {.allowed = false, .quiet = true};
    if (path.starts_with("/_/wispjs/") || path.starts_with("/_/meta/") || path.starts_with("/_/save/"))
      return {.allowed = true};
    return {};
  }
  return {.allowed = true};
}

int64_t ScriptBudgetMs(const base::Context& ctx) {
  auto deadline = ctx.Deadline();
  if (!deadline) return 4000;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count() - 400;
  return std::clamp<int64_t>(left, 500, 15000);
}

Runner::Option Runner::WithLogger(logging::Logger* log) {
  return [log](Runner& r) { r.log_ = log; };
}
Runner::Option Runner::WithBrowserFinder(std::function<std::string()> find) {
  return [find = std::move(find)](Runner& r) { r.find_browser_ = find; };
}
Runner::Option Runner::WithIdleTimeout(std::chrono::milliseconds d) {
  return [d](Runner& r) { r.idle_timeout_ = d; };
}

Runner::Runner() : find_browser_(FindBrowser), secret_(base::HexEncode(base::RandomBytes(16))) {}

std::shared_ptr<Runner> Runner::New(const std::vector<Option>& options) {
  std::shared_ptr<Runner> r(new Runner());
  for (const auto& o : options) o(*r);
  r->idle_thread_ = std::thread([raw = r.get()] { raw->IdleLoop(); });
  return r;
}

Runner::~Runner() { Close(); }

void Runner::Log(const std::string& line) const {
  if (log_) log_->Print(line);
}

bool Runner::Acquire(const base::Context& ctx) {
  const uint64_t hook = ctx.OnDone([this] {
    std::lock_guard lk(slot_mu_);
    slot_cv_.notify_all();
  });
  bool got = false;
  {
    std::unique_lock lk(slot_mu_);
    slot_cv_.wait(lk, [&] { return !busy_ || ctx.Done(); });
    if (!busy_ && !ctx.Done()) busy_ = got = true;
  }
  ctx.RemoveOnDone(hook);
  return got;
}

bool Runner::TryAcquire() {
  std::lock_guard lk(slot_mu_);
  if (busy_) return false;
  return busy_ = true;
}

void Runner::Release() {
  {
    std::lock_guard lk(slot_mu_);
    busy_ = false;
  }
  slot_cv_.notify_all();
}

bool Runner::IsClosed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

void Runner::SetAllowedHost(std::string host) {
  std::unique_lock lk(origin_mu_);
  allowed_host_ = std::move(host);
}

std::string Runner::AllowedHost() const {
  std::shared_lock lk(origin_mu_);
  return allowed_host_;
}

Stats Runner::GetStats() const {
  return {dialogs_.load(), popups_.load(), downloads_.load(), blocked_.load()};
}

void Runner::Close() {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lk(mu_);
    if (!closed_) {
      closed_ = true;
      idle_at_.reset();
      s = std::move(sess_);
    }
  }
  idle_cv_.notify_all();
  if (s) s->Close();
  if (idle_thread_.joinable() && idle_thread_.get_id() != std::this_thread::get_id()) idle_thread_.join();
}

void Runner::IdleLoop() {
  std::unique_lock lk(mu_);
  while (!closed_) {
    if (!idle_at_) {
      idle_cv_.wait(lk);
      continue;
    }
    if (idle_cv_.wait_until(lk, *idle_at_) == std::cv_status::no_timeout) continue;
    if (!idle_at_ || Clock::now() < *idle_at_) continue;
    idle_at_.reset();
    // A run holding the slot keeps its browser.
    if (!TryAcquire()) continue;
    std::shared_ptr<Session> s = std::move(sess_);
    lk.unlock();
    if (s) s->Close();
    Release();
    lk.lock();
  }
}

void Runner::ArmIdleTimer(const std::shared_ptr<Session>& s) {
  {
    std::lock_guard lk(mu_);
    if (closed_ || sess_ != s) return;
    idle_at_ = Clock::now() + idle_timeout_;
  }
  idle_cv_.notify_all();
}

void Runner::DropSession(const std::shared_ptr<Session>& s) {
  {
    std::lock_guard lk(mu_);
    if (sess_ == s) {
      sess_.reset();
      idle_at_.reset();
    }
  }
  s->Close();
}

base::Result<std::shared_ptr<Runner::Session>> Runner::AcquireSession(const base::Context& ctx) {
  std::shared_ptr<Session> dead;
  {
    std::lock_guard lk(mu_);
    if (closed_) return base::Fail(NoBrowser());
    idle_at_.reset();
    if (sess_ && !sess_->cdp->IsClosed()) return sess_;
    dead = std::move(sess_);
  }
  if (dead) dead->Close();
  const std::string exe = find_browser_ ? find_browser_() : "";
  if (exe.empty()) return base::Fail(NoBrowser());
  // Once per runner, before its first browser: profiles a crash left.
  std::call_once(sweep_once_, [this] {
    if (int n = SweepStaleProfiles(""); n > 0) Log(fmt::format("Removed {} left-behind hidden browser profiles", n));
  });
  auto s = TRY(LaunchSession(ctx, exe));
  {
    std::lock_guard lk(mu_);
    if (!closed_) {
      sess_ = s;
      return s;
    }
  }
  s->Close();
  return base::Fail(NoBrowser());
}

base::Result<std::shared_ptr<Runner::Session>> Runner::LaunchSession(const base::Context& ctx, const std::string& exe) {
  auto profile = base::MakeTempDir(kProfilePrefix);
  if (!profile) return base::FailWrap("recalc temp profile", profile.error());
  std::vector<std::string> args = {HeadlessFlag(exe)};
  if (base::RunsAsRoot()) {
    // The browser refuses to start as root inside its sandbox.
    static std::once_flag logged;
    std::call_once(logged, [this] { Log("Hidden browser runs as root: starting it with --no-sandbox"); });
    args.push_back("--no-sandbox");
  }
  for (const char* a : {"--remote-debugging-pipe", "--disable-gpu", "--mute-audio", "--use-mock-keychain",
                        "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--disable-sync",
                        "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
                        "--proxy-server=127.0.0.1:9", "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"})
    args.push_back(a);
  args.push_back("--user-data-dir=" + *profile);
  args.push_back("--host-resolver-rules=MAP localhost 127.0.0.1 , MAP *.localhost 127.0.0.1 , MAP * ~NOTFOUND");
  args.push_back("about:blank");
  auto proc = BrowserProc::Start(exe, args);
  if (!proc) {
    (void)base::RemoveAll(*profile);
    Log(fmt::format("Hidden browser start failed: {}", proc.error().message()));
    return base::Fail(NoBrowser());
  }
  auto s = std::make_shared<Session>();
  s->profile_dir = *profile;
  s->proc = std::move(*proc);
  last_pid_.store(s->proc->pid());
  auto [from, to] = s->proc->TakePipes();
  Session* raw = s.get();
  s->cdp = std::make_unique<CdpConn>(from, to, [this, raw](const CdpMsg& m) { HandleEvent(*raw, m); });
  s->responder = std::thread([raw] {
    while (auto r = raw->replies.Recv()) raw->cdp->SendAsync(r->session, r->method, std::move(r->params));
  });

  auto setup = [&]() -> base::Status {
    CdpConn& c = *s->cdp;
    TRY(c.Call(ctx, "", "Target.setDiscoverTargets", json::Value(json::Object{{"discover", true}})));
    TRY(c.Call(ctx, "", "Browser.setDownloadBehavior",
               json::Value(json::Object{{"behavior", "deny"}, {"eventsEnabled", true}})));
    auto target = TRY(c.Call(ctx, "", "Target.createTarget", json::Value(json::Object{{"url", "about:blank"}})));
    s->target_id = std::string(target["targetId"].StringOr(""));
    if (s->target_id.empty()) return base::Fail("createTarget returned no targetId");
    auto attached = TRY(c.Call(ctx, "", "Target.attachToTarget",
                               json::Value(json::Object{{"targetId", s->target_id}, {"flatten", true}})));
    s->session_id = std::string(attached["sessionId"].StringOr(""));
    if (s->session_id.empty()) return base::Fail("attachToTarget returned no sessionId");
    const std::string& p = s->session_id;
    TRY(c.Call(ctx, p, "Page.enable"));
    TRY(c.Call(ctx, p, "Runtime.enable"));
    TRY(c.Call(ctx, p, "Network.enable"));
    TRY(c.Call(ctx, p, "Network.setExtraHTTPHeaders",
               json::Value(json::Object{
                   {"headers", json::Value(json::Object{{"Wisp-Recalc-Source", "hidden"},
                                                        {"Wisp-Recalc-Secret", secret_}})}})));
    json::Array patterns;
    patterns.push_back(json::Value(json::Object{{"urlPattern", "*"}}));
    TRY(c.Call(ctx, p, "Fetch.enable", json::Value(json::Object{{"patterns", json::Value(std::move(patterns))}})));
    TRY(c.Call(ctx, p, "Page.addScriptToEvaluateOnNewDocument",
               json::Value(json::Object{{"source", std::string(kStartupScript)}})));
    return base::Ok();
  };
  if (auto st = setup(); !st) {
    // Kill first, so the error output is whole when it is read.
    s->proc->Kill();
    const std::string text = base::TrimSpace(s->proc->StderrText());
    if (text.empty()) Log(fmt::format("Hidden browser startup failed: {}", st.error().message()));
    else Log(fmt::format("Hidden browser startup failed ({}): {}", st.error().message(), text));
    s->Close();
    return base::Fail(ctx.Done() ? Timeout() : NoBrowser());
  }
  return s;
}

void Runner::HandleEvent(Session& s, const CdpMsg& m) {
  auto reply = [&](std::string session, std::string method, json::Value params) {
    (void)s.replies.TrySend(Session::Reply{std::move(session), std::move(method), std::move(params)});
  };
  if (m.method == "Fetch.requestPaused") {
    const json::Value* id = m.params.Find("requestId");
    const json::Value* url = m.params["request"].Find("url");
    if (!id || !id->IsString() || !url || !url->IsString()) return;
    OriginVerdict v = OriginAllowed(url->string(), AllowedHost());
    if (v.allowed) {
      reply(m.session_id, "Fetch.continueRequest", json::Value(json::Object{{"requestId", *id}}));
    } else {
      if (!v.quiet) ++blocked_;
      reply(m.session_id, "Fetch.failRequest",
            json::Value(json::Object{{"requestId", *id}, {"errorReason", "BlockedByClient"}}));
    }
  } else if (m.method == "Page.loadEventFired") {
    if (m.session_id == s.session_id) (void)s.load.TrySend(1);
  } else if (m.method == "Target.targetCreated") {
    const json::Value& info = m.params["targetInfo"];
    if (!info["openerId"].StringOr("").empty()) {
      ++popups_;
      reply("", "Target.closeTarget", json::Value(json::Object{{"targetId", info["targetId"]}}));
    }
  } else if (m.method == "Browser.downloadProgress") {
    if (m.params["state"].StringOr("") == "canceled") ++downloads_;
  } else if (m.method == "Page.javascriptDialogOpening") {
    ++dialogs_;
    const bool accept = m.params["type"].StringOr("") == "beforeunload";
    reply(m.session_id, "Page.handleJavaScriptDialog", json::Value(json::Object{{"accept", accept}}));
  }
}

base::Status Runner::Recalculate(const base::Context& ctx, const std::string& url, const std::string& etag) {
  if (!Acquire(ctx)) return base::Fail(Timeout());
  auto st = [&]() -> base::Status {
    auto u = http::Parse(url);
    if (!u || !base::EqualFold(u->scheme, "http") || u->host.empty()) return base::Fail(PageError());
    auto q = http::ParseQuery(u->raw_query);
    http::Values values = q ? *q : http::Values();
    values.Set("editmode", "true");
    u->raw_query = values.Encode();
    auto s = TRY(AcquireSession(ctx));
    if (!Blanked(ctx, *s)) {
      DropSession(s);
      if (ctx.Done()) return base::Fail(Timeout());
      Log("Hidden browser did not return to about:blank: starting another");
      s = TRY(AcquireSession(ctx));
    }
    return Run(ctx, s, u->String(), etag);
  }();
  Release();
  return st;
}

base::Status Runner::Run(const base::Context& ctx, const std::shared_ptr<Session>& s, const std::string& url,
                         const std::string& etag) {
  auto u = http::Parse(url);
  SetAllowedHost(u ? u->host : "");
  bool failed = false;
  CdpConn& c = *s->cdp;
  const std::string& page = s->session_id;
  // Why a protocol step failed: the runner closed, the caller's time, or the page.
  auto failure = [&](std::string_view what, const base::Error& err) {
    failed = true;
    if (IsClosed()) return NoBrowser();
    if (ctx.Done()) return Timeout();
    Log(fmt::format("Hidden recalculation {} failed: {}", what, err.message()));
    return PageError();
  };
  auto result = [&]() -> base::Status {
    while (s->load.TryRecv()) {
    }
    if (auto nav = c.Call(ctx, page, "Page.navigate", json::Value(json::Object{{"url", url}})); !nav)
      return base::Fail(failure("navigate", nav.error()));
    if (!s->AwaitLoad(base::WithCancel(ctx))) {
      failed = true;
      if (ctx.Done()) return base::Fail(Timeout());
      if (IsClosed()) return base::Fail(NoBrowser());
      Log("Hidden browser pipe closed during page load");
      return base::Fail(PageError());
    }
    const int64_t budget = ScriptBudgetMs(ctx);
    auto eval = c.Call(ctx, page, "Runtime.evaluate",
                       json::Value(json::Object{{"expression", EvaluationScript(etag, budget)},
                                                {"awaitPromise", true},
                                                {"returnByValue", true}}));
    if (!eval) return base::Fail(failure("evaluate", eval.error()));
    const json::Value* value = (*eval)["result"].Find("value");
    if (eval->Find("exceptionDetails") || !value || !value->IsString()) {
      Log("Hidden recalculation script exception");
      return base::Fail(PageError());
    }
    auto answer = json::Read(value->string());
    if (!answer || !answer->IsObject() || !(*answer)["status"].IsString()) {
      Log("Hidden recalculation returned unreadable result");
      return base::Fail(PageError());
    }
    const std::string status(answer->operator[]("status").StringOr(""));
    const std::string code((*answer)["code"].StringOr(""));
    const std::string msg_type((*answer)["msgType"].StringOr(""));
    if (status == "saved") {
      if ((*answer)["ok"].BoolOr(false)) return base::Ok();
      if (msg_type == "conflict" || code == "conflict" || code == "not-next-commit" || code == "if-match-required")
        return base::Fail(SaveRefused());
      Log(fmt::format("Hidden recalculation save failed: code={} msgType={}", code, msg_type));
      return base::Fail(PageError());
    }
    if (status == "stale-load") return base::Fail(SaveRefused());
    if (status == "no-wisp" || status == "no-save" || status == "cannot-recalc") {
      Log(fmt::format("Hidden recalculation skipped: status={}", status));
      return base::Fail(NoBrowser());
    }
    Log(fmt::format("Hidden recalculation failed: status={}", status));
    return base::Fail(PageError());
  }();

  // Clean-up: the page goes back to about:blank and the browser stays, unless
  // the protocol failed or the runner closed.
  SetAllowedHost("");
  if (failed || IsClosed()) {
    DropSession(s);
    return result;
  }
  // The answer does not wait for about:blank: a busy machine can take
  // seconds to get there, and the next run waits for it instead.
  while (s->load.TryRecv()) {
  }
  c.SendAsync(page, "Page.navigate", json::Value(json::Object{{"url", "about:blank"}}));
  s->blank_pending = true;
  ArmIdleTimer(s);
  return result;
}

bool Runner::Blanked(const base::Context& ctx, Session& s) {
  if (!s.blank_pending) return true;
  s.blank_pending = !s.AwaitLoad(base::WithTimeout(ctx, kBlankWait));
  return !s.blank_pending;
}

base::Status Runner::Warm(const base::Context& ctx) {
  if (!Acquire(ctx)) return base::Fail(Timeout());
  auto s = AcquireSession(ctx);
  if (s) ArmIdleTimer(*s);
  Release();
  if (!s) return std::unexpected(s.error());
  return base::Ok();
}

}  // namespace fernwick::recalc

#include "core/program/offline_copies/fetcher.h"

#include <charconv>
#include <utility>

#include "core/program/offline_copies/references.h"
#include "core/trust/egress/egress.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

namespace {

constexpr int kMaxDepth = 3;
constexpr int64_t kStylesheetRead = 5242880;
constexpr int kChain = 5;  // the first request and four redirects

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

http::DialCheck CheckFor(std::vector<std::string> upstreams) {
  return [upstreams = std::move(upstreams)](std::string_view ip, int port) {
    std::string here = http::JoinHostPort(ip, std::to_string(port));
    for (const std::string& u : upstreams) {
      if (base::EqualFold(u, here)) return true;
    }
    auto a = egress::ParseAddress(ip);
    return a && egress::Dialable(*a);
  };
}

}  // namespace

base::Error OutOfReachError() { return base::Error("mirror: this page may not reach that address", kOutOfReach); }
base::Error CopiesOffError() { return base::Error("mirror: offline copies are off", kCopiesOff); }

base::Error StatusError(std::string_view url, int code) {
  return base::Error(fmt::format("mirror: {} answered {}", url, code), kAnswered);
}

int AnsweredStatus(const base::Error& e) {
  const base::Error* f = e.Find(kAnswered);
  if (!f) return 0;
  const std::string& m = f->message();
  size_t sp = m.rfind(' ');
  int code = 0;
  if (sp == std::string::npos) return 0;
  std::from_chars(m.data() + sp + 1, m.data() + m.size(), code);
  return code;
}

Fetcher::Fetcher(Store& store, FetcherOptions opts)
    : store_(store), opts_(std::move(opts)), client_([&] {
        http::ClientOptions o;
        o.dial_check = CheckFor(opts_.test_upstreams);
        o.use_environment_proxy = false;
        return o;
      }()) {}

bool Fetcher::Acquire(const base::Context& ctx) {
  std::unique_lock lk(slots_mu_);
  while (free_slots_ == 0) {
    if (ctx.Done()) return false;
    slots_cv_.wait_for(lk, std::chrono::milliseconds(50));
  }
  if (ctx.Done()) return false;
  free_slots_--;
  return true;
}

void Fetcher::Release() {
  {
    std::lock_guard lk(slots_mu_);
    free_slots_++;
  }
  slots_cv_.notify_one();
}

base::Status Fetcher::Fetch(const base::Context& ctx, std::string_view origin, std::string_view url,
                            const Hints& hints, std::string_view via) {
  std::set<std::string> seen;
  return FetchAt(ctx, std::string(origin), url, hints, via, 0, seen);
}

void Fetcher::Crawl(const base::Context& ctx, std::string_view origin, std::string_view base, std::string_view css,
                    const Hints& hints, std::string_view via, bool force) {
  auto key = NormalizeURL(base);
  if (!key) return;
  std::set<std::string> seen{*key};
  CrawlAt(ctx, std::string(origin), *key, css, hints, via, force, 1, seen);
}

base::Status Fetcher::FetchAt(const base::Context& ctx, const std::string& origin, std::string_view url,
                              const Hints& hints, std::string_view via, int depth, std::set<std::string>& seen) {
  std::string key = TRY(NormalizeURL(url));
  if (!seen.insert(key).second) return base::Ok();
  if (Allow && !Allow(origin, key)) return base::Fail(OutOfReachError());
  if (!Acquire(ctx)) {
    base::Status err = ctx.Err();
    return err ? base::Fail("mirror: the fetch was cancelled", base::kCanceled) : err;
  }
  auto got = GetAndStore(ctx, origin, key, hints, via);
  Release();
  if (!got) return base::Fail(std::move(got).error());
  if (base::Contains(base::ToLower(got->Type), "text/css") && depth < kMaxDepth) {
    if (auto css = store_.Small(origin, key, kStylesheetRead)) {
      CrawlAt(ctx, origin, got->Base.empty() ? key : got->Base, *css, hints, via, true, depth + 1, seen);
    }
  }
  return base::Ok();
}

void Fetcher::CrawlAt(const base::Context& ctx, const std::string& origin, const std::string& base,
                      std::string_view css, const Hints& hints, std::string_view via, bool force, int depth,
                      std::set<std::string>& seen) {
  for (const std::string& ref : CSSReferences(css)) {
    if (ctx.Done()) return;
    auto abs = ResolveReference(base, ref);
    if (!abs) continue;
    std::string scheme = base::ToLower(base::Cut(*abs, ":").before);
    if (scheme != "http" && scheme != "https") continue;
    if (!force && store_.Lookup(origin, *abs)) continue;
    (void)FetchAt(ctx, origin, *abs, hints, via, depth, seen);
  }
}

namespace {

// The redirect rule: the next address, or why it is refused.
base::Result<std::string> NextHop(const std::function<bool(std::string_view, std::string_view)>& allow,
                                  std::string_view origin, std::string_view from, std::string_view location) {
  auto next = ResolveReference(from, location);
  if (!next) return base::Fail("a redirect to an address that is not http or https", kRedirectRefused);
  auto u = http::Parse(*next);
  if (!u || (u->scheme != "http" && u->scheme != "https")) {
    return base::Fail("a redirect to an address that is not http or https", kRedirectRefused);
  }
  if (u->has_user || u->Hostname().empty()) {
    return base::Fail("a redirect to an address with a login in it", kRedirectRefused);
  }
  if (allow && !allow(origin, *next)) return base::Fail(OutOfReachError());
  return *next;
}

}  // namespace

base::Result<Entry> Fetcher::GetAndStore(const base::Context& ctx, const std::string& origin,
                                         const std::string& url, const Hints& hints, std::string_view via) {
  if (IsOff()) return base::Fail(CopiesOffError());
  std::optional<Entry> held = store_.Lookup(origin, url);
  std::string at = url;
  std::unique_ptr<http::ClientResponse> res;
  for (int made = 0;; made++) {
    if (made == kChain) return base::Failf("more than {} redirects", kChain);
    http::ClientRequest req;
    req.url = at;
    req.context = ctx;
    req.idle_timeout = opts_.idle;
    req.connect_timeout = opts_.connect;
    if (!hints.UserAgent.empty()) req.header.Set("User-Agent", hints.UserAgent);
    if (!hints.Accept.empty()) req.header.Set("Accept", hints.Accept);
    if (held && !held->ETag.empty()) req.header.Set("If-None-Match", held->ETag);
    if (held && !held->LastModified.empty()) req.header.Set("If-Modified-Since", held->LastModified);
    auto got = client_.Do(req);
    if (!got) {
      if (got.error().Is(http::kRefusedAddress)) {
        return base::Fail(base::Error(std::string(egress::kRefused), http::kRefusedAddress));
      }
      return base::Fail(std::move(got).error());
    }
    res = std::move(*got);
    if (!IsRedirect(res->status) || !res->header.Has("Location")) break;
    if (made + 1 == kChain) return base::Failf("more than {} redirects", kChain);
    at = TRY(NextHop(Allow, origin, at, res->header.Get("Location")));
  }
  if (res->status == 304 && held) {
    store_.Touch(origin, url);
    return *held;
  }
  if (res->status != 200) return base::Fail(StatusError(url, res->status));
  const int64_t per_file = store_.limits().PerFile;
  if (per_file > 0 && res->header.Has("Content-Length")) {
    int64_t declared = -1;
    std::string cl = res->header.Get("Content-Length");
    std::from_chars(cl.data(), cl.data() + cl.size(), declared);
    if (declared > per_file) return base::Fail(OverPerFileError());
  }
  Entry e;
  e.Type = res->header.Get("Content-Type");
  e.ETag = res->header.Get("ETag");
  e.LastModified = res->header.Get("Last-Modified");
  e.Via = std::string(via);
  if (!Untyped(e.Type) && !store_.policy().AllowsType(e.Type)) return base::Fail(KindNotKeptError());
  if (at != url) e.Base = at;
  if (IsOff()) return base::Fail(CopiesOffError());
  TRY(store_.PutStream(origin, url, e, res->body()));
  if (auto stored = store_.Lookup(origin, url)) return *stored;
  return e;
}

}  // namespace fernwick::mirror

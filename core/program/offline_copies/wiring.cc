#include "core/program/offline_copies/wiring.h"

#include <cstdlib>
#include <utility>

#include "core/shared/html_edits/banner.h"
#include "lib/base/dirs.h"
#include "lib/base/strings.h"

namespace fernwick::mirror {

base::Result<std::string> CopiesDir() {
  const char* base_dir = std::getenv("FERNWICK_CONFIG_BASE");
  if (base_dir && *base_dir) return std::string(base_dir) + "/fernwick-cache/offline-copies";
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/fernwick/offline-copies";
  auto home = base::HomeDir();
  if (!home) return base::FailWrap("mirror: no cache folder", std::move(home).error());
  return *home + "/.cache/fernwick/offline-copies";
}

Policy PolicyFor(const config::OfflineSettings& s) {
  Policy p;
  if (s.Mode == "full") {
    p.limits = Limits{};
    p.Images = p.WarmImages = p.Video = p.Audio = true;
    if (s.Limited) {
      if (s.LimitMB > 0) p.limits = Limits{.Total = s.LimitMB * 1048576, .PerFile = s.LimitMB * 1048576, .MaxAge = {}};
      p.Images = p.WarmImages = s.Images;
      p.Video = s.Video;
      p.Audio = s.Audio;
    }
    return p;
  }
  p.limits = DefaultLimits();
  if (s.Space == "2gb") {
    p.limits.Total = 2147483648;
    p.limits.PerFile = 104857600;
  } else if (s.Space == "10gb") {
    p.limits.Total = 10737418240;
    p.limits.PerFile = 524288000;
  }
  p.Images = true;
  p.WarmImages = p.Video = p.Audio = false;
  return p;
}

std::vector<std::string> TestUpstreams(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& part : base::Split(text, ",")) {
    std::string t = base::TrimSpace(part);
    if (t.empty()) continue;
    bool ok = true;
    for (char c : t) {
      bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum && c != '.' && c != ':' && c != '[' && c != ']' && c != '-') ok = false;
    }
    if (ok) out.push_back(std::move(t));
  }
  return out;
}

std::string WithBootTag(std::string_view page) {
  return htmlutil::InsertAtHeadStart(std::string(page), htmlutil::kOfflineBootTag);
}

base::Result<std::unique_ptr<Copies>> OpenCopies(const std::string& dir, const Policy& policy,
                                                 std::vector<std::string> upstreams, std::function<bool()> off,
                                                 FetcherOptions fetch_opts) {
  auto c = std::make_unique<Copies>();
  c->store = TRY(Store::Open(dir, policy.limits));
  c->store->SetPolicy(policy);
  c->off = std::move(off);
  fetch_opts.test_upstreams = upstreams;
  c->fetcher = std::make_unique<Fetcher>(*c->store, std::move(fetch_opts));
  c->fetcher->Off = c->off;
  c->handler = std::make_unique<Handler>();
  c->handler->store = c->store.get();
  c->handler->fetch = c->fetcher.get();
  c->handler->Off = c->off;
  c->handler->TestUpstreams = std::move(upstreams);
  return c;
}

void Copies::StartWarming(std::unique_ptr<Warmer> w) {
  StopWarming();
  warmer_ = std::move(w);
  warm_ctx_ = base::WithCancel(base::Background());
  warm_thread_ = std::thread([w = warmer_.get(), ctx = warm_ctx_] { w->Run(ctx); });
}

void Copies::StopWarming() {
  if (!warm_thread_.joinable()) return;
  warm_ctx_.Cancel();
  warm_thread_.join();
}

void Copies::ResetWarmer() {
  if (warmer_) warmer_->Reset();
}

}  // namespace fernwick::mirror

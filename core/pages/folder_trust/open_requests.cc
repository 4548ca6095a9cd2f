#include "core/pages/folder_trust/open_requests.h"

#include <chrono>

#include "core/shared/html_edits/banner.h"
#include "core/pages/site/answers.h"
#include "core/pages/session/paths.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"

namespace fernwick::server::folder_trust {
namespace fp = base::filepath;

namespace {

constexpr auto kNonceLife = std::chrono::seconds(600);
constexpr size_t kNonceCap = 512;
constexpr int64_t kOpenRequestLimit = 4096;

// The bar, with "{nonce}" in place of the page's nonce.
constexpr std::string_view kBanner =
    R"B(<div id="fernwick-open-bar" style="position:fixed;left:0;right:0;bottom:0;z-index:2147483647;)B"
    R"B(display:flex;flex-direction:row;align-items:center;gap:8px;padding:8px 12px;background:#1c1c1e;)B"
    R"B(color:#f2f2f7;font:13px system-ui,-apple-system,sans-serif;box-shadow:0 -1px 6px rgba(0,0,0,.25)">)B"
    R"B(<span style="flex:1">Read-only view. This file was opened from a link.</span>)B"
    R"B(<button type="button" style="background:#0a84ff;color:#fff;border:0;border-radius:5px;padding:4px 10px">)B"
    R"B(Trust this folder</button>)B"
    R"B(<button type="button" style="background:#3a3a3c;color:#f2f2f7;border:0;border-radius:5px;padding:4px 10px">)B"
    R"B(Dismiss</button>)B"
    R"B(<script>(function(){var bar=document.getElementById("fernwick-open-bar");)B"
    R"B(var text=bar.querySelector("span"),b=bar.querySelectorAll("button"),trust=b[0];)B"
    R"B(b[1].onclick=function(){bar.remove();};)B"
    R"B(trust.onclick=function(){trust.disabled=true;)B"
    R"B(fetch("/_/open-request",{method:"POST",headers:{"Content-Type":"application/json"},)B"
    R"B(body:JSON.stringify({nonce:"{nonce}"})}).then(function(r){return r.json();}).then(function(a){)B"
    R"B(if(a&&a.ok===true&&a.url){location.href=a.url;return;})B"
    R"B(text.textContent=a&&a.error==="expired"?"This offer expired. Reload the page to ask again.":"Not trusted.";)B"
    R"B(trust.remove();},function(){trust.disabled=false;});};})();</script></div>)B";

}  // namespace

OpenRequests::OpenRequests(const site::Site& site, read_access::Broker& broker, PageSteps steps)
    : site_(site), broker_(broker), steps_(std::move(steps)) {}

base::Result<std::string> OpenRequests::MintOpenNonce(const std::string& real_path) const {
  auto nonce = session::GenerateToken();
  if (!nonce) return base::Fail("cannot generate nonce: " + nonce.error().message());
  const auto now = site_.clock().Now();
  std::lock_guard lock(mu_);
  std::erase_if(nonces_, [&](const auto& e) { return e.second.expires < now; });
  if (nonces_.size() >= kNonceCap) return base::Fail("open-nonce cap reached");
  nonces_[*nonce] = OpenNonce{real_path, now + kNonceLife};
  return *nonce;
}

std::pair<std::string, bool> OpenRequests::RedeemOpenNonce(const std::string& nonce) const {
  const auto now = site_.clock().Now();
  std::lock_guard lock(mu_);
  auto it = nonces_.find(nonce);
  if (it == nonces_.end()) return {"", false};
  OpenNonce n = std::move(it->second);
  nonces_.erase(it);
  if (n.expires < now) return {"", false};
  return {n.real_path, true};
}

void OpenRequests::SuppressOpenDenied(const std::string& folder) const {
  std::lock_guard lock(mu_);
  denied_.push_back(folder);
}

bool OpenRequests::OpenDeniedCovers(std::string_view path) const {
  std::lock_guard lock(mu_);
  for (const auto& folder : denied_)
    if (session::EqualOrUnder(path, folder)) return true;
  return false;
}

bool OpenRequests::ShouldOfferOpen(const http::Request& r, std::string_view real_path) const {
  if (!site_.hooks().TrustRequest || r.method != "GET") return false;
  if (!base::EqualFold(fp::Ext(fp::Base(real_path)), ".fernwick")) return false;
  if (r.header.Get("Sec-Fetch-Dest") != "document" || r.header.Get("Sec-Fetch-User") != "?1") return false;
  return !OpenDeniedCovers(real_path);
}

void OpenRequests::ServeReadOnlyWithBanner(http::ResponseWriter& w, const http::Request& r,
                                           const session::OpenedFile& file, const std::string& real_path) const {
  auto bytes = file.ReadAll(SIZE_MAX);
  if (!bytes) return http::ErrorStatus(w, 404);
  std::string page = steps_.project(w, r, std::move(*bytes));
  if (auto nonce = MintOpenNonce(real_path); !nonce) {
    site_.Logf("No open banner for {}: {}", real_path, nonce.error().message());
  } else {
    std::string bar(kBanner);
    bar.replace(bar.find("{nonce}"), 7, *nonce);
    page = htmlutil::InjectBanner(std::move(page), htmlutil::WrapBanner(bar));
  }
  page = steps_.offline_boot(r, std::move(page));
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(200);
  (void)w.Write(page);
}

void WriteOpenRefused(http::ResponseWriter& w, std::string_view reason) {
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(403);
  (void)w.Write(fmt::format("{{\"ok\":false,\"error\":{}}}", base::Quote(reason)));
}

void OpenRequests::HandleOpenRequest(http::ResponseWriter& w, http::Request& r) const {
  r.LimitBody(kOpenRequestLimit);
  auto body = http::ReadAll(r.body());
  if (!body) return WriteOpenRefused(w, "denied");
  std::string nonce;
  if (auto v = json::Read(*body); v && v->IsObject()) {
    if (const json::Value* n = v->Find("nonce")) {
      if (auto s = n->AsString()) nonce = std::string(*s);
    }
  }
  if (nonce.empty()) return WriteSaveError(w, 400, "missing nonce", "", "");
  auto [path, valid] = RedeemOpenNonce(nonce);
  if (!valid) return WriteOpenRefused(w, "expired");
  if (OpenDeniedCovers(path) || !site_.hooks().TrustRequest) return WriteOpenRefused(w, "denied");

  TrustAnswer answer;
  // One question at a time; none once the site's helpers have stopped.
  bool ran = broker_.RunPrompt([&] { answer = site_.hooks().TrustRequest(path, false); });
  if (!ran) return WriteOpenRefused(w, "denied");
  if (answer.unasked) {
    // Not the person's answer: the banner may offer the folder again.
    site_.Logf("Trust request from the banner for {} was not asked; the folder is offered again", path);
    return WriteOpenRefused(w, "denied");
  }
  if (!answer.approved) {
    SuppressOpenDenied(fp::Dir(path));
    site_.Logf("Trust request from the banner denied for {}; directory suppressed for this session", path);
    return WriteOpenRefused(w, "denied");
  }
  site_.Logf("Trust request from the banner approved for {}", path);
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  (void)w.Write(fmt::format("{{\"ok\":true,\"url\":{}}}", base::Quote(answer.address)));
}


site::RouteHandlers OpenRequests::Routes() const {
  return {
      {"POST /_/open-request", [this](http::ResponseWriter& w, http::Request& r) { HandleOpenRequest(w, r); }},
  };
}

}  // namespace fernwick::server::folder_trust

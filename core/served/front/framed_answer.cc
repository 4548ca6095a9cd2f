// Pages the live-room service answers for frames of the dashboard's
// workspace: the same content policy and save token a page load here would
// get.
#include "core/shared/html_edits/start_tag.h"
#include "core/served/front/forward.h"
#include "core/served/front/front.h"
#include "lib/base/filepath.h"

namespace fernwick::servedfront {

bool FramedPageLoad(const http::Request& r) {
  if (r.header.Get("Wisp-Source") == "1") return false;
  const std::string site = r.header.Get("Sec-Fetch-Site");
  return r.header.Get("Sec-Fetch-Dest") == "iframe" && (site == "same-site" || site == "cross-site");
}

std::string RootServer::FramedAnswer(const std::string& rel, const std::string& address, http::Header& headers,
                                     std::string body, bool framed) const {
  auto path = registry_->ResolveRead(rel);
  if (!path) return body;
  if (StrangerPage(*path)) {
    headers.Add("Content-Security-Policy", "sandbox");
    return body;
  }
  auto real = base::filepath::EvalSymlinks(*path);
  const std::string& real_path = real ? *real : *path;
  if (cfg_.documentPolicy) {
    if (std::string policy = cfg_.documentPolicy(real_path, address); !policy.empty())
      headers.Add("Content-Security-Policy", policy);
  }
  if (!framed) return body;
  if (cfg_.appScripts) body = cfg_.appScripts(real_path, std::move(body), address);
  const std::string token = TokenFor(rel);
  if (token.empty()) return body;
  return htmlutil::InjectToken(std::move(body), token);
}

}  // namespace fernwick::servedfront

// The page-token checks of the front: who carries which token, and whether
// a page write may name its target.
#include <algorithm>

#include "core/served/page_tokens/rel_paths.h"
#include "core/served/answers/answers.h"
#include "core/served/front/front.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"

namespace fernwick::servedfront {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool RootServer::FromService(const http::Request& r) const {
  if (!AliasHost(r).empty() || !cfg_.serviceSecret) return false;
  const std::string secret = cfg_.serviceSecret();
  if (secret.empty()) return false;
  const std::string auth = r.header.Get("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (!auth.starts_with(kBearer) || auth.size() != kBearer.size() + secret.size()) return false;
  return base::ConstantTimeEqual(std::string_view(auth).substr(kBearer.size()), secret);
}

std::optional<std::string> RootServer::RequestToken(const http::Request& r, std::string_view route_token) const {
  const std::string_view route = Trim(route_token);
  const std::string header_value = r.header.Get("Save-Token");
  const std::string_view header = Trim(header_value);
  if (!route.empty() && !header.empty()) {
    if (route.size() != header.size() || !base::ConstantTimeEqual(route, header)) return std::nullopt;
    return std::string(route);
  }
  if (!route.empty()) return std::string(route);
  return std::string(header);
}

bool RootServer::NamesTokenPage(std::string_view token, std::string_view token_rel, std::string_view page) const {
  return pagetokens::SameDocRel(base_dir_, page, token_rel) || tokens_->MatchesPrev(token, page);
}

std::optional<std::string> RootServer::AuthorizePageTarget(const http::Request& r, std::string_view route_token,
                                                           std::string_view target,
                                                           std::string_view page_url) const {
  if (public_host_.empty() || FromService(r)) {
    if (!target.empty()) return std::string(target);
    if (page_url.empty()) return std::string();
    return pagetokens::ResolveResourceFromHref(page_url);
  }
  std::optional<std::string> token = RequestToken(r, route_token);
  if (!token || token->empty()) return std::nullopt;
  std::string token_rel;
  if (!tokens_->Lookup(*token, &token_rel)) return std::nullopt;
  std::vector<std::string> candidates;
  const std::string document_url = r.header.Get("Document-URL"), page_header = r.header.Get("Page-URL");
  for (std::string_view c : {page_url, std::string_view(document_url), std::string_view(page_header)}) {
    c = Trim(c);
    if (c.empty() || std::find(candidates.begin(), candidates.end(), c) != candidates.end()) continue;
    candidates.emplace_back(c);
  }
  for (const std::string& c : candidates) {
    const pagetokens::PageHref href = pagetokens::ReadPageHref(c, r.host);
    if (!href.this_origin) return std::nullopt;
    if (c.find('\\') != std::string::npos || href.dot_dot) return std::nullopt;
    if (!NamesTokenPage(*token, token_rel, href.resource)) return std::nullopt;
  }
  if (target.empty()) return token_rel;
  if (pagetokens::SameDocRel(base_dir_, target, token_rel)) return std::string(target);
  return std::nullopt;
}

bool RootServer::AuthorizeAPIWrite(http::ResponseWriter& w, const http::Request& r, std::string_view target) const {
  if (public_host_.empty() || !AdmittedAsPage(r)) return true;
  if (AuthorizePageTarget(r, "", target, "")) return true;
  SendJSON(w, r, 403, kSaveTokenRequired);
  return false;
}

}  // namespace fernwick::servedfront

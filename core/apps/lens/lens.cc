#include "core/apps/lens/lens.h"

#include <sys/stat.h>

#include "core/apps/lens/admissions.h"
#include "core/served/page_tokens/rel_paths.h"
#include "core/served/storage/media_types.h"
#include "core/served/storage/paths.h"
#include "core/served/answers/answers.h"
#include "core/served/answers/file_types.h"
#include "core/served/answers/gate.h"
#include "core/system/upload_store/names.h"
#include "core/agents/bus/requests.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::applens {
namespace {

using pagetokens::CleanLensRel;
using pagetokens::SingleSegmentTail;
using servedfront::PageDocName;
using servedfront::PageName;

bool IsRead(std::string_view m) { return m == "GET" || m == "HEAD"; }

// p is base, or base + "/" when slash is allowed.
bool Exactly(std::string_view p, std::string_view base, bool slash) {
  return p == base || (slash && p.size() == base.size() + 1 && p.starts_with(base) && p.back() == '/');
}

// "/restore/A/B" style tails: the part before the last segment and that
// segment (non-empty, without "/").
std::optional<std::pair<std::string_view, std::string_view>> HeadAndLast(std::string_view tail) {
  const size_t slash = tail.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == tail.size()) return std::nullopt;
  return std::make_pair(tail.substr(0, slash), tail.substr(slash + 1));
}

// A location written into a header: control bytes escaped, so no name can
// end the header line.
std::string SafeLocation(std::string_view s) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The document a plain data request names ("/" names "index.html").
std::optional<std::string> PlainDataName(std::string_view path) {
  if (path == "/") return std::string("index.html");
  if (path.starts_with('/')) path.remove_prefix(1);
  return PageName(path);
}

enum class Verdict { kPass, kRefuse };

class Lens {
 public:
  Lens(http::Handler next, std::shared_ptr<servedfront::RootServer> root, AppLensOptions o)
      : next_(std::move(next)), root_(std::move(root)), o_(std::move(o)) {
    app_ = CleanLensRel(o_.AppRel);
    policy_.host = base::ToLower(o_.AliasHost);
    policy_.origin = "http://" + policy_.host;
    if (root_) base_ = root_->base_dir();
    uploads_ = "/_/uploads/" + uploads::HostPathSegment(uploads::AssetsFolderName(app_)) + "/";
  }

  void Serve(http::ResponseWriter& w, http::Request& r) const;

 private:
  // Conditions on the request at hand.
  bool NamesApp(std::string_view rel) const { return pagetokens::SameDocRel(base_, rel, app_); }
  bool TokenOfApp(std::string_view token) const {
    return root_ && !token.empty() && root_->tokens().Matches(token, app_);
  }
  // The document a URL names when it may name one of this origin's pages.
  std::optional<std::string> OwnDocument(const std::string& url) const {
    if (url.empty()) return std::nullopt;
    if (auto u = http::Parse(url); u && u->IsAbs() && !base::EqualFold(u->host, o_.AliasHost)) return std::nullopt;
    return CleanLensRel(pagetokens::ResolveResourceFromHref(url));
  }
  bool URLOfApp(const std::string& url) const {
    if (app_.empty()) return false;
    std::optional<std::string> doc = OwnDocument(url);
    return doc && NamesApp(*doc);
  }
  bool URLOfTokenPage(std::string_view token, const std::string& url) const {
    if (URLOfApp(url)) return true;
    if (token.empty() || !root_) return false;
    std::optional<std::string> doc = OwnDocument(url);
    return doc && root_->tokens().MatchesPrev(token, *doc);
  }
  bool PageHeadersAgree(std::string_view token, const http::Request& r) const {
    for (std::string_view h : {"Document-URL", "Page-URL"}) {
      std::string v = r.header.Get(h);
      const size_t a = v.find_first_not_of(' '), b = v.find_last_not_of(' ');
      v = a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
      if (!v.empty() && !URLOfTokenPage(token, v)) return false;
    }
    return true;
  }
  bool PageAddressNamesApp(const http::Request& r) const { return URLOfApp(DocumentURLHeader(r)); }
  bool TokenRoute(std::string_view token, const http::Request& r) const {
    return TokenOfApp(token) && PageHeadersAgree(token, r);
  }
  static bool Navigation(const http::Request& r) {
    if (!servedfront::PageLoad(r)) return false;
    const std::string site = r.header.Get("Sec-Fetch-Site");
    return !r.header.Has("Sec-Fetch-Site") || site == "none" || site == "same-origin";
  }
  bool FileExists(const std::string& rel) const {
    if (base_.empty() || rel.empty()) return false;
    struct stat st {};
    return ::stat(base::filepath::Join(base_, rel).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  // Outcomes.
  void Pass(http::ResponseWriter& w, http::Request& r) const {
    servedfront::WithAliasHost(r, o_.AliasHost);
    next_(w, r);
  }
  static void Refuse(http::ResponseWriter& w, const http::Request& r) {
    servedfront::SendText(w, r, 403, served::kAccessDenied);
  }
  static void RedirectTo(http::ResponseWriter& w, const http::Request& r, std::string location) {
    if (!r.url.raw_query.empty()) location += "?" + r.url.raw_query;
    w.header().Set("Cache-Control", "no-store");
    w.header().Set("Location", SafeLocation(location));
    servedfront::PoweredBy(w);
    w.WriteHeader(302);
  }
  void ToApp(http::ResponseWriter& w, const http::Request& r) const {
    if (o_.AliasHost.empty() || app_.empty()) return Refuse(w, r);
    RedirectTo(w, r, "http://" + o_.AliasHost + "/" + app_);
  }
  void ToFolder(http::ResponseWriter& w, const http::Request& r, const std::string& rel) const {
    if (o_.RedirectFor && !rel.empty()) {
      const std::string other = o_.RedirectFor(rel);
      if (!other.empty()) {
        w.header().Set("Cache-Control", "no-store");
        w.header().Set("Location", SafeLocation(other));
        servedfront::PoweredBy(w);
        w.WriteHeader(302);
        return;
      }
    }
    if (o_.FolderHost.empty()) return Refuse(w, r);
    RedirectTo(w, r, "http://" + o_.FolderHost + "/" + rel);
  }

  Verdict System(http::Request& r, std::string_view p) const;
  void Other(http::ResponseWriter& w, http::Request& r) const;
  void Document(http::ResponseWriter& w, http::Request& r) const;

  http::Handler next_;
  std::shared_ptr<servedfront::RootServer> root_;
  AppLensOptions o_;
  std::string app_;
  std::string base_;
  std::string uploads_;
  servedfront::OriginPolicy policy_;
};

void Lens::Serve(http::ResponseWriter& w, http::Request& r) const {
  if (!policy_.HostAllowed(r.host)) return servedfront::SendText(w, r, 403, servedfront::kInvalidHost);
  if (servedfront::IsWriteMethod(r.method) && !servedfront::OriginAllowed(w, r, policy_)) return;
  const std::string& path = r.path();
  if (!path.starts_with("/_/")) return Other(w, r);
  const std::string p = path.substr(2);
  if (!servedfront::KnownSystemSegment(servedfront::SystemRouteSegment(p)))
    return servedfront::SendText(w, r, 404, served::kFileNotFound);
  if (!servedfront::SameOriginFetch(r)) return servedfront::RefuseOrigin(w, r);
  if (servedfront::IsWriteMethod(r.method) && servedfront::IsPageOnlyWriteRoute(p, true) &&
      !servedfront::AdmittedAsPage(r))
    return servedfront::RefuseOrigin(w, r);
  if (System(r, p) == Verdict::kPass) return Pass(w, r);
  Refuse(w, r);
}

Verdict Lens::System(http::Request& r, std::string_view p) const {
  const bool read = IsRead(r.method), post = r.method == "POST";
  auto verdict = [](bool pass) { return pass ? Verdict::kPass : Verdict::kRefuse; };
  auto app_check = [this](const std::string& url) { return URLOfApp(url); };

  if (p == "/wire/subscribe" || p == "/wire/send") return verdict(URLOfApp(wire::PageURL(r)));
  if (p.starts_with("/wire/runs/")) return Verdict::kPass;
  if (read && p == "/data-loss") {
    const std::string file = r.QueryValue("file");
    return verdict(URLOfApp(file.empty() ? DocumentURLHeader(r) : file));
  }
  if (read) {
    if (auto token = SingleSegmentTail(p, "/data-loss/")) {
      const std::string file = r.QueryValue("file");
      return verdict(TokenOfApp(*token) && (file.empty() || URLOfTokenPage(*token, file)) &&
                     PageHeadersAgree(*token, r));
    }
  }
  if (post && p == "/unsaved") return verdict(PageAddressNamesApp(r));
  if (post) {
    if (auto token = SingleSegmentTail(p, "/unsaved/")) return verdict(TokenRoute(*token, r));
    if (auto token = SingleSegmentTail(p, "/data-loss/"); token && TokenOfApp(*token)) {
      const std::string t(*token);
      auto token_check = [this, t](const std::string& url) { return URLOfTokenPage(t, url); };
      return verdict(AllowTokenizedDataLossPost(r, token_check) && PageHeadersAgree(t, r));
    }
    if (p == "/data-loss" || p.starts_with("/data-loss/")) return verdict(AllowDataLossPost(r, app_check));
  }
  if (read && p.starts_with("/versions/")) {
    const std::string_view doc = p.substr(10);
    return verdict(PageDocName(doc) && NamesApp(doc));
  }
  if (read && p.starts_with("/version/")) {
    auto parts = HeadAndLast(p.substr(9));
    return verdict(parts && PageDocName(parts->first) && NamesApp(parts->first));
  }
  if (post && p.starts_with("/restore/")) {
    auto parts = HeadAndLast(p.substr(9));
    if (!parts) return Verdict::kRefuse;
    if (parts->first.find_first_of("/.") == std::string_view::npos) return verdict(TokenRoute(parts->first, r));
    return verdict(PageDocName(parts->first) && NamesApp(parts->first));
  }
  if ((read || post) && p.starts_with("/api/")) {
    const std::string_view doc = p.substr(5);
    if (doc.ends_with(".html") || doc.ends_with(".fernwick")) return verdict(NamesApp(doc));
  }
  if ((read || post) && Exactly(p, "/api", true)) return verdict(NamesApp("index.html"));
  if (post) {
    for (std::string_view route : {"/upload", "/install-app", "/open-app", "/reveal", "/versions-folder", "/export",
                                   "/code-editor", "/duplicate"}) {
      if (Exactly(p, route, true)) return verdict(PageAddressNamesApp(r));
    }
    for (std::string_view prefix : {"/upload/", "/install-app/", "/open-app/", "/open/", "/reveal/",
                                    "/versions-folder/", "/export/", "/code-editor/", "/duplicate/"}) {
      if (auto token = SingleSegmentTail(p, prefix)) return verdict(TokenRoute(*token, r));
    }
  }
  if (read && p.starts_with("/sync/theirs/")) {
    const std::string escaped = r.url.EscapedPath();
    constexpr std::string_view kTheirs = "/_/sync/theirs/";
    if (!escaped.starts_with(kTheirs)) return Verdict::kRefuse;
    auto decoded = served::DecodeOnce(std::string_view(escaped).substr(kTheirs.size()));
    return verdict(decoded && NamesApp(CleanLensRel(*decoded)));
  }
  if (read && p.starts_with("/uploads/")) {
    return verdict(o_.SiblingAssets || r.url.EscapedPath().starts_with(uploads_));
  }
  if (read && p == "/meta") return verdict(PageHeadersAgree("", r));
  if (read) {
    if (auto token = SingleSegmentTail(p, "/meta/")) return verdict(TokenRoute(*token, r));
  }
  if (read && p == "/blockeditor-state") return verdict(PageAddressNamesApp(r));
  if (read) {
    if (auto token = SingleSegmentTail(p, "/blockeditor-state/")) return verdict(TokenRoute(*token, r));
  }
  if (read && (p == "/sync/worker.js" || p == "/sync/data-worker.js")) return Verdict::kPass;
  if (read && (p == "/sync" || p == "/live-sync/stream")) return verdict(AllowLiveStream(r, true, app_check));
  if (post && (p == "/sync" || p == "/live-sync/save")) return verdict(PageAddressNamesApp(r));
  if ((read || post) && Exactly(p, "/sync/data", true)) return verdict(PageAddressNamesApp(r));
  if (post && Exactly(p, "/presence", true)) return verdict(PageAddressNamesApp(r));
  if (post && p == "/save") return verdict(PageAddressNamesApp(r));
  if (post) {
    if (auto token = SingleSegmentTail(p, "/save/")) return verdict(TokenRoute(*token, r));
  }
  if (read && (p.starts_with("/wispjs/") || p.starts_with("/appscript/"))) return Verdict::kPass;
  return Verdict::kRefuse;
}

void Lens::Other(http::ResponseWriter& w, http::Request& r) const {
  const std::string& path = r.path();
  const bool read = IsRead(r.method), post = r.method == "POST";
  auto app_check = [this](const std::string& url) { return URLOfApp(url); };
  if (post && (path == "/save" || path == "/sync" || path == "/live-sync/save")) {
    if (!servedfront::AdmittedAsPage(r)) return servedfront::RefuseOrigin(w, r);
    return PageAddressNamesApp(r) ? Pass(w, r) : Refuse(w, r);
  }
  if (read && (path == "/sync" || path == "/live-sync/stream"))
    return AllowLiveStream(r, false, app_check) ? Pass(w, r) : Refuse(w, r);
  if (servedfront::HasDataQuery(r.url.raw_query)) {
    if (!read && !post) return Refuse(w, r);
    std::optional<std::string> doc = PlainDataName(path);
    return doc && NamesApp(*doc) ? Pass(w, r) : Refuse(w, r);
  }
  if (!read) return Refuse(w, r);
  for (std::string_view icon : {"/favicon.ico", "/favicon.svg", "/favicon.png"})
    if (Exactly(path, icon, true)) return Pass(w, r);
  if (path.starts_with("/__templates/")) {
    const std::string_view rest = std::string_view(path).substr(13);
    if (!rest.empty() && rest.find('/') == std::string_view::npos) return Pass(w, r);
  }
  const std::string escaped = r.url.EscapedPath();
  if (escaped.starts_with("/tailwindcss/") && escaped.ends_with(".css") && escaped.size() > 17) {
    auto name = served::DecodeOnce(std::string_view(escaped).substr(13, escaped.size() - 17));
    if (name) {
      const std::string clean = CleanLensRel(*name);
      return !clean.empty() && (NamesApp(clean + ".html") || NamesApp(clean + ".fernwick")) ? Pass(w, r)
                                                                                             : Refuse(w, r);
    }
    return Refuse(w, r);
  }
  Document(w, r);
}

void Lens::Document(http::ResponseWriter& w, http::Request& r) const {
  auto decoded = served::DecodeOnce(r.url.EscapedPath());
  if (!decoded || decoded->empty() || (*decoded)[0] != '/')
    return servedfront::SendText(w, r, 400, "Bad request");
  const bool page_load = servedfront::PageLoad(r), navigation = Navigation(r);
  if (*decoded == "/") return navigation ? ToApp(w, r) : Refuse(w, r);
  const std::string_view rest = std::string_view(*decoded).substr(1);
  if (std::optional<std::string> part = PageName(rest)) {
    const std::string doc = CleanLensRel(*part);
    if (doc == app_) return Pass(w, r);
    if (NamesApp(doc)) return page_load ? ToApp(w, r) : Pass(w, r);
    if (page_load && FileExists(doc)) return ToFolder(w, r, doc);
    return navigation ? ToApp(w, r) : Refuse(w, r);
  }
  if (ActiveMarkupPath(rest)) {
    const std::string clean = CleanLensRel(rest);
    if (page_load && FileExists(clean)) return ToFolder(w, r, clean);
    return navigation ? ToApp(w, r) : Refuse(w, r);
  }
  if (!decoded->ends_with('/') && o_.SiblingAssets) return Pass(w, r);
  Refuse(w, r);
}

}  // namespace

bool ActiveMarkupPath(std::string_view path) {
  auto ext_of = [](std::string_view p) -> std::string {
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
    return base::ToLower(p.substr(dot));
  };
  std::string ext = ext_of(path);
  if ((ext == ".gz" && path.ends_with(".gz")) || (ext == ".br" && path.ends_with(".br"))) {
    path.remove_suffix(3);
    ext = ext_of(path);
  }
  return !ext.empty() && served::IsActiveMarkupExt(ext);
}

http::Handler AppLens(std::shared_ptr<servedfront::RootServer> root, AppLensOptions o) {
  http::Handler next = root->AsHandler();
  auto lens = std::make_shared<const Lens>(std::move(next), std::move(root), std::move(o));
  return [lens](http::ResponseWriter& w, http::Request& r) { lens->Serve(w, r); };
}

http::Handler AppLens(http::Handler next, AppLensOptions o) {
  auto lens = std::make_shared<const Lens>(std::move(next), nullptr, std::move(o));
  return [lens](http::ResponseWriter& w, http::Request& r) { lens->Serve(w, r); };
}

}  // namespace fernwick::applens

#include "core/served/front/forward.h"

#include <climits>
#include <cstdlib>

#include "core/served/page_tokens/rel_paths.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/service_peer.h"
#include "core/served/storage/sidecars.h"
#include "core/served/answers/answers.h"
#include "core/served/answers/data_query.h"
#include "core/served/front/front.h"
#include "core/served/answers/gate.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/http/proxy.h"

namespace fernwick::servedfront {

namespace {

// Per-request values the proxy's steps read (kept with the request).
constexpr std::string_view kCanonicalKey = "fw.service.canonical";
constexpr std::string_view kSentCookiesKey = "fw.service.sent-cookies";

bool IsReadLike(const std::string& m) { return m == "GET" || m == "HEAD"; }

std::string Trimmed(std::string_view p) {
  if (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  return std::string(p);
}

bool EndsWithPageExt(std::string_view name, bool fold) {
  std::string n = fold ? base::ToLower(name) : std::string(name);
  return n.ends_with(".html") || n.ends_with(".fernwick");
}

// Whether the path begins with "/" and has a segment ending in ".html" or
// ".fernwick" (any case), maybe followed by more path.
bool NamesMarkup(std::string_view path) {
  if (!path.starts_with('/')) return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (EndsWithPageExt(seg, true)) return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// Records the status the service answered with (200 until one is sent).
class ProxyStatusWriter : public http::WriterWrapper {
 public:
  using http::WriterWrapper::WriterWrapper;
  void WriteHeader(int s) override {
    if (!sent_) status = s;
    sent_ = true;
    http::WriterWrapper::WriteHeader(s);
  }
  base::Status Write(std::string_view data) override {
    sent_ = true;
    return http::WriterWrapper::Write(data);
  }
  base::Status WriteFile(int fd, int64_t offset, int64_t length) override {
    sent_ = true;
    return http::WriterWrapper::WriteFile(fd, offset, length);
  }
  base::Status WriteKept(std::string_view data, std::shared_ptr<const void> owner) override {
    sent_ = true;
    return http::WriterWrapper::WriteKept(data, std::move(owner));
  }
  base::Result<bool> WriteReady(std::string_view data, std::shared_ptr<const void> owner) override {
    sent_ = true;
    return http::WriterWrapper::WriteReady(data, std::move(owner));
  }
  int status = 200;

 private:
  bool sent_ = false;
};

// The real path of path (links followed), or path itself.
std::string RealPathOr(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

// Whether an answer is a page the front may rewrite: HTML, and not
// compressed (the rewrite edits the bytes as they are).
bool FramedPage(const http::Header& answer) {
  const std::string encoding = base::ToLower(answer.Get("Content-Encoding"));
  return base::ToLower(answer.Get("Content-Type")).starts_with("text/html") &&
         (encoding.empty() || encoding == "identity");
}

std::string HostOf(const std::string& url) {
  std::string_view u = url;
  if (u.starts_with("http://")) u.remove_prefix(7);
  return std::string(u.substr(0, u.find('/')));
}

}  // namespace

void WriteServiceUnavailable(http::ResponseWriter& w, const http::Request& r, std::string_view reason) {
  w.header().Set("Retry-After", "1");
  auto body = JsonStringify(OrderedObject{{"reason", reason}, {"retryable", true}});
  SendJSON(w, r, 503, body ? *body : std::string());
}

bool WorkspaceFramed(const http::Request& r) { return r.query().Has("workspace-frame"); }

void DropRepeatedCookies(http::Header& answer, const std::vector<std::string>& sent) {
  if (sent.empty()) return;
  std::vector<std::string> values = answer.Values("Set-Cookie");
  if (values.empty()) return;
  answer.Del("Set-Cookie");
  for (const std::string& v : values) {
    bool repeated = false;
    for (const std::string& s : sent) repeated |= s == v;
    if (!repeated) answer.Add("Set-Cookie", v);
  }
}

void DropTrialHeaders(http::Header& h) {
  std::vector<std::string> names;
  for (const auto& [k, v] : h.fields())
    if (base::ToLower(k).starts_with("x-trial-")) names.push_back(k);
  for (const std::string& n : names) h.Del(n);
}

http::Handler NewServiceProxy(std::shared_ptr<servicelink::ServiceLink> link, std::string root_id,
                              std::string dashboard, FramedAnswerFn framed) {
  http::ProxyOptions o;
  o.target = "http://127.0.0.1:1";  // every request is sent to the peer's address by the rewrite
  o.forwarding_headers = false;
  o.rewrite = [link, root_id, dashboard](http::ClientRequest& out, const http::Request& in) {
    const servicelink::Peer peer = link->CurrentPeer();
    DropTrialHeaders(out.header);
    out.header.Del("Authorization");
    out.url = peer.url + "/v1/route" + in.raw_path();
    if (!in.url.raw_query.empty()) out.url += "?" + in.url.raw_query;
    out.header.Set("Host", HostOf(peer.url));
    out.header.Set("Authorization", "Bearer " + peer.secret);
    out.header.Set("X-Trial-Epoch", link->self_epoch());
    out.header.Set("X-Trial-Peer-Epoch", peer.epoch);
    out.header.Set("X-Trial-Root", root_id);
    out.header.Set("X-Trial-Public-Origin", "http://" + in.host);
    out.header.Set("X-Trial-Public-Host", in.host);
    if (std::string alias = AliasHost(in); !alias.empty()) out.header.Set("X-Trial-Alias-Host", alias);
    if (std::string canonical = in.PathValue(kCanonicalKey); !canonical.empty())
      out.header.Set("X-Trial-Canonical", canonical);
    if (!dashboard.empty() && WorkspaceFramed(in)) {
      out.header.Del("If-None-Match");
      out.header.Del("If-Modified-Since");
    }
  };
  o.modify = [dashboard](int, http::Header& answer, const http::Request& in) -> base::Status {
    const std::string sent = in.PathValue(kSentCookiesKey);
    if (!sent.empty()) DropRepeatedCookies(answer, base::Split(sent, "\n"));
    if (!dashboard.empty() && WorkspaceFramed(in)) {
      answer.Del("X-Frame-Options");
      answer.Set("Content-Security-Policy", "frame-ancestors " + dashboard);
      answer.Del("ETag");
      answer.Del("Last-Modified");
      answer.Set("Cache-Control", "no-store");
      // The page a HEAD names would be rewritten, so its length is unknown.
      if (in.method == "HEAD" && FramedPage(answer)) answer.Del("Content-Length");
    }
    return base::Ok();
  };
  if (!dashboard.empty() && framed) {
    o.max_answer_body = kFramedPageLimit;
    o.takes_body = [](int status, const http::Header& answer, const http::Request& in) {
      return status == 200 && in.method == "GET" && WorkspaceFramed(in) && !in.raw_path().empty() &&
             FramedPage(answer);
    };
    o.replace_body = [framed](std::string body, http::Header& answer,
                              const http::Request& in) -> base::Result<std::string> {
      return framed(pagetokens::ResolveResourceFromHref(in.raw_path()), "http://" + in.host + in.target, answer,
                    std::move(body), FramedPageLoad(in));
    };
  }
  o.error = [](http::ResponseWriter& w, const http::Request& in, const base::Error&) {
    WriteServiceUnavailable(w, in, servicelink::kServiceUnavailable);
  };
  auto proxy = http::LoopbackProxy(std::move(o));
  // The fixed target always parses.
  return *proxy;
}

void RootServer::InitServiceProxy() {
  // The proxy is the front's own: it never runs once the front is gone.
  service_proxy_ = NewServiceProxy(cfg_.service, id_, cfg_.dashboard,
                                   [this](const std::string& rel, const std::string& address, http::Header& headers,
                                          std::string body, bool framed) {
                                     return FramedAnswer(rel, address, headers, std::move(body), framed);
                                   });
}

std::pair<bool, std::string> RootServer::ForwardsToService(const http::Request& r, const std::string& p,
                                                           bool system) const {
  const bool read = IsReadLike(r.method);
  const bool post = r.method == "POST";
  const std::string t = Trimmed(p);
  if (read && (p == "/sync" || p == "/live-sync/stream")) return {true, ""};
  if (read && !system && AliasHost(r).empty() && WorkspaceFramed(r) && NamesMarkup(p)) return {true, ""};
  if (post && (p == "/sync" || p == "/live-sync/save") && BareAllowed(p, system)) return {true, ""};
  if (system && (read || post) && t == "/sync/data") return {true, ""};
  if (system && post && t == "/presence") return {true, ""};
  if (system && (read || post)) {
    if (p.starts_with("/api/") && EndsWithPageExt(std::string_view(p).substr(5), false))
      return {true, p.substr(5)};
    if (t == "/api") return {true, "index.html"};
  }
  if (!system && (read || post) && ReadDataQuery(r.url.raw_query).found) {
    if (std::optional<std::string> name = PlainDataName(p)) return {true, std::move(*name)};
  }
  return {false, ""};
}

base::Result<bool> RootServer::ComposedHasPageStore(const std::string& doc, const std::string& path) const {
  // (The page is only read.)
  served::HeldLock held = served::PackagePathLocks().LockLeavingTail(path);
  auto bytes = base::ReadFile(path);
  if (!bytes) return false;
  if (!base::ValidUTF8(*bytes)) return false;
  const std::string composed = TRY(served::LogicalDocument(base_dir_, doc, *bytes));
  return served::HasPageStore(composed);
}

bool RootServer::ForwardToService(http::ResponseWriter& w, http::Request& r, const std::string& doc) {
  if (!cfg_.service || cfg_.service->detached() || !service_proxy_) return false;
  servicelink::ServiceLink& link = *cfg_.service;
  if (!doc.empty()) {
    const bool post = r.method == "POST";
    if (post && !AuthorizeAPIWrite(w, r, doc)) return true;
    auto path = registry_->ResolveWrite(doc);
    if (!path) return false;
    auto store = ComposedHasPageStore(doc, *path);
    if (!store || !*store) return false;
    if (post && link.unconfirmed().Has(*path)) {
      WriteServiceUnavailable(w, r, "unconfirmed");
      return true;
    }
    r.SetPathValue(kCanonicalKey, *path);
  }
  const servicelink::Peer peer = link.CurrentPeer();
  if (peer.url.empty() || !served::ValidServicePeerAddress(peer.url)) {
    WriteServiceUnavailable(w, r, servicelink::kServiceUnavailable);
    return true;
  }
  std::vector<std::string> sent = w.header().Values("Set-Cookie");
  if (!sent.empty()) r.SetPathValue(kSentCookiesKey, base::Join(sent, "\n"));
  if (doc.empty() || r.method != "POST") {
    service_proxy_(w, r);
    return true;
  }
  // A data write the service took: the page as it now is on disk is saved
  // news for a page's helper bus, or an outside change when a program wrote.
  ProxyStatusWriter recorded(w);
  service_proxy_(recorded, r);
  if (recorded.status < 200 || recorded.status > 299) return true;
  const std::string path = r.PathValue(kCanonicalKey);
  auto bytes = base::ReadFile(path);
  if (!bytes) return true;
  if (AdmittedAsPage(r)) {
    if (history_.noteDocumentSaved) history_.noteDocumentSaved(RealPathOr(path), *bytes);
  } else if (cfg_.onExternalWrite) {
    cfg_.onExternalWrite(RealPathOr(path), *bytes);
  }
  return true;
}

}  // namespace fernwick::servedfront

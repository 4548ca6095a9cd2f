#include "core/served/control/control.h"

#include "core/served/commits/consultation.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/service_peer.h"
#include "core/served/control/api.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol {

namespace {

constexpr std::string_view kBearer = "Bearer ";

}  // namespace

base::Status FromJson(const json::Value& v, PageRecordBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "PageRecord", o);
  f("v", &out->v)("rev", &out->rev)("tag", &out->tag);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, ControlBytes* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlBytesBody", o);
  f("encoding", &out->encoding)("data", &out->data);
  return f.Finish();
}

base::Result<std::pair<std::string, bool>> DecodeBytes(ControlBytes b) {
  if (b.encoding == "utf8") return std::pair<std::string, bool>(std::move(b.data), true);
  if (b.encoding == "base64") {
    auto raw = base::Base64Decode(b.data);
    if (!raw) return base::Fail("bytes are not valid base64: " + raw.error().message());
    return std::pair<std::string, bool>(std::move(*raw), false);
  }
  return base::Fail("unknown byte encoding: " + b.encoding);
}

json::Value BytesValue(std::string_view bytes) { return commits::BytesValue(bytes); }

void WriteControlJSON(http::ResponseWriter& w, int status, const json::Value& v) {
  auto text = json::Write(v, json::GoOptions());
  if (!text) {
    w.WriteHeader(500);
    return;
  }
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Content-Length", std::to_string(text->size()));
  w.WriteHeader(status);
  (void)w.Write(*text);
}

void WriteError(http::ResponseWriter& w, int status, std::string_view text) {
  json::Object o;
  o.Set("error", text);
  WriteControlJSON(w, status, json::Value(std::move(o)));
}

void WritePathError(http::ResponseWriter& w, const base::Error& e) {
  int status = served::PathErrorStatus(e);
  WriteError(w, status == 0 ? 400 : status, e.message());
}

bool ValidOpID(std::string_view id) { return id.size() >= 16 && id.size() <= 64 && base::IsLowerHex(id, id.size()); }

ControlAPI::ControlAPI(std::string secret, std::shared_ptr<servedhost::Host> host)
    : secret_(std::move(secret)), host_(std::move(host)) {}

bool ControlAPI::Authorized(const http::Request& r) const {
  if (secret_.empty()) return false;
  const std::string auth = r.header.Get("Authorization");
  if (!std::string_view(auth).starts_with(kBearer)) return false;
  const std::string_view token = std::string_view(auth).substr(kBearer.size());
  if (token.size() != secret_.size()) return false;
  return base::ConstantTimeEqual(token, secret_);
}

bool ControlAPI::EpochAuthorized(http::ResponseWriter& w, const http::Request& r) const {
  const std::string theirs = r.header.Get("X-Trial-Epoch");
  if (theirs.empty()) return true;
  const auto& link = host_ ? host_->Link() : nullptr;
  if (link && r.header.Get("X-Trial-Peer-Epoch") == link->self_epoch() && theirs == link->CurrentPeer().epoch)
    return true;
  json::Object o;
  o.Set("error", "epoch");
  if (link) o.Set("epoch", link->self_epoch());
  WriteControlJSON(w, 409, json::Value(std::move(o)));
  return false;
}

std::optional<json::Value> ControlAPI::ReadBody(http::ResponseWriter& w, http::Request& r) const {
  http::LimitReader limited(r.body(), kBodyLimit);
  auto text = http::ReadAll(limited);
  if (!text) {
    WriteError(w, 400, "invalid JSON body: " + text.error().message());
    return std::nullopt;
  }
  auto v = json::ReadPrefix(*text);
  if (!v) {
    WriteError(w, 400, "invalid JSON body: " + v.error().message());
    return std::nullopt;
  }
  return std::move(*v);
}

std::shared_ptr<commits::CommitHost> ControlAPI::Root(http::ResponseWriter& w, const std::string& id) const {
  auto c = host_ && !id.empty() ? host_->Commits(id) : nullptr;
  if (!c) WriteError(w, 400, "unknown root: " + id);
  return c;
}

std::optional<std::string> ControlAPI::Claim(http::ResponseWriter& w, const std::string& given) const {
  servedhost::EventRing& ring = host_->events();
  if (given.empty()) {
    for (;;) {
      std::string id = servedhost::ControlRandomHex(8);
      if (ring.ClaimOp(id)) return id;
    }
  }
  if (!ValidOpID(given)) {
    WriteError(w, 400, "invalid opId");
    return std::nullopt;
  }
  if (!ring.ClaimOp(given)) {
    WriteError(w, 409, "op-reused");
    return std::nullopt;
  }
  return given;
}

servicelink::ServiceLink* ControlAPI::LinkFor(bool sync_report) const {
  const auto& link = host_ ? host_->Link() : nullptr;
  if (!link) return nullptr;
  if (sync_report && link->detached()) return nullptr;
  return link.get();
}

void ControlAPI::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  if (!Authorized(r)) return WriteError(w, 401, "unauthorized");
  if (!EpochAuthorized(w, r)) return;
  const std::string& p = r.path();
  const std::string& m = r.method;
  const bool get = m == "GET";
  const bool read = get || m == "HEAD";
  const bool post = m == "POST";
  if (get && p == "/health") {
    json::Object o;
    o.Set("ok", true);
    o.Set("roots", host_ ? host_->RootIDs().size() : size_t{0});
    return WriteControlJSON(w, 200, json::Value(std::move(o)));
  }
  // The service-link routes.
  const bool peer = post && p == "/v1/peer";
  const bool reconciled = post && p == "/v1/reconciled";
  const bool unconfirmed = get && p == "/v1/unconfirmed";
  const bool report = post && p == "/v1/sync/report";
  if (peer || reconciled || unconfirmed || report) {
    servicelink::ServiceLink* link = LinkFor(report);
    if (!link) return WriteError(w, 404, "no service is attached");
    if (peer) return ServePeer(w, r, *link);
    if (reconciled) return ServeReconciled(w, r, *link);
    if (unconfirmed) return ServeUnconfirmed(w, *link);
    return ServeSyncReport(w, r, *link);
  }
  if (post && p == "/v1/commit") return ServeCommit(w, r);
  if (post && p == "/v1/restructure") return ServeRestructure(w, r);
  if (post && p == "/v1/checkpoint") return ServeCheckpoint(w, r);
  if (post && p == "/v1/artifact") return ServeArtifact(w, r);
  if (post && p == "/v1/blockeditor-state") return ServePageState(w, r);
  if (post && p == "/v1/snapshot/take") return ServeSnapshotTake(w, r);
  if (read && p == "/v1/read") return ServeRead(w, r);
  if (post && p == "/v1/durable") return ServeDurable(w, r);
  if (post && p == "/v1/sync/file") return ServeSyncFile(w, r);
  if (read && std::string_view(p).starts_with("/v1/op/")) return ServeOp(w, std::string_view(p).substr(7));
  if (read && p == "/v1/events" && host_) return host_->events().ServeEvents(w, r);
  WriteError(w, 404, "not found");
}

// ---- service-link routes ----

namespace {

struct PeerBody {
  std::string url, secret, epoch;
};
base::Status FromJson(const json::Value& v, PeerBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "servicePeer", o);
  f("url", &out->url)("secret", &out->secret)("epoch", &out->epoch);
  return f.Finish();
}

struct ReconciledBody {
  std::string root, name;
};
base::Status FromJson(const json::Value& v, ReconciledBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "reconciledBody", o);
  f("root", &out->root)("name", &out->name);
  return f.Finish();
}

json::Value OkTrue() {
  json::Object o;
  o.Set("ok", true);
  return json::Value(std::move(o));
}

}  // namespace

void ControlAPI::ServePeer(http::ResponseWriter& w, http::Request& r, servicelink::ServiceLink& link) {
  PeerBody b;
  if (!Decode(w, r, &b)) return;
  if (!served::ValidServicePeer(b.url, b.secret, b.epoch))
    return WriteError(w, 400, "the service needs a http://127.0.0.1: url, a 64-hex secret and a 16-hex epoch");
  link.SetPeer({b.url, b.secret, b.epoch});
  WriteControlJSON(w, 200, OkTrue());
}

void ControlAPI::ServeReconciled(http::ResponseWriter& w, http::Request& r, servicelink::ServiceLink& link) {
  ReconciledBody b;
  if (!Decode(w, r, &b)) return;
  auto c = Root(w, b.root);
  if (!c) return;
  auto path = c->registry()->ResolveControlWrite(b.name);
  if (!path) return WritePathError(w, path.error());
  link.unconfirmed().Lift(*path);
  WriteControlJSON(w, 200, OkTrue());
}

void ControlAPI::ServeUnconfirmed(http::ResponseWriter& w, servicelink::ServiceLink& link) {
  json::Value docs = json::Value::MakeArray();
  for (const auto& e : link.unconfirmed().List()) {
    json::Object o;
    o.Set("root", e.Root);
    o.Set("name", e.Name);
    docs.array().push_back(json::Value(std::move(o)));
  }
  json::Object o;
  o.Set("documents", std::move(docs));
  WriteControlJSON(w, 200, json::Value(std::move(o)));
}

void ControlAPI::ServeSyncReport(http::ResponseWriter& w, http::Request& r, servicelink::ServiceLink& link) {
  servicelink::SyncReport report;
  if (!Decode(w, r, &report)) return;
  if (report.seq < 0) return WriteError(w, 400, "seq must not be negative");
  auto sink = link.Sink();
  if (!sink || !*sink) return WriteError(w, 503, "not-ready");
  if (!(*sink)(report)) return WriteError(w, 503, "not-ready");
  json::Object o;
  o.Set("ok", true);
  o.Set("seq", report.seq);
  WriteControlJSON(w, 200, json::Value(std::move(o)));
}

http::Handler NewControlHandler(std::string secret, std::shared_ptr<servedhost::Host> host) {
  auto api = std::make_shared<ControlAPI>(std::move(secret), std::move(host));
  return [api](http::ResponseWriter& w, http::Request& r) { api->ServeHTTP(w, r); };
}

}  // namespace fernwick::servedcontrol

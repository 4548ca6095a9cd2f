#include "core/agents/lane/handler.h"

#include <optional>
#include <utility>

#include "core/agents/lane/link_routes.h"
#include "core/agents/lane/read_cache.h"
#include "core/agents/lane/refusals.h"
#include "core/agents/lane/route.h"
#include "core/agents/lane/write_body.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/json/reader.h"

namespace fernwick::agentlane {
namespace {

constexpr int64_t kBodyLimit = 64 << 20;
constexpr int64_t kListLimit = 2000;
constexpr int64_t kVersionPage = 50;
constexpr int kCreatedAtPages = 20;

enum class WriteKind { kSave, kRestore, kData };

class Lane {
 public:
  Lane(std::shared_ptr<Host> host, int port, Options o)
      : host_(std::move(host)), addr_("127.0.0.1:" + std::to_string(port)), opts_(std::move(o)),
        replay_(opts_.clock) {}

  void Serve(http::ResponseWriter& w, http::Request& r) {
    w.header().Set("Cache-Control", "no-store");
    Send(w, Answer_(r));
  }

 private:
  Answer Answer_(http::Request& r) {
    if (!Admitted(r)) return Forbidden();
    // An empty token matches nothing: a lane built without one admits nobody.
    if (!TokenMatches(r)) return Unauthorized(opts_.token_file);
    std::optional<Route> route = MatchRoute(r.path());
    if (!route) return NoRoute();
    const std::string& m = r.method;
    switch (route->kind) {
      case RouteKind::kWhoami: return m == "GET" ? Whoami() : MethodNotAllowed();
      case RouteKind::kDocuments: return m == "GET" ? List(r) : MethodNotAllowed();
      case RouteKind::kDocument:
        if (m == "GET") return Read(r, *route);
        return m == "PUT" ? Write(r, *route, WriteKind::kSave) : MethodNotAllowed();
      case RouteKind::kData:
        if (m == "GET") return Data(r, *route);
        return m == "POST" ? Write(r, *route, WriteKind::kData) : MethodNotAllowed();
      case RouteKind::kVersions: return m == "GET" ? Versions(r, *route) : MethodNotAllowed();
      case RouteKind::kVersion: return m == "GET" ? OneVersion(r, *route) : MethodNotAllowed();
      case RouteKind::kRestore: return m == "POST" ? Write(r, *route, WriteKind::kRestore) : MethodNotAllowed();
      case RouteKind::kBindings:
      case RouteKind::kBinding:
      case RouteKind::kTurn: return ServeLinkRoute(*host_, r, *route);
    }
    return NoRoute();
  }

  static void Send(http::ResponseWriter& w, const Answer& a) {
    const std::string_view body = a.shared_body ? std::string_view(*a.shared_body) : std::string_view(a.body);
    for (const auto& [k, v] : a.header) w.header().Set(k, v);
    // Every answer is whole before it is sent: its length goes ahead of it,
    // not chunk by chunk.
    w.header().Set("Content-Length", std::to_string(body.size()));
    w.WriteHeader(a.status);
    (void)w.Write(body);  // a client that went away is no failure of ours
  }

  bool Admitted(const http::Request& r) const {
    if (r.host != addr_) return false;
    for (std::string_view h : {"Origin", "Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest", "Cookie"}) {
      if (!r.header.Values(h).empty()) return false;
    }
    return true;
  }

  bool TokenMatches(const http::Request& r) const {
    std::vector<std::string> values = r.header.Values("Authorization");
    if (values.empty() || !base::HasPrefix(values[0], "Bearer ")) return false;
    std::string_view presented = std::string_view(values[0]).substr(7);
    const std::string& token = opts_.token;
    if (token.empty() || presented.size() != token.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(presented[i] ^ token[i]);
    return diff == 0;
  }

  Answer Whoami() {
    json::Object o;
    o.Set("host", json::Value("fernwick"));
    o.Set("version", json::Value(host_->Version()));
    json::Array caps;
    for (const char* c : {"read", "save", "data", "versions", "restore"}) caps.emplace_back(c);
    o.Set("capabilities", json::Value(std::move(caps)));
    return JSONAnswer(200, o);
  }

  Answer List(const http::Request& r) {
    auto listing = host_->List(r.context(), kListLimit);
    if (!listing) return Refusal(500, "internal", kReadWording);
    json::Array rows;
    rows.reserve(listing->documents.size());
    for (const Document& d : listing->documents) {
      json::Object row;
      row.Set("id", json::Value(IDFromPath(d.path)));
      row.Set("path", json::Value(d.path));
      row.Set("url", json::Value(d.url));
      row.Set("folder", json::Value(d.folder));
      row.Set("kind", json::Value(d.kind));
      row.Set("open", json::Value(d.open));
      rows.emplace_back(std::move(row));
    }
    json::Object o;
    o.Set("documents", json::Value(std::move(rows)));
    o.Set("truncated", json::Value(listing->truncated));
    return JSONAnswer(200, o);
  }

  // The document the route names, opened; or the refusal.
  std::expected<Opened, Answer> OpenRoute(const http::Request& r, const Route& route, bool write) {
    std::optional<std::string> path = PathFromID(route.first);
    if (!path) return std::unexpected(Refusal(400, "bad-request", kBadID));
    auto opened = host_->Open(r.context(), *path);
    if (!opened) return std::unexpected(write ? WriteRefusal(opened.error()) : ReadRefusal(opened.error()));
    return std::move(*opened);
  }

  static Answer WithETag(Answer a, const std::string& etag) {
    a.header.emplace_back("ETag", HeaderTag(etag));
    return a;
  }

  Answer Read(const http::Request& r, const Route& route) {
    auto opened = OpenRoute(r, route, false);
    if (!opened) return opened.error();
    Access& access = *opened->access;
    // The answer names the document's place too: a document served at
    // another address since is answered afresh.
    const std::string key = route.first + '\n' + opened->document.path + '\n' + opened->document.url;
    const std::string stamp = access.Stamp(r.context());

    if (auto kept = reads_.Find(key, stamp)) return CachedRead(std::move(kept));
    auto doc = access.Read(r.context());
    if (!doc) return ReadRefusal(doc.error());
    json::Object o;
    o.Set("id", json::Value(route.first));
    o.Set("path", json::Value(opened->document.path));
    o.Set("url", json::Value(opened->document.url));
    o.Set("etag", json::Value(doc->etag));
    o.Set("html", json::Value(std::move(doc->bytes)));
    Answer a = WithETag(JSONAnswer(200, o), doc->etag);
    // Kept only when the stamp held across the read, so the bytes kept are
    // the ones it names.
    if (a.status == 200 && !stamp.empty() && access.Stamp(r.context()) == stamp) {
      auto kept = std::make_shared<const KeptRead>(KeptRead{doc->etag, std::move(a.body)});
      reads_.Keep(key, stamp, kept);
      return CachedRead(std::move(kept));
    }
    return a;
  }

  // A kept read's answer, its body shared with the cache.
  static Answer CachedRead(std::shared_ptr<const KeptRead> kept) {
    Answer a = WithETag(Answer{200, {{"Content-Type", "application/json; charset=utf-8"}}, "", nullptr}, kept->etag);
    a.shared_body = std::shared_ptr<const std::string>(kept, &kept->body);
    return a;
  }

  Answer Data(const http::Request& r, const Route& route) {
    auto opened = OpenRoute(r, route, false);
    if (!opened) return opened.error();
    auto data = opened->access->ReadData(r.context());
    if (!data) return DataRefusal(data.error(), false);
    auto value = json::Read(data->bytes);
    if (!value) return Refusal(500, "internal", kReadWording);
    json::Object o;
    o.Set("data", std::move(*value));
    o.Set("etag", json::Value(data->etag));
    return WithETag(JSONAnswer(200, o), data->etag);
  }

  Answer Versions(const http::Request& r, const Route& route) {
    auto opened = OpenRoute(r, route, false);
    if (!opened) return opened.error();
    auto page = opened->access->Versions(r.context(), r.QueryValue("before"), kVersionPage);
    if (!page) return ReadRefusal(page.error());
    json::Array rows;
    for (const Version& v : page->versions) {
      json::Object row;
      row.Set("id", json::Value(v.id));
      row.Set("createdAt", json::Value(v.created_at));
      row.Set("size", json::Value(static_cast<long long>(v.size)));
      row.Set("kind", json::Value(v.kind));
      row.Set("pinned", json::Value(v.pinned));
      row.Set("restorable", json::Value(v.restorable));
      rows.emplace_back(std::move(row));
    }
    json::Object o;
    o.Set("versions", json::Value(std::move(rows)));
    o.Set("nextBefore", page->next.empty() ? json::Value(nullptr) : json::Value(page->next));
    return JSONAnswer(200, o);
  }

  // The creation time of version id, found within the first pages of the history.
  static std::string CreatedAt(const base::Context& ctx, Access& access, const std::string& id) {
    std::string cursor;
    for (int i = 0; i < kCreatedAtPages; ++i) {
      auto page = access.Versions(ctx, cursor, kVersionPage);
      if (!page) return {};
      for (const Version& v : page->versions) {
        if (v.id == id) return v.created_at;
      }
      if (page->next.empty() || page->next == cursor) return {};
      cursor = page->next;
    }
    return {};
  }

  Answer OneVersion(const http::Request& r, const Route& route) {
    auto opened = OpenRoute(r, route, false);
    if (!opened) return opened.error();
    auto bytes = opened->access->Version(r.context(), route.second);
    if (!bytes) return ReadRefusal(bytes.error());
    json::Object o;
    o.Set("id", json::Value(route.second));
    o.Set("createdAt", json::Value(CreatedAt(r.context(), *opened->access, route.second)));
    o.Set("html", json::Value(std::move(*bytes)));
    return JSONAnswer(200, o);
  }

  // The one strong If-Match value, or the refusal.
  static std::expected<std::string, Answer> StrongIfMatch(const http::Request& r) {
    std::vector<std::string> values = r.header.Values("If-Match");
    if (values.empty()) return std::unexpected(PreconditionRequired());
    if (values.size() > 1) return std::unexpected(InvalidMatch());
    std::string v = base::TrimSpace(values[0]);
    if (v.empty() || v == "*" || base::HasPrefix(v, "W/") || v.find(',') != std::string::npos) {
      return std::unexpected(InvalidMatch());
    }
    return v;
  }

  Answer Write(http::Request& r, const Route& route, WriteKind kind) {
    std::string_view bad_body = kind == WriteKind::kData ? kBadDataBody : kBadHTMLBody;
    std::optional<std::string> path = PathFromID(route.first);
    if (!path) return Refusal(400, "bad-request", kBadID);
    auto if_match = StrongIfMatch(r);
    if (!if_match) return if_match.error();
    r.LimitBody(kBodyLimit);
    auto text = http::ReadAll(r.body());
    if (!text) {
      if (text.error().Is(base::kTooLarge)) return DocumentTooLarge();
      return Refusal(400, "bad-request", bad_body);
    }
    WriteBody body;
    if (!(text->empty() && kind == WriteKind::kRestore)) {
      auto decoded = DecodeWriteBody(*text);
      if (!decoded) return Refusal(400, "bad-request", bad_body);
      body = std::move(*decoded);
    }
    if (kind == WriteKind::kSave && !body.html) return Refusal(400, "bad-request", bad_body);
    if (kind == WriteKind::kData && body.data.has_value() == body.patch.has_value()) {
      return Refusal(400, "bad-request", bad_body);
    }
    std::vector<std::string> save_ids = r.header.Values("Save-ID");
    std::string header_id = save_ids.empty() ? std::string() : save_ids[0];
    std::string op = !body.operation_id.empty() ? body.operation_id : header_id;
    if (op.empty() || op.size() > 128 || (!header_id.empty() && header_id != op)) {
      return Refusal(400, "bad-request", bad_body);
    }
    const std::string& upath = r.path();
    const bool patch = body.patch.has_value();
    // Made beside the write (see Replay::DoMaking), from the body as sent,
    // which the write does not change: the write is given its own copy.
    auto fingerprint = [&]() -> std::string {
      switch (kind) {
        case WriteKind::kSave: return Fingerprint({r.method, upath, *if_match, *body.html});
        case WriteKind::kRestore: return Fingerprint({r.method, upath, *if_match});
        case WriteKind::kData:
          return Fingerprint({r.method, upath, *if_match, patch ? "patch" : "data", patch ? *body.patch : *body.data});
      }
      return {};
    };
    std::string key = route.first;
    key.push_back('\0');
    key += op;
    const base::Context& ctx = r.context();
    auto action = [&]() -> Answer {
      auto opened = host_->Open(ctx, *path);
      if (!opened) return WriteRefusal(opened.error());
      Outcome<WriteResult> result;
      switch (kind) {
        case WriteKind::kSave:
          result = opened->access->Save(ctx, std::string(*body.html), *if_match, op);
          if (!result) return WriteRefusal(result.error());
          break;
        case WriteKind::kRestore:
          result = opened->access->Restore(ctx, route.second, *if_match, op);
          if (!result) return WriteRefusal(result.error());
          break;
        case WriteKind::kData: {
          DataWrite dw;
          if (patch) dw.patch = *body.patch; else dw.data = *body.data;
          dw.if_match = *if_match;
          result = opened->access->WriteData(ctx, dw);
          if (!result) return DataRefusal(result.error(), true);
          break;
        }
      }
      json::Object o;
      o.Set("etag", json::Value(result->etag));
      o.Set("changed", json::Value(result->changed));
      o.Set("operationId", json::Value(op));
      o.Set("undoVersionId", result->undo_version.empty() ? json::Value(nullptr) : json::Value(result->undo_version));
      if (kind == WriteKind::kData && patch) o.Set("stale", json::Value(result->stale));
      return WithETag(JSONAnswer(200, o), result->etag);
    };
    auto answer = replay_.DoMaking(key, fingerprint, action);
    if (!answer) return OperationReused();
    return std::move(*answer);
  }

  std::shared_ptr<Host> host_;
  std::string addr_;
  Options opts_;
  Replay replay_;
  ReadCache reads_;
};

}  // namespace

http::Handler Handler(std::shared_ptr<Host> host, int port, Options options) {
  auto lane = std::make_shared<Lane>(std::move(host), port, std::move(options));
  return [lane](http::ResponseWriter& w, http::Request& r) { lane->Serve(w, r); };
}

}  // namespace fernwick::agentlane

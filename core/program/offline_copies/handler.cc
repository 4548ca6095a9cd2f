#include "core/program/offline_copies/handler.h"

#include <cerrno>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/program/offline_copies/scripts.h"

#include "core/trust/egress/egress.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/http/serve_content.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"

namespace fernwick::mirror {

const std::string_view kStubWorker =
    "self.addEventListener(\"install\",()=>self.skipWaiting());\n"
    "self.addEventListener(\"activate\",(e)=>e.waitUntil(self.registration.unregister()));\n";
const std::string_view kStubBoot = "document.currentScript&&document.currentScript.remove();\n";

namespace {

constexpr int64_t kListBody = 262144;
constexpr size_t kMaxNominations = 500;
constexpr int64_t kUncappedBody = 1073741824;
constexpr int64_t kStylesheetReadLimit = 5242880;

void ScriptHeaders(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "text/javascript; charset=utf-8");
  w.header().Set("Cache-Control", "no-cache");
  w.header().Set("X-Content-Type-Options", "nosniff");
}

bool NotAllowed(http::ResponseWriter& w, const http::Request& r, bool get) {
  bool ok = get ? (r.method == "GET" || r.method == "HEAD") : r.method == "POST";
  if (ok) return false;
  w.header().Set("Allow", get ? "GET, HEAD" : "POST");
  http::Error(w, "Method Not Allowed", 405);
  return true;
}

void WriteScript(http::ResponseWriter& w, const http::Request& r, std::string_view body) {
  w.header().Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(body);
}

std::string AcceptFor(std::string_view dest) {
  if (dest == "font") return "font/woff2,font/woff,*/*;q=0.5";
  if (dest == "image") return "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";
  if (dest == "style") return "text/css,*/*;q=0.1";
  return "*/*";
}

// The body, at most kListBody bytes; none when longer or unreadable.
std::optional<json::Value> ReadList(http::Request& r) {
  http::LimitReader limited(r.body(), kListBody);
  auto body = http::ReadAll(limited);
  if (!body) return std::nullopt;
  auto v = json::Read(*body);
  if (!v || !v->IsArray()) return std::nullopt;
  return std::move(*v);
}

std::string DestOfKind(std::string_view kind) {
  if (kind == "css" || kind == "link") return "style";
  if (kind == "img" || kind == "image") return "image";
  if (kind == "audio" || kind == "video") return std::string(kind);
  return "";
}

}  // namespace

bool Owns(std::string_view path) { return path.size() >= kRoutePrefix.size() && base::HasPrefix(path, kRoutePrefix); }

void Handler::Serve(http::ResponseWriter& w, http::Request& r, std::string_view origin_in) {
  const std::string origin = base::ToLower(origin_in);
  if (!IsOriginName(origin) || origin == kSharedOrigin) {
    http::Error(w, "Forbidden", 403);
    return;
  }
  const std::string route = base::TrimPrefix(r.path(), kRoutePrefix);
  if (route == "sw.js" || route == "boot.js") {
    if (NotAllowed(w, r, true)) return;
    ScriptHeaders(w);
    if (route == "sw.js") {
      w.header().Set("Service-Worker-Allowed", "/");
      if (IsOff()) {
        WriteScript(w, r, kStubWorker);
      } else {
        WriteScript(w, r, FillWorker(VersionedWorker(), WorkerValuesFor(origin)));
      }
    } else {
      WriteScript(w, r, IsOff() ? kStubBoot : BootScript());
    }
    return;
  }
  if (r.header.Get("Sec-Fetch-Site") != "same-origin") {
    http::Error(w, "Forbidden", 403);
    return;
  }
  w.header().Set("Cache-Control", "no-store");
  if (route == "has") {
    ServeHas(w, r, origin);
  } else if (route == "copy") {
    ServeCopy(w, r, origin);
  } else if (route == "store") {
    ServeStore(w, r, origin);
  } else if (route == "nominate") {
    ServeNominate(w, r, origin);
  } else {
    http::Error(w, "404 page not found", 404);
  }
}

WorkerValues Handler::WorkerValuesFor(const std::string& origin) {
  WorkerValues v;
  const Policy p = store->policy();
  v.max_bytes = store->limits().PerFile;
  v.images = p.Images;
  v.video = p.Video;
  v.audio = p.Audio;
  v.test_upstreams = TestUpstreams;
  if (Reach) std::tie(v.reach, v.limited) = Reach(origin);
  return v;
}

bool Handler::Local(std::string_view url) const {
  auto u = http::Parse(url);
  if (!u) return false;
  for (const std::string& t : TestUpstreams) {
    if (base::EqualFold(t, u->host)) return false;
  }
  std::string host = base::ToLower(u->Hostname());
  if (host == "localhost" || base::HasSuffix(host, ".localhost") || base::HasSuffix(host, ".local")) return true;
  auto a = egress::ParseAddress(host);
  if (!a) return false;
  return !egress::Public(*a);
}

bool Handler::NoRoom(const base::Status& st, std::string_view url) {
  if (st) {
    store_full_ = false;
    return false;
  }
  const int err = st.error().Errno();
  if (err != ENOSPC && err != EDQUOT) return false;
  if (!store_full_.exchange(true) && Log) {
    Log(fmt::format("Offline copies: no room to keep copies (the first one not kept: {}): {}", url,
                    st.error().message()));
  }
  return true;
}

void Handler::ServeStore(http::ResponseWriter& w, http::Request& r, const std::string& origin) {
  if (NotAllowed(w, r, false)) return;
  auto key = NormalizeURL(r.QueryValue("url"));
  if (!key) {
    http::Error(w, "Bad Request", 400);
    return;
  }
  auto nothing = [&w] { w.WriteHeader(204); };
  if (IsOff() || Local(*key)) return nothing();
  const std::string dest = r.QueryValue("dest");
  const Policy policy = store->policy();
  if (dest == "track" || ((dest == "img" || dest == "image") && !policy.Images) ||
      (dest == "video" && !policy.Video) || (dest == "audio" && !policy.Audio)) {
    return nothing();
  }
  Hints hints{r.header.Get("User-Agent"), AcceptFor(dest)};
  if (!r.header.Has("Wisp-Content-Type")) {
    if (fetch) {
      Fetcher* f = fetch;
      Background(false, [this, f, origin, key = *key, hints](const base::Context& ctx) {
        (void)NoRoom(f->Fetch(ctx, origin, key, hints, "host"), key);
      });
    }
    return nothing();
  }
  Entry e;
  e.Type = r.header.Get("Wisp-Content-Type");
  e.Via = "page";
  base::Status st;
  if (store->limits().PerFile > 0) {
    st = store->PutStream(origin, *key, e, r.body());
  } else {
    http::LimitReader capped(r.body(), kUncappedBody);
    st = store->PutStream(origin, *key, e, capped);
  }
  const bool no_room = NoRoom(st, *key);
  if (st) {
    if (base::Contains(base::ToLower(e.Type), "text/css") && fetch) {
      Fetcher* f = fetch;
      Store* s = store;
      Background(false, [f, s, origin, key = *key, hints](const base::Context& ctx) {
        if (auto css = s->Small(origin, key, kStylesheetReadLimit)) f->Crawl(ctx, origin, key, *css, hints, "host", true);
      });
    }
    return nothing();
  }
  if (st.error().Is(kOverPerFile) || st.error().Is(base::kTooLarge)) {
    http::Error(w, "Request Entity Too Large", 413);
  } else if (st.error().Is(kKindNotKept)) {
    nothing();
  } else if (no_room) {
    // Nothing of the body stays (the store drops its part-written file).
    http::Error(w, "Insufficient Storage", 507);
  } else {
    http::Error(w, "Bad Request", 400);
  }
}

void Handler::ServeNominate(http::ResponseWriter& w, http::Request& r, const std::string& origin) {
  if (NotAllowed(w, r, false)) return;
  auto list = ReadList(r);
  std::vector<std::pair<std::string, std::string>> items;  // url, kind
  if (list) {
    for (const json::Value& v : list->array()) {
      if (!v.IsObject() || (v.Find("url") && !v["url"].IsString()) || (v.Find("kind") && !v["kind"].IsString())) {
        list.reset();
        break;
      }
      if (items.size() < kMaxNominations) {
        items.emplace_back(std::string(v["url"].StringOr("")), std::string(v["kind"].StringOr("")));
      }
    }
  }
  if (!list) {
    http::Error(w, "Bad Request", 400);
    return;
  }
  if (!IsOff() && fetch && !items.empty()) {
    std::string ua = r.header.Get("User-Agent");
    Background(false, [this, origin, items = std::move(items), ua](const base::Context& ctx) {
      for (const auto& [url, kind] : items) {
        if (ctx.Done() || IsOff()) return;
        const std::string dest = DestOfKind(kind);
        const bool media = kind == "video" || kind == "audio";
        const Policy policy = store->policy();
        Hints hints{ua, AcceptFor(dest)};
        if (media && policy.AllowsDest(kind)) {
          if (store->Lookup(origin, url) || store->Lookup(std::string(kSharedOrigin), url)) continue;
          Fetcher* f = fetch;
          Background(true, [this, f, origin, url, hints](const base::Context& mctx) {
            if (IsOff()) return;
            (void)NoRoom(f->Fetch(mctx, origin, url, hints, "host"), url);
          });
          continue;
        }
        if (!media && !policy.AllowsDest(kind)) continue;
        if (store->Lookup(origin, url)) continue;
        (void)NoRoom(fetch->Fetch(ctx, origin, url, hints, "host"), url);
      }
    });
  }
  w.WriteHeader(204);
}

void Handler::ServeCopy(http::ResponseWriter& w, http::Request& r, const std::string& origin) {
  if (NotAllowed(w, r, true)) return;
  if (r.header.Has("Sec-Fetch-Dest") && r.header.Get("Sec-Fetch-Dest") != "empty") {
    http::Error(w, "Forbidden", 403);
    return;
  }
  const std::string url = r.QueryValue("url");
  if (IsOff() || (fetch && fetch->Allow && !fetch->Allow(origin, url))) {
    http::Error(w, "404 page not found", 404);
    return;
  }
  auto copy = store->Reader(origin, url);
  if (!copy) {
    http::Error(w, "404 page not found", 404);
    return;
  }
  w.header().Set("Content-Type", copy->entry.Type);
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Content-Security-Policy", "default-src 'none'; sandbox");
  http::FileSource source(copy->file.fd(), copy->file.size());
  http::ServeContent(w, r, "", copy->entry.StoredAt, source);
}

void Handler::ServeHas(http::ResponseWriter& w, http::Request& r, const std::string& origin) {
  if (NotAllowed(w, r, false)) return;
  auto list = ReadList(r);
  std::vector<std::string> urls;
  if (list) {
    for (const json::Value& v : list->array()) {
      if (!v.IsString()) {
        list.reset();
        break;
      }
      urls.push_back(v.string());
    }
  }
  if (!list) {
    http::Error(w, "Bad Request", 400);
    return;
  }
  int64_t held = 0;
  if (!IsOff()) {
    if (fetch && fetch->Allow) std::erase_if(urls, [&](const std::string& u) { return !fetch->Allow(origin, u); });
    held = store->Held(origin, urls);
  }
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  (void)w.Write(fmt::format("{{\"held\":{}}}\n", held));
}

}  // namespace fernwick::mirror

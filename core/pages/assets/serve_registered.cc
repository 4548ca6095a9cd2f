// Serving a registered document: its markup as the page runtime needs it,
// and the first-open snapshot of the bytes on disk.
//
// Under the document's write lock the bytes are read through the open file's
// real path (a registration later replaced by a link into a hidden, internal
// or outside location is refused), the history key is settled, the page id
// and the document entity tag are written into the <html> start tag, and on
// the first plain serve of a registration the bytes become a version (unless
// the document was reached only through a trusted folder). The token and app
// id are added only for page loads; the answer carries no ETag header: the
// entity tag travels as the documentetag attribute.
#include "core/pages/assets/assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/history/admission/page_tag.h"
#include "core/pages/site/answers.h"
#include "core/pages/guard/card.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::server::assets {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kRecalcPolicy =
    "connect-src 'self'; worker-src 'none'; child-src 'self' about: data: blob:; frame-src 'self' about: data: "
    "blob:; form-action 'self'";
constexpr std::string_view kAdminCookie = "isAdminOfCurrentResource=true; Path=/; SameSite=Lax";

// Room beyond a served page's bytes for what it gains on the way out (its
// id, tag and token attributes, a data-loss card), so that those go in
// without copying the page.
constexpr size_t kServeRoom = 16 << 10;

std::string WithRoom(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + kServeRoom);
  out.append(bytes);
  return out;
}

// Page additions apply to page loads: "Sec-Fetch-Dest" absent, empty or "document".
bool PageLoad(const http::Request& r) {
  std::string dest = r.header.Get("Sec-Fetch-Dest");
  return dest.empty() || dest == "document";
}

bool FromSource(const http::Request& r) { return r.header.Get("Wisp-Source") == "1"; }

}  // namespace

std::string Assets::OfflineBoot(const http::Request& r, std::string page) const {
  if (!site_.hooks().OfflineBoot || FromSource(r) || site_.IsHiddenRecalcRequest(r) || r.header.Get("Sec-Fetch-Dest") != "document")
    return page;
  return site_.hooks().OfflineBoot(page);
}

void Assets::HandleRead(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  const std::string path = doc->Path();
  auto bytes = site_.ReadRegisteredFile(path);
  if (!bytes) {
    if (bytes.error().message() == site::kErrRefusedLocation) {
      Logf("Refusing to read {}: resolves to a protected location", path);
      return WriteError(w, 404, "not found");
    }
    Logf("Error reading {}: {}", path, bytes.error().message());
    return WriteError(w, 500, "read error");
  }
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(*bytes);
}

void Assets::ServeRegistered(http::ResponseWriter& w, http::Request& r, const std::shared_ptr<session::File>& docp) const {
  session::File& doc = *docp;
  const std::string path = doc.Path();
  const std::string page_url = site::Site::PageURL(r);
  // A document or app policy that comes with the answer may refuse inline
  // scripts: the runtime is then fetched, not put into the page.
  const std::string policy = site_.hooks().DocumentPolicy ? site_.hooks().DocumentPolicy(path, page_url) : "";
  const bool app_window = site_.hooks().AppServed && site::Site::IsAppWindowDocument(r);
  std::string read, serve, key, hash;
  bool snapshot = false;
  {
    std::lock_guard<session::File> lock(doc);
    auto bytes = site_.ReadRegisteredFile(path);
    if (!bytes) {
      if (bytes.error().message() == site::kErrRefusedLocation) {
        Logf("Refusing to serve {}: resolves to a protected location", path);
        return http::ErrorStatus(w, 404);
      }
      if (bytes.error().message() == site::kErrNotRegularFile) {
        Logf("Refusing to serve {}: not a regular file", path);
        return http::ErrorStatus(w, 404);
      }
      Logf("Error reading {}: {}", path, bytes.error().message());
      return http::ErrorStatus(w, 500);
    }
    read = std::move(*bytes);
    needs_.sweep_leftovers(doc, path);
    const bool observed = doc.Observed();
    bool minted = false;
    key = site_.EnsureHistoryKeyLocked(doc, read, &minted);
    serve = parts_.runtime.ProjectForServe(w, r, WithRoom(read), policy.empty() && !app_window);
    hash = versions::Hash(read);
    if (site_.version_store() && !FromSource(r) && base::ValidUTF8(serve)) {
      auto rec = site_.version_store()->PageStateFor(key, path, hash);
      if (rec && *rec) serve = pageadmission::InsertPageTag(serve, (*rec)->tag);
    }
    std::string id;
    if (versions::IDFromKey(key, &id)) serve = htmlutil::SetFernwickID(std::move(serve), id);
    serve = htmlutil::InjectDocumentETag(std::move(serve), hash.substr(0, 16));
    if (!observed) {
      doc.NoteFirstObservation(hash);
      if (site_.Sessions()->Via(path) != session::ViaTrusted && site_.version_store()) {
        if (auto kept = site_.version_store()->Backup(key, path, read); !kept) {
          Logf("First-open snapshot failed for {}: {}", doc.Rel(), kept.error().message());
        } else if (minted) {
          if (auto marked = site_.version_store()->SetProvisional(key, path, true); !marked)
            Logf("Could not mark provisional history for {}: {}", doc.Rel(), marked.error().message());
        }
        snapshot = true;
      }
    }
  }
  // A page changed while the guard was not looking is judged before it is served.
  if (const std::string seen = parts_.guard_link.SeenHash(key, path); !seen.empty() && seen != hash)
    parts_.guard_link.CatchUp(docp, key);
  if (snapshot) site_.version_store()->MaybePrune(key, path);

  if (PageLoad(r)) {
    if (!FromSource(r)) {
      if (site_.hooks().AppScripts) serve = site_.hooks().AppScripts(r.context(), path, std::move(serve), page_url, false);
      serve = htmlutil::InjectToken(std::move(serve), doc.Token());
      std::string app = site_.hooks().AppID ? site_.hooks().AppID(path) : "";
      serve = app.empty() ? htmlutil::StripAppID(std::move(serve)) : htmlutil::InjectAppID(std::move(serve), app);
      if (site_.hooks().PageLoaded && r.header.Get("Sec-Fetch-Dest") == "document" && !site_.IsHiddenRecalcRequest(r))
        site_.hooks().PageLoaded(path);
    }
    // A pending data-loss event shows its card in the page.
    if (auto event = parts_.guard_link.PendingEvent(doc, key))
      serve = htmlutil::InjectBanner(std::move(serve), htmlutil::WrapBanner(guard_link::GuardBarHTML(*event)));
    serve = OfflineBoot(r, std::move(serve));
  }
  w.header().Add("Set-Cookie", kAdminCookie);
  if (!policy.empty()) w.header().Add("Content-Security-Policy", policy);
  if (app_window) {
    auto [served, extra] = site_.hooks().AppServed(path, read, serve, page_url, r.header.Get("X-Wisp-Load"));
    if (!served.empty()) w.header().Set("X-Wisp-Served", served);
    if (!extra.empty()) w.header().Add("Content-Security-Policy", extra);
  }
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Vary", "Wisp-Source");
  if (site_.IsHiddenRecalcRequest(r)) w.header().Add("Content-Security-Policy", kRecalcPolicy);
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(serve);
}

}  // namespace fernwick::server::assets

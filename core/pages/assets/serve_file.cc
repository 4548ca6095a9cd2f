// GET /{path...}: the road from a home-relative request path to a registered
// document or to a file beside one (an asset).
//
// An asset is served only from a folder the site may read (a read root),
// never from the program's internal folders or below a hidden folder, and
// the file actually opened is checked again by its real path. Page and
// script types directly inside an "assets-" folder are attachments; pages
// of strangers are rendered only sandboxed.
#include "core/pages/assets/assets.h"
#include "core/pages/assets/favicon.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "core/pages/site/asset_rules.h"
#include "lib/base/crypto.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/http/serve_content.h"
#include "lib/http/url.h"

namespace fernwick::server::assets {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kDenyInternal = "Denying request for internal path {}";

void NotFound(http::ResponseWriter& w) { http::ErrorStatus(w, 404); }

// The modification time of a file status.
std::chrono::system_clock::time_point ModTime(const struct stat& st) {
  auto d = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(d));
}

}  // namespace

Assets::Assets(const site::Site& site, Parts parts, Needs needs)
    : site_(site), parts_(parts), needs_(std::move(needs)), kept_(std::make_unique<filewatch::KeptFiles>("/")) {}

void Assets::HandleServeFile(http::ResponseWriter& w, http::Request& r) const {
  const std::string request_path = r.PathValue("path");
  if (ServeAppFavicon(w, r, request_path)) return;
  DataMode mode;
  if (needs_.data_mode(w, r, ExtractFilePath(request_path), &mode)) return;
  ServeFile(w, r, request_path, mode);
}

void Assets::ServeFile(http::ResponseWriter& w, http::Request& r, std::string_view request_path,
                       const DataMode& mode) const {
  const std::string doc_path = ExtractFilePath(request_path);
  auto abs = ValidatePath(doc_path, site_.Sessions()->HomeDir());
  if (!abs) {
    Logf("Invalid path {}: {}", base::Quote(doc_path), abs.error().message());
    return NotFound(w);
  }
  if (site_.IsInternal(*abs)) {
    Logf(kDenyInternal, *abs);
    return NotFound(w);
  }
  if (mode.kind == 0 && doc_path == request_path && ServeAssetWithoutLinks(w, r, *abs)) return;
  auto resolved = fp::EvalSymlinks(*abs);
  std::shared_ptr<session::File> doc;
  if (resolved) doc = site_.Sessions()->LookupByPath(fp::Clean(*resolved));
  // A registered document whose file was replaced by a link elsewhere is
  // still that document: its serving opens the file safely and refuses a
  // link into a hidden, internal or outside place (no read question).
  if (!doc) doc = site_.Sessions()->LookupByPath(fp::Clean(*abs));
  if (doc && mode.kind != 0) return ServeRegisteredData(w, r, *doc, mode);
  if (doc) return ServeRegistered(w, r, doc);
  if (mode.kind != 0) return ServeAsset(w, r, request_path, &mode);
  // An app document in a trusted folder is registered on the spot.
  if (resolved && parts_.trust_requests.ShouldAutoRegister(r, fp::Clean(*resolved))) {
    auto got = parts_.trust_requests.AutoRegister(w, r, fp::Clean(*resolved));
    if (got.handled) return;
    if (got.file) return ServeRegistered(w, r, got.file);
  }
  ServeAsset(w, r, request_path);
}

void Assets::ServeRegisteredData(http::ResponseWriter& w, http::Request& r, session::File& doc,
                                 const DataMode& mode) const {
  const std::string path = doc.Path();
  std::string bytes;
  {
    std::lock_guard<session::File> lock(doc);
    auto read = site_.ReadRegisteredFile(path);
    if (!read) {
      if (read.error().message() == site::kErrRefusedLocation) {
        Logf("Refusing to serve {}: resolves to a protected location", path);
        return NotFound(w);
      }
      Logf("Error reading {}: {}", path, read.error().message());
      return http::ErrorStatus(w, 500);
    }
    bytes = std::move(*read);
  }
  needs_.write_read(w, r, bytes, mode);
}

void Assets::ServeAsset(http::ResponseWriter& w, http::Request& r, std::string_view request_path,
                        const DataMode* mode) const {
  const std::string& home = site_.Sessions()->HomeDir();
  auto abs = ValidatePath(request_path, home);
  if (!abs) return NotFound(w);
  if (site_.IsInternal(*abs)) {
    Logf(kDenyInternal, *abs);
    return NotFound(w);
  }
  if (session::HasHiddenComponent(home, *abs)) return NotFound(w);

  // A grant holds only while the code it was given under is allowed: once
  // it is not, the site's grants end, as they would at a restart, and the
  // page may ask again.
  auto grant_lapsed = [&](const session::AssetRootInfo& root) {
    if (!root.granted_only || !GrantLapsed()) return false;
    for (const std::string& granted : site_.Sessions()->ReadGrants()) site_.Sessions()->RevokeReadRoot(granted);
    Logf("Read grants of this site ended: a page's code changed since it was allowed");
    (void)StrangerReadRefused(r);
    return true;
  };
  const session::AssetRootInfo root = site_.Sessions()->AssetRoot(*abs);
  if (grant_lapsed(root)) return WriteReadAccessRefusal(w);
  if (!root.found) {
    if (BrowserNavigation(r)) return WriteOutsideFolder(w);
    if (site_.IsHiddenRecalcRequest(r)) return WriteReadAccessRefusal(w);
    if (StrangerReadRefused(r)) return WriteReadAccessRefusal(w);
    // The person is asked (in batches) whether the page may read the folder;
    // the answer may take a while, so the answer's write deadline is lifted.
    (void)w.SetWriteDeadline({});
    if (!parts_.broker.Await(r.context(), *abs)) return WriteReadAccessRefusal(w);
  }

  auto resolved_raw = fp::EvalSymlinks(*abs);
  if (!resolved_raw) return NotFound(w);
  const std::string resolved = fp::Clean(*resolved_raw);
  if (site_.IsInternal(resolved)) {
    Logf(kDenyInternal, resolved);
    return NotFound(w);
  }
  if (session::HasHiddenComponent(home, resolved)) return NotFound(w);
  if (resolved != *abs && grant_lapsed(site_.Sessions()->AssetRoot(resolved))) return WriteReadAccessRefusal(w);

  auto opened = site_.Sessions()->OpenAsset(resolved);
  if (!opened || !opened->found || !opened->file) return NotFound(w);
  ServeOpenedAsset(w, r, resolved, *opened->file, mode);
}

bool Assets::ServeAssetWithoutLinks(http::ResponseWriter& w, http::Request& r, const std::string& abs) const {
  // A file kept, or a name found missing, while nothing on its way changed
  // is what the open below would find.
  const std::string_view kept_name = abs.starts_with('/') ? std::string_view(abs).substr(1) : std::string_view();
  const filewatch::KeptFiles::Look look = kept_->Lookup(kept_name);
  // Pages (app documents among them, which a trusted folder registers on
  // the spot) take the whole road; so does anything the road answers with a
  // question or a refusal (no root, a lapsed grant, a hidden folder). A
  // name is kept, or noted missing, only after the checks of the name
  // itself passed (the home folder is the site's for good): they hold for
  // it while it is.
  if (!look.file && !look.missing) {
    if (RendersAsPage(abs)) return false;
    if (session::HasHiddenComponent(site_.Sessions()->HomeDir(), abs)) return false;
  }
  const session::AssetRootInfo root = site_.Sessions()->AssetRoot(abs);
  if (!root.found || (root.granted_only && GrantLapsed())) return false;
  // With no link on the way below the root, the name is its own resolved
  // path: the document lookups and the checks of the resolved path are
  // those of the name, already made.
  if (!site_.Sessions()->LookupByPath(abs)) {
    if (look.file) {
      ServeKeptAsset(w, r, abs, *look.file);
      return true;
    }
    if (look.missing) {
      NotFound(w);
      return true;
    }
  }
  base::Result<session::OpenedFile> file = site_.Sessions()->OpenAssetWithoutLinks(abs);
  if (site_.Sessions()->LookupByPath(abs)) return false;
  if (!file) {
    // A name missing before any link on its way names nothing a link could
    // reach: the whole road would find no file either.
    if (!file.error().Is(base::kNotExist)) return false;
    kept_->NoteMissing(std::string(kept_name));
    NotFound(w);
    return true;
  }
  // A root folder moved away keeps its files open beneath it: they are
  // not the files at their names any more.
  auto real = file->RealPath();
  if (!real || fp::Clean(*real) != abs) return false;
  if (std::shared_ptr<const filewatch::KeptFile> kept = KeepAsset(abs, *file)) {
    ServeKeptAsset(w, r, abs, *kept);
    return true;
  }
  ServeOpenedAsset(w, r, abs, *file, nullptr, &abs);
  return true;
}

void Assets::ServeOpenedAsset(http::ResponseWriter& w, http::Request& r, const std::string& resolved,
                              const session::OpenedFile& file, const DataMode* mode,
                              const std::string* known_real) const {
  const std::string& home = site_.Sessions()->HomeDir();
  auto st = file.Stat();
  if (!st || !S_ISREG(st->st_mode)) return NotFound(w);

  std::string real;
  if (known_real) {
    real = *known_real;
  } else {
    auto real_raw = file.RealPath();
    if (!real_raw) {
      Logf("Could not resolve real path for asset {}: {}", resolved, real_raw.error().message());
      return NotFound(w);
    }
    real = fp::Clean(*real_raw);
  }
  if (site_.IsInternal(real) || session::HasHiddenComponent(home, real)) {
    Logf("Denying asset resolving to internal/hidden path: {}", resolved);
    return NotFound(w);
  }

  if (mode) {
    auto bytes = file.ReadAll(SIZE_MAX);
    if (!bytes) {
      Logf("Error reading asset {} for extraction: {}", resolved, bytes.error().message());
      return http::ErrorStatus(w, 500);
    }
    return needs_.write_read(w, r, *bytes, *mode);
  }

  const bool attachment = RefusedUpload(base::ToLower(fp::Ext(real))) && InAssetsFolder(real);
  const bool sandboxed = !attachment && RendersAsPage(real) && site_.hooks().Stranger && site_.hooks().Stranger(real);
  if (!attachment && !sandboxed && parts_.open_requests.ShouldOfferOpen(r, real))
    return parts_.open_requests.ServeReadOnlyWithBanner(w, r, file, real);
  // Open tabs hear when a stylesheet or script they loaded changes on disk.
  if (parts_.live.notices() && !attachment && !sandboxed) {
    const std::string ext = base::ToLower(fp::Ext(real));
    if (ext == ".css" || ext == ".js" || ext == ".mjs") parts_.live.notices()->TrackAsset(resolved, r.url.EscapedPath(), *st);
  }

  const std::string name = fp::Base(resolved);
  SetAssetHeaders(w, name, attachment);
  if (sandboxed) w.header().Set("Content-Security-Policy", "sandbox");
  auto etag = AssetETag(file.fd(), *st);
  if (!etag) {
    Logf("Error computing ETag for {}: {}", resolved, etag.error().message());
    w.header().Del("Content-Disposition");
    w.header().Del("Content-Security-Policy");
    return NotFound(w);
  }
  w.header().Set("Cache-Control", "no-cache");
  w.header().Set("ETag", *etag);

  if (Sidecar side = SidecarEncoding(name); side.is_sidecar) {
    std::string type(http::TypeByExtension(side.name));
    w.header().Set("Content-Type", type.empty() ? "application/octet-stream" : type);
    w.header().Set("Content-Encoding", side.encoding);
    w.header().Set("Accept-Ranges", "none");
    if (r.header.Has("Range")) Logf("Declining Range on encoded sidecar {}; serving full representation", side.name);
    if (EtagMatches(r.header.Get("If-None-Match"), *etag)) {
      w.WriteHeader(304);
      return;
    }
    w.header().Set("Content-Length", std::to_string(st->st_size));
    w.WriteHeader(200);
    if (r.method == "HEAD") return;
    char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(file.fd(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Logf("Error writing sidecar {}: {}", side.name, base::FailErrno("server: read", errno).error().message());
        return;
      }
      if (n == 0) return;
      if (auto s = w.Write(std::string_view(buf, static_cast<size_t>(n))); !s) {
        Logf("Error writing sidecar {}: {}", side.name, s.error().message());
        return;
      }
    }
  }
  http::FileSource source(file.fd(), st->st_size);
  http::ServeContent(w, r, name, ModTime(*st), source);
}


std::vector<std::string> Assets::SiteDocuments() const {
  std::vector<std::string> documents;
  for (const session::RegistrationInfo& reg : site_.Sessions()->Registrations()) documents.push_back(reg.path);
  return documents;
}

bool Assets::GrantLapsed() const {
  const Hooks& hooks = site_.hooks();
  if (!hooks.GrantLapsed) return false;
  // The answer is kept while the site's documents are the same paths and
  // nothing the hook read changed since: both numbers are taken before the
  // answer is made, so a change while it is made moves one of them on.
  const uint64_t documents = site_.Sessions()->PathsGeneration();
  const std::optional<uint64_t> judged = hooks.GrantLapseGeneration ? hooks.GrantLapseGeneration() : std::nullopt;
  if (judged) {
    // Read without a lock: the numbers are read again after the answer, and
    // an answer written meanwhile moves the sequence on.
    const uint64_t seq = lapse_seq_.load(std::memory_order_acquire);
    if (seq % 2 == 0 && seq != 0 && lapse_documents_.load(std::memory_order_relaxed) == documents &&
        lapse_judged_.load(std::memory_order_relaxed) == *judged) {
      const bool lapsed = lapse_answer_.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (lapse_seq_.load(std::memory_order_relaxed) == seq) return lapsed;
    }
  }
  const bool lapsed = hooks.GrantLapsed(SiteDocuments());
  if (judged) {
    std::lock_guard lock(lapse_mu_);
    const uint64_t seq = lapse_seq_.load(std::memory_order_relaxed);
    lapse_seq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    lapse_documents_.store(documents, std::memory_order_relaxed);
    lapse_judged_.store(*judged, std::memory_order_relaxed);
    lapse_answer_.store(lapsed, std::memory_order_relaxed);
    lapse_seq_.store(seq + 2, std::memory_order_release);
  }
  return lapsed;
}

bool Assets::StrangerReadRefused(const http::Request& r) const {
  if (!site_.hooks().StrangerRead) return false;
  // The page a request names is the requester's own word: it is judged only
  // when the site serves it, and never instead of the site's documents.
  std::vector<std::string> documents = SiteDocuments();
  std::string page = site_.PagePath(r);
  if (!page.empty() && !site_.Sessions()->LookupByPath(fp::Clean(page))) {
    auto resolved = fp::EvalSymlinks(page);
    if (!resolved || !site_.Sessions()->LookupByPath(fp::Clean(*resolved))) page.clear();
  }
  return site_.hooks().StrangerRead(page, documents);
}

site::RouteHandlers Assets::Routes() const {
  return {
      {"GET /_/read/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleRead(w, r); }},
      {"GET /{path...}", [this](http::ResponseWriter& w, http::Request& r) { HandleServeFile(w, r); }},
  };
}

}  // namespace fernwick::server::assets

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/htmlutil/banner.h"
#include "core/htmlutil/start_tag.h"
#include "core/pageadmission/page_tag.h"
#include "core/server/answers.h"
#include "core/server/guard_bar.h"
#include "core/server/server.h"
#include "core/versions/keys.h"
#include "core/versions/store.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::server {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kRecalcPolicy =
    "connect-src 'self'; worker-src 'none'; child-src 'self' about: data: blob:; frame-src 'self' about: data: "
    "blob:; form-action 'self'";
constexpr std::string_view kAdminCookie = "isAdminOfCurrentResource=true; Path=/; SameSite=Lax";

// Page additions apply to page loads: "Sec-Fetch-Dest" absent, empty or "document".
bool PageLoad(const http::Request& r) {
  std::string dest = r.header.Get("Sec-Fetch-Dest");
  return dest.empty() || dest == "document";
}

bool FromSource(const http::Request& r) { return r.header.Get("Wisp-Source") == "1"; }

}  // namespace

std::string Server::PageURL(const http::Request& r) {
  return "http://" + r.host + r.target;
}

base::Result<OpenedFile> Server::OpenRegisteredFile(std::string_view abs_path) const {
  // Opened without blocking: a named pipe put where the page was must not
  // hang the request (and the document's lock) waiting for a writer.
  int fd = ::open(std::string(abs_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::FailErrno(fmt::format("server: open {}", abs_path), errno);
  OpenedFile file(fd);
  const struct stat st = TRY(file.Stat());
  if (!S_ISREG(st.st_mode)) return base::Fail(std::string(kErrNotRegularFile));
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string real = fp::Clean(TRY(file.RealPath()));
  const std::string& home = sessions_->HomeDir();
  if (!session::ContainWithinHome(home, real).second || IsInternal(real) || session::HasHiddenComponent(home, real))
    return base::Fail(std::string(kErrRefusedLocation));
  return file;
}

base::Result<std::string> Server::ReadRegisteredFile(std::string_view abs_path) const {
  OpenedFile file = TRY(OpenRegisteredFile(abs_path));
  return file.ReadAll(SIZE_MAX);
}

base::Result<std::string> Server::ReadRegisteredFileUnless(std::string_view abs_path, const std::string* known,
                                                           bool* same) const {
  *same = false;
  OpenedFile file = TRY(OpenRegisteredFile(abs_path));
  if (known) {
    if (auto holds = file.Holds(*known); holds && *holds) {
      *same = true;
      return std::string();
    }
    TRY(file.Rewind());
  }
  return file.ReadAll(SIZE_MAX);
}

std::string Server::EnsureHistoryKeyLocked(session::File& doc, std::string_view bytes, bool* minted) const {
  *minted = false;
  if (!doc.HistoryKey().empty()) return doc.HistoryKey();
  const std::string path = doc.Path();
  if (versions_ && base::EqualFold(fp::Ext(path), ".fernwick")) {
    auto identity = versions_->ResolveIdentity(path, htmlutil::ReadFernwickID(bytes));
    if (identity) {
      doc.SetHistoryKey("id:" + identity->id);
      *minted = identity->minted;
      return doc.HistoryKey();
    }
    Logf("Could not resolve identity for {}: {}", doc.Rel(), identity.error().message());
  }
  doc.SetHistoryKey(versions::Key(path, bytes));
  return doc.HistoryKey();
}

std::string Server::OfflineBoot(const http::Request& r, std::string page) const {
  if (!hooks_.OfflineBoot || FromSource(r) || IsHiddenRecalcRequest(r) || r.header.Get("Sec-Fetch-Dest") != "document")
    return page;
  return hooks_.OfflineBoot(page);
}

std::shared_ptr<session::File> Server::LookupSession(http::ResponseWriter& w, http::Request& r) const {
  auto doc = sessions_->Lookup(r.PathValue("token"));
  if (!doc) {
    WriteError(w, 401, "invalid token");
    return nullptr;
  }
  if (!TokenMatchesDocumentURL(w, r, *doc)) return nullptr;
  return doc;
}

void Server::HandleRead(http::ResponseWriter& w, http::Request& r) const {
  auto doc = LookupSession(w, r);
  if (!doc) return;
  const std::string path = doc->Path();
  auto bytes = ReadRegisteredFile(path);
  if (!bytes) {
    if (bytes.error().message() == kErrRefusedLocation) {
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

void Server::ServeRegistered(http::ResponseWriter& w, http::Request& r, const std::shared_ptr<session::File>& docp) const {
  session::File& doc = *docp;
  const std::string path = doc.Path();
  const std::string page_url = PageURL(r);
  std::string read, serve, key, hash;
  bool snapshot = false;
  {
    std::lock_guard<session::File> lock(doc);
    auto bytes = ReadRegisteredFile(path);
    if (!bytes) {
      if (bytes.error().message() == kErrRefusedLocation) {
        Logf("Refusing to serve {}: resolves to a protected location", path);
        return http::ErrorStatus(w, 404);
      }
      if (bytes.error().message() == kErrNotRegularFile) {
        Logf("Refusing to serve {}: not a regular file", path);
        return http::ErrorStatus(w, 404);
      }
      Logf("Error reading {}: {}", path, bytes.error().message());
      return http::ErrorStatus(w, 500);
    }
    read = std::move(*bytes);
    SweepLeftoversOnce(doc, path);
    const bool observed = doc.Observed();
    bool minted = false;
    key = EnsureHistoryKeyLocked(doc, read, &minted);
    serve = ProjectForServe(w, r, read);
    hash = versions::Hash(read);
    if (versions_ && !FromSource(r) && base::ValidUTF8(serve)) {
      auto rec = versions_->PageStateFor(key, path, hash);
      if (rec && *rec) serve = pageadmission::InsertPageTag(serve, (*rec)->tag);
    }
    std::string id;
    if (versions::IDFromKey(key, &id)) serve = htmlutil::SetFernwickID(std::move(serve), id);
    serve = htmlutil::InjectDocumentETag(std::move(serve), hash.substr(0, 16));
    if (!observed) {
      doc.NoteFirstObservation(hash);
      if (sessions_->Via(path) != session::ViaTrusted && versions_) {
        if (auto kept = versions_->Backup(key, path, read); !kept) {
          Logf("First-open snapshot failed for {}: {}", doc.Rel(), kept.error().message());
        } else if (minted) {
          if (auto marked = versions_->SetProvisional(key, path, true); !marked)
            Logf("Could not mark provisional history for {}: {}", doc.Rel(), marked.error().message());
        }
        snapshot = true;
      }
    }
  }
  // A page changed while the guard was not looking is judged before it is served.
  if (const std::string seen = GuardSeenHash(key, path); !seen.empty() && seen != hash)
    CatchUpGuard(docp, key);
  if (snapshot) versions_->MaybePrune(key, path);

  if (PageLoad(r)) {
    if (!FromSource(r)) {
      if (hooks_.AppScripts) serve = hooks_.AppScripts(r.context(), path, serve, page_url);
      serve = htmlutil::InjectToken(std::move(serve), doc.Token());
      std::string app = hooks_.AppID ? hooks_.AppID(path) : "";
      serve = app.empty() ? htmlutil::StripAppID(std::move(serve)) : htmlutil::InjectAppID(std::move(serve), app);
    }
    // A pending data-loss event shows its card in the page.
    if (auto event = PendingGuardEvent(doc, key))
      serve = htmlutil::InjectBanner(std::move(serve), htmlutil::WrapBanner(GuardBarHTML(*event)));
    serve = OfflineBoot(r, std::move(serve));
  }
  w.header().Add("Set-Cookie", kAdminCookie);
  if (hooks_.DocumentPolicy) {
    std::string policy = hooks_.DocumentPolicy(path, page_url);
    if (!policy.empty()) w.header().Add("Content-Security-Policy", policy);
  }
  if (hooks_.AppServed && IsAppWindowDocument(r)) {
    auto [served, extra] = hooks_.AppServed(path, read, serve, page_url);
    if (!served.empty()) w.header().Set("X-Wisp-Served", served);
    if (!extra.empty()) w.header().Add("Content-Security-Policy", extra);
  }
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Vary", "Wisp-Source");
  if (IsHiddenRecalcRequest(r)) w.header().Add("Content-Security-Policy", kRecalcPolicy);
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(serve);
}

}  // namespace fernwick::server

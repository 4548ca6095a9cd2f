#include "core/pages/site/site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "core/shared/html_edits/start_tag.h"
#include "core/system/platform/app_data_dir.h"
#include "core/pages/session/paths.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/asset_rules.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::server::site {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kDocumentURLMismatch = "document URL does not match token";

// The port after the last ":" of host, 0 when there is none or it is not a number.
int ParsePort(std::string_view host) {
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view digits = host.substr(colon + 1);
  int port = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return 0;
  return port;
}

}  // namespace

Site::Site(std::string host, OriginOwner owner, std::shared_ptr<session::Manager> sessions, logging::Logger* log,
           versions::Store* versions, std::string uploads_dir)
    : port_(ParsePort(host)),
      owner_(std::move(owner)),
      sessions_(std::move(sessions)),
      log_(log),
      versions_(versions),
      uploads_dir_(std::move(uploads_dir)) {
  hosts_.push_back(std::move(host));
}

void Site::AddPrivateDir(std::string dir) {
  if (!dir.empty()) private_dirs_.push_back(std::move(dir));
}

bool Site::IsAppWindowDocument(const http::Request& r) {
  std::string dest = r.header.Get("Sec-Fetch-Dest");
  if (!dest.empty() && dest != "document") return false;
  return base::Contains(r.header.Get("User-Agent"), kAppWindowAgent);
}

bool Site::IsInternal(std::string_view path) const {
  if (versions_ && versions_->Contains(path)) return true;
  if (!internal_dir_.empty() && session::EqualOrUnder(path, internal_dir_)) return true;
  for (const auto& dir : private_dirs_)
    if (session::EqualOrUnder(path, dir)) return true;
  return !uploads_dir_.empty() && session::EqualOrUnder(path, uploads_dir_);
}

bool Site::TokenMatchesDocumentURL(http::ResponseWriter& w, const http::Request& r, const session::File& doc) const {
  const std::string rel = doc.Rel();
  auto refuse = [&] {
    WriteSaveError(w, 403, kDocumentURLMismatch, StatusCodeWord(403), "");
    return false;
  };
  for (std::string_view name : {"Document-URL", "Page-URL"}) {
    std::string value = base::TrimSpace(r.header.Get(name));
    if (value.empty()) continue;
    auto u = http::Parse(value);
    if (!u) return refuse();
    if (!u->scheme.empty() && (u->scheme != "http" || !base::EqualFold(u->host, r.host))) return refuse();
    std::string path = ExtractFilePath(fp::Clean("/" + u->path));
    if (path.starts_with("/")) path.erase(0, 1);
    if (path == ".") path.clear();
    if (path == rel) continue;
    if (path.empty()) return refuse();
    auto abs = ValidatePath(path, sessions_->HomeDir());
    if (!abs || !(session::SamePath(*abs, doc.Path()) || doc.AnsweredByEarlier(*abs))) return refuse();
  }
  return true;
}

base::Result<std::string> Site::UploadsLibraryDir() {
  auto dir = platform::UploadsLibraryDir();
  if (!dir) return base::FailWrap("server", std::move(dir).error());
  return *dir;
}

base::Result<std::string> Site::ResolvedUploadsLibraryDir() {
  std::string dir = TRY(UploadsLibraryDir());
  if (!base::IsDir(dir)) {
    // MkdirAll applies the mode exactly; the library is readable like any folder the person keeps.
    TRY(base::MkdirAll(dir, 0755));
  }
  return fp::EvalSymlinks(dir);
}

std::string Site::PageURL(const http::Request& r) {
  return "http://" + r.host + r.target;
}

base::Result<session::OpenedFile> Site::OpenRegisteredFile(std::string_view abs_path) const {
  // Opened without blocking: a named pipe put where the page was must not
  // hang the request (and the document's lock) waiting for a writer.
  int fd = ::open(std::string(abs_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::FailErrno(fmt::format("server: open {}", abs_path), errno);
  session::OpenedFile file(fd);
  const struct stat st = TRY(file.Stat());
  if (!S_ISREG(st.st_mode)) return base::Fail(std::string(kErrNotRegularFile));
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string real = fp::Clean(TRY(file.RealPath()));
  const std::string& home = sessions_->HomeDir();
  if (!session::ContainWithinHome(home, real).second || IsInternal(real) || session::HasHiddenComponent(home, real))
    return base::Fail(std::string(kErrRefusedLocation));
  return file;
}

base::Result<std::string> Site::ReadRegisteredFile(std::string_view abs_path) const {
  session::OpenedFile file = TRY(OpenRegisteredFile(abs_path));
  return file.ReadAll(SIZE_MAX);
}

base::Result<std::string> Site::ReadRegisteredFileUnless(std::string_view abs_path, const std::string* known,
                                                         bool* same, const base::FileIdentity* known_placed) const {
  *same = false;
  session::OpenedFile file = TRY(OpenRegisteredFile(abs_path));
  if (known && known_placed) {
    if (auto st = file.Stat(); st && base::FileIdentityOf(*st) == *known_placed &&
                               static_cast<uint64_t>(st->st_size) == known->size()) {
      *same = true;
      return std::string();
    }
  }
  if (known) {
    if (auto holds = file.Holds(*known); holds && *holds) {
      *same = true;
      return std::string();
    }
    TRY(file.Rewind());
  }
  return file.ReadAll(SIZE_MAX);
}

std::shared_ptr<session::File> Site::LookupSession(http::ResponseWriter& w, http::Request& r) const {
  auto doc = sessions_->Lookup(r.PathValue("token"));
  if (!doc) {
    WriteError(w, 401, "invalid token");
    return nullptr;
  }
  if (!TokenMatchesDocumentURL(w, r, *doc)) return nullptr;
  return doc;
}

std::string Site::PagePath(const http::Request& r) const {
  std::string ref_host = RefererHost(r);
  if (ref_host.empty() || ref_host != base::ToLower(r.header.Get("Host").empty() ? r.host : r.header.Get("Host")))
    return "";
  auto u = http::Parse(r.header.Get("Referer"));
  if (!u) return "";
  std::string path = u->path;
  if (path.starts_with("/")) path.erase(0, 1);
  path = ExtractFilePath(path);
  if (path.empty()) return "";
  auto abs = ValidatePath(path, sessions_->HomeDir());
  return abs ? *abs : "";
}

bool Site::IsHiddenRecalcRequest(const http::Request& r) const {
  if (!recalc_runner_) return false;
  std::string secret = recalc_runner_->HeaderSecret();
  if (!secret.empty()) return base::ConstantTimeEqual(r.header.Get("Wisp-Recalc-Secret"), secret);
  return r.header.Get("Wisp-Recalc-Source") == "hidden";
}

std::shared_ptr<session::File> Site::ActionDocument(http::ResponseWriter& w, http::Request& r) const {
  if (IsHiddenRecalcRequest(r)) {
    WriteReadAccessRefusal(w);
    return nullptr;
  }
  auto doc = LookupSession(w, r);
  if (!doc) return nullptr;
  if (TrustedWriteRevoked(*doc)) {
    WriteError(w, 401, "invalid token");
    return nullptr;
  }
  return doc;
}

bool Site::TrustedWriteRevoked(const session::File& doc) const {
  const std::string path = doc.Path();
  session::Provenance via = sessions_->Via(path);
  if (!session::Has(via, session::ViaTrusted) || session::Has(via, session::ViaOpened)) return false;
  if (!sessions_->FileOnly()) return !sessions_->TrustedCovers(path);
  if (!hooks_.TrustedLive) return true;
  return !hooks_.TrustedLive(path);
}

std::string Site::EnsureHistoryKeyLocked(session::File& doc, std::string_view bytes, bool* minted) const {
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

}  // namespace fernwick::server::site

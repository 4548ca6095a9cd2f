// The front's own files: the folder's files and listings (pages go to
// ServeHtml), the error answer, favicons, templates, page-runtime files and
// held conflict copies.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/served/storage/paths.h"
#include "core/served/answers/answers.h"
#include "core/served/answers/file_sender.h"
#include "core/served/answers/file_types.h"
#include "core/served/front/front.h"
#include "core/served/answers/listing.h"
#include "core/carried/page_runtime/runtime_url.h"
#include "lib/base/confined_dir.h"
#include "lib/base/filepath.h"
#include "lib/http/header.h"
#include "core/served/front/stat_facts.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kConflicts = ".corvanta/conflicts";

// An open file closed on every way out.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether the last segment of path has an extension.
bool HasExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

}  // namespace

void ServeError(http::ResponseWriter& w, const http::Request& r, const base::Error& err) {
  int status = served::PathErrorStatus(err);
  if (status == 0) status = served::IsMissingPathError(err) ? 404 : 500;
  std::string_view text = kInternalError;
  if (status == 400) text = "Bad request";
  if (status == 403) text = served::kAccessDenied;
  if (status == 404) text = served::kFileNotFound;
  SendText(w, r, status, text);
}

std::optional<std::string> TemplateFilename(std::string_view escaped) {
  if (escaped.ends_with('/')) escaped.remove_suffix(1);
  constexpr std::string_view kPrefix = "/__templates/";
  if (!escaped.starts_with(kPrefix)) return std::nullopt;
  std::string_view name = escaped.substr(kPrefix.size());
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

bool RootServer::StrangerPage(const std::string& path) const {
  if (!cfg_.stranger || !RendersAsPage(path)) return false;
  auto real = base::filepath::EvalSymlinks(path);
  return cfg_.stranger(real ? *real : path);
}

base::Status RootServer::Serve(http::ResponseWriter& w, http::Request& r, bool system) {
  if (system) {
    SendText(w, r, 404, served::kFileNotFound);
    return base::Ok();
  }
  const std::string path = TRY(served::DecodeOnce(r.url.EscapedPath()));
  const bool alias = !AliasHost(r).empty();
  if (path == "/") {
    if (alias) return base::Fail(served::PathError(403, served::kAccessDenied));
    return ServeDirListing(w, r, base_dir_);
  }
  if (path.empty() || path[0] != '/') return base::Fail(served::PathError(400, served::kInvalidPath));
  std::string rel = path.substr(1);
  const std::optional<std::string> page = PageName(rel);
  if (page) rel = *page;
  TRY(served::ValidateSegments(rel));
  if (!page) {
    filewatch::KeptFiles::Look look = files_->Lookup(rel);
    if (look.file) {
      SendKept(w, r, path, std::move(look.file));
      return base::Ok();
    }
    if (look.missing) return base::Fail(served::PathError(404, served::kFileNotFound));
  }
  // One open and one status serve files and folders alike.
  base::Result<served::OpenedDoc> opened = registry_->OpenRead(rel);
  if (!opened) {
    if (!page && served::PathErrorStatus(opened.error()) == 404) files_->NoteMissing(rel);
    return base::Fail(opened.error());
  }
  const served::OpenedDoc& f = *opened;
  const std::string& resolved = f.path;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return base::FailErrno(fmt::format("servedfront: stat {}", resolved), errno);
  if (S_ISDIR(st.st_mode)) {
    if (page) return base::Fail(served::PathError(404, served::kFileNotFound));
    if (alias) return base::Fail(served::PathError(403, served::kAccessDenied));
    return ServeDirListing(w, r, resolved);
  }
  if (!S_ISREG(st.st_mode)) return base::Fail(served::PathError(404, served::kFileNotFound));
  const bool refused_upload = (InUploadsFolder(rel) || InUploadsFolder(resolved)) && RefusedUploadPath(rel);
  if (!alias && StrangerPage(resolved)) w.header().Set("Content-Security-Policy", "sandbox");
  if (page && !refused_upload) {
    if (PageLoad(r) && cfg_.beforePage && r.header.Get("Wisp-Source") != "1") cfg_.beforePage(id_, resolved);
    TRY(ServeHtml(w, r, resolved, rel));
    if (PageLoad(r) && cfg_.onPageLoad) {
      if (resolved.size() > base_dir_.size() && resolved.starts_with(base_dir_ + "/"))
        cfg_.onPageLoad(id_, resolved.substr(base_dir_.size() + 1));
    }
    return base::Ok();
  }
  std::string type = HasExtension(path) ? MimeTypeFor(path) : std::string("application/octet-stream");
  // Kept only where the answer follows from the name alone: not a page a
  // stranger's folder might sandbox, not a refused upload.
  if (!page && !refused_upload && !RendersAsPage(rel)) {
    const SysTime mod_time = ModTime(st);
    filewatch::KeptFacts facts{WeakStatETag(st.st_size, mod_time),
                               http::FormatHTTPDate(std::chrono::time_point_cast<std::chrono::seconds>(mod_time)), type};
    if (std::shared_ptr<const filewatch::KeptFile> kept = files_->Keep(rel, resolved, f.fd, st, std::move(facts))) {
      SendKept(w, r, path, std::move(kept));
      return base::Ok();
    }
  }
  w.header().Set("X-Content-Type-Options", "nosniff");
  if (EndsWithFold(path, ".svg") || EndsWithFold(path, ".svgz") || refused_upload)
    w.header().Set("Content-Disposition", "attachment");
  SendFileFrom(w, r, FileFacts{st.st_size, ModTime(st)}, type, FileBody{f.fd, {}, nullptr});
  return base::Ok();
}

void RootServer::SendKept(http::ResponseWriter& w, http::Request& r, std::string_view path,
                          std::shared_ptr<const filewatch::KeptFile> kept) {
  w.header().Set("X-Content-Type-Options", "nosniff");
  if (EndsWithFold(path, ".svg") || EndsWithFold(path, ".svgz")) w.header().Set("Content-Disposition", "attachment");
  const filewatch::KeptFile& file = *kept;
  const FileFacts facts{file.size, file.mod_time, file.facts.tag, file.facts.date};
  if (!file.whole()) {
    // A large file goes out from its held descriptor, which lives to the
    // end of the answer.
    SendFileFrom(w, r, facts, file.facts.type, FileBody{file.fd, {}, nullptr});
    return;
  }
  SendFileFrom(w, r, facts, file.facts.type, FileBody{-1, file.bytes, std::move(kept)});
}

base::Status RootServer::ServeDirListing(http::ResponseWriter& w, http::Request& r, const std::string& folder) {
  auto entries = ReadListingEntries(folder);
  if (!entries) {
    SendText(w, r, 500, "Error reading directory");
    return base::Ok();
  }
  std::string rel;
  if (folder.size() > base_dir_.size() && folder.starts_with(base_dir_ + "/"))
    rel = folder.substr(base_dir_.size() + 1);
  SendText(w, r, 200, servedlisting::RenderDirListing(rel, *entries));
  return base::Ok();
}

base::Status RootServer::ServeFavicon(http::ResponseWriter& w, http::Request& r, std::string_view name) {
  const std::string type = MimeTypeFor(name);
  const std::string asset = "assets/" + std::string(name);
  std::string_view bytes = TRY(cfg_.assets->ReadFile(asset));
  auto info = TRY(cfg_.assets->Stat(asset));
  SendFileFrom(w, r, FileFacts{info.size, info.mod_time}, type, FileBody{-1, bytes, nullptr});
  return base::Ok();
}

base::Status RootServer::ServeTemplate(http::ResponseWriter& w, http::Request& r, std::string_view escaped) {
  auto name = TemplateFilename(escaped);
  if (!name) return base::Fail(served::PathError(404, served::kFileNotFound));
  const std::string decoded = TRY(served::DecodeOnce(*name));
  const size_t cut = decoded.find_last_of('/');
  const std::string last = cut == std::string::npos ? decoded : decoded.substr(cut + 1);
  if (decoded.ends_with(".css") && last != "." && last != ".." && decoded.find_first_of("/\\") == std::string::npos) {
    if (auto css = cfg_.assets->ReadFile("src/main/templates/" + last)) {
      w.header().Set("Content-Type", "text/css; charset=utf-8");
      SendText(w, r, 200, *css);
      return base::Ok();
    }
  }
  SendText(w, r, 404, "Not found");
  return base::Ok();
}

base::Status RootServer::ServeRuntimeAsset(http::ResponseWriter& w, http::Request& r) {
  wispruntime::Options o;
  o.releases = &releases_.releases;
  o.selected = releases_.selected;
  o.page_url = "http://" + r.host + "/";
  const wispruntime::File* file = nullptr;
  std::string asset;
  if (auto parsed = wispruntime::ParseRuntimeURL(r.url.RequestURI(), o);
      parsed && parsed->kind == wispruntime::URLKind::kLocal) {
    if (auto rel = releases_.releases.find(parsed->version); rel != releases_.releases.end()) {
      if (auto it = rel->second.files.find(parsed->path); it != rel->second.files.end()) {
        file = &it->second;
        asset = fmt::format("{}{}/{}", servedassets::kRuntimePrefix, parsed->version, parsed->path);
      }
    }
  }
  if (file == nullptr) {
    w.header().Set("Cache-Control", "no-store");
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    SendText(w, r, 404, "Not found");
    return base::Ok();
  }
  const std::string tag = "\"" + file->sha256 + "\"";
  w.header().Set("ETag", tag);
  w.header().Set("Cache-Control", "public, max-age=31536000, immutable");
  w.header().Set("X-Content-Type-Options", "nosniff");
  if (r.header.Get("If-None-Match").find(tag) != std::string::npos) {
    PoweredBy(w);
    w.header().Set("Content-Type", file->type);
    w.WriteHeader(304);
    return base::Ok();
  }
  w.header().Set("Content-Type", file->type);
  std::string_view bytes = TRY(cfg_.assets->ReadFile(asset));
  w.header().Set("Content-Length", std::to_string(bytes.size()));
  PoweredBy(w);
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.Write(bytes);
  return base::Ok();
}

base::Status RootServer::ServeTheirs(http::ResponseWriter& w, http::Request& r) {
  auto not_found = [] { return base::Fail(served::PathError(404, served::kFileNotFound)); };
  auto decoded = served::DecodeOnce(r.url.EscapedPath());
  if (!decoded) return not_found();
  constexpr std::string_view kPrefix = "/_/sync/theirs/";
  if (!decoded->starts_with(kPrefix)) return not_found();
  const std::string rest = decoded->substr(kPrefix.size());
  if (!served::ValidateSegments(rest)) return not_found();
  if (!cfg_.heldCopy) return not_found();
  std::optional<std::string> named = cfg_.heldCopy(id_, rest);
  if (!named) return not_found();
  const std::string cleaned = base::filepath::Clean(*named);
  const std::string prefix = std::string(kConflicts) + "/";
  if (!cleaned.starts_with(prefix) || cleaned.size() == prefix.size()) return not_found();
  if (!served::ValidateSegments(cleaned.substr(prefix.size()))) return not_found();
  // The kernel resolves the copy beneath the served folder and refuses any
  // link on the way, so neither a link that leads out nor one swapped in
  // after the name was judged reaches another file; a pipe is opened
  // without waiting for a writer and then refused as not a regular file.
  auto folder = base::ConfinedDir::Open(base_dir_);
  if (!folder) return not_found();
  struct stat st {};
  auto fd = folder->OpenRegular(cleaned, st);
  if (!fd) return not_found();
  OpenFile f{*fd};
  const std::string csp = w.header().Get("Content-Security-Policy");
  w.header().Set("Content-Security-Policy", csp.empty() ? std::string("sandbox") : csp + "; sandbox");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Cache-Control", "no-store");
  SendFileFrom(w, r, FileFacts{st.st_size, ModTime(st)}, MimeTypeFor(cleaned), FileBody{f.fd, {}, nullptr});
  return base::Ok();
}

}  // namespace fernwick::servedfront

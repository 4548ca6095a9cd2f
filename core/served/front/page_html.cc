// Page loads: the stored document with its entity tag, the page runtime
// pointed at the carried copies, and the save token of a page that may save.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/served/commits/commit_host.h"
#include "core/served/commits/noted_keep.h"
#include "core/served/commits/placed_pages.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/answers/answers.h"
#include "core/served/answers/file_sender.h"
#include "core/served/front/front.h"
#include "core/served/answers/root_tag.h"
#include "core/shared/entity_tag/etag.h"
#include "core/carried/page_runtime/projection.h"
#include "lib/base/file_identity.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "core/served/front/stat_facts.h"

namespace fernwick::servedfront {
namespace {

// Pages up to this size are prepared in memory (every page a save may
// write, with room to spare); a larger file is sent as it is stored.
constexpr int64_t kPageInMemory = 24 << 20;

// An open file, closed by Close or on every way out; never copied.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

base::Status ReadAllAt(int fd, const std::string& path, std::string* out) {
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = ::pread(fd, out->data() + got, out->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::FailErrno(fmt::format("servedfront: read {}", path), errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out->resize(got);
  return base::Ok();
}

}  // namespace

bool DocumentRequest(const http::Request& r) {
  const std::string dest = r.header.Get("Sec-Fetch-Dest");
  return dest.empty() || dest == "document";
}

bool AppWindowRequest(const http::Request& r) {
  return DocumentRequest(r) && r.header.Get("User-Agent").find(kAppWindowAgent) != std::string::npos;
}

std::string RootServer::ProjectServed(http::ResponseWriter& w, const http::Request& r, std::string page) const {
  if (!base::ValidUTF8(page)) return page;
  wispruntime::Options o;
  o.releases = &releases_.releases;
  o.selected = releases_.selected;
  o.page_url = "http://" + r.host + r.url.RequestURI();
  // A page load: the parser goes on past the runtime's script, or finds
  // the runtime's text in the page.
  o.defer_runtime = true;
  o.assets = &cfg_.assets->runtime();
  if (!wispruntime::MayProject(page, o)) return page;
  wispruntime::Projection p = wispruntime::ProjectRuntimeHTML(page, o);
  if (p.unavailable) {
    const std::string value = base::TrimSpace(p.unavailable->reason + " " + base::Join(p.unavailable->versions, ","));
    w.header().Set("Wisp-Runtime-Unavailable", value);
  }
  if (p.mappings.empty()) return page;
  if (!p.preload.empty()) w.header().Set("Link", p.preload);
  return std::move(p.text);
}

base::Status RootServer::ServeHtml(http::ResponseWriter& w, http::Request& r, const std::string& path,
                                   const std::string& rel) {
  // (Read before the file is looked at: see the page's note below.)
  const int64_t file_clock = base::FileClockNowNs();
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f.fd < 0) return base::FailErrno(fmt::format("servedfront: open {}", path), errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return base::FailErrno(fmt::format("servedfront: stat {}", path), errno);
  if (!S_ISREG(st.st_mode)) return base::Fail(served::PathError(404, served::kFileNotFound));
  // A page with a second name may still be its own version, as a save
  // killed before its rename left it (served/commits/noted_keep.h): that name goes,
  // under the page's lock, before the page is read and noted.
  if (st.st_nlink > 1) {
    served::HeldLock held = served::PackagePathLocks().Lock(path);
    if (!commits::RemoveLeftLinks(base_dir_, served::BackupSiteName(rel), path).empty() && ::fstat(f.fd, &st) != 0)
      return base::FailErrno(fmt::format("servedfront: stat {}", path), errno);
  }
  if (st.st_size > kPageInMemory) {
    // Too large to save from the page: served as stored, without a tag.
    w.header().Set("Vary", "Wisp-Source");
    SendFileFrom(w, r, FileFacts{st.st_size, ModTime(st)}, "text/html; charset=utf-8", FileBody{f.fd, {}});
    return base::Ok();
  }
  std::string page(static_cast<size_t>(st.st_size), '\0');
  TRY(ReadAllAt(f.fd, path, &page));
  // An app window's load is told to the apps side with the bytes as read.
  const bool app_window = cfg_.appServed && AppWindowRequest(r) && r.header.Get("Wisp-Source") != "1";
  const std::string read = app_window ? page : std::string();
  const base::FileIdentity id = base::FileIdentityOf(st);
  f.Close();  // read whole: the page is prepared without its file
  // A page that holds no block-editor region is its own logical document;
  // its tag is known again while its file stays as it was.
  std::string tag;
  const bool region = served::MayHoldRegion(page);
  if (region) {
    page = TRY(served::LogicalDocument(base_dir_, rel, page));
    tag = specwire::Etag(page);
  } else if (auto known = page_cache_->DocumentTag(path, id)) {
    tag = std::move(*known);
  } else {
    tag = specwire::Etag(page);
    page_cache_->PutDocumentTag(path, id, tag);
  }
  // The page's first save takes the bytes read here, while the file keeps
  // the identity it had when they were read (served/commits/placed_pages.h).
  if (!region) {
    commits::SharedPlacedPages().NoteServed(path, id, file_clock, tag,
                                            [&] { return std::make_shared<const std::string>(page); });
  }
  if (auto host = commits_.lock()) host->store().SeedObserved(path, tag);

  const bool document = DocumentRequest(r);
  const bool source = r.header.Get("Wisp-Source") == "1";
  std::string token;
  bool scripts_projected = false;
  if (!source) {
    page = ProjectServed(w, r, std::move(page));
    if (document && cfg_.appScripts) {
      const size_t before = page.size();
      page = cfg_.appScripts(path, std::move(page), "http://" + r.host + r.url.RequestURI());
      scripts_projected = page.size() != before;
    }
    const bool stranger = document && AliasHost(r).empty() && StrangerPage(path);
    if (document && !public_host_.empty() && r.method == "GET" && !stranger) token = TokenFor(rel);
  }
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Vary", "Wisp-Source");
  PoweredBy(w);
  if (AppWindowRequest(r)) {
    w.header().Set("Cache-Control", "no-store");
    r.header.Del("If-None-Match");
    r.header.Del("If-Modified-Since");
  }
  page = WriteServedAttributes(std::move(page), tag, token, !source && document);
  const size_t before_boot = page.size();
  if (!source && document && cfg_.offlineBoot) page = cfg_.offlineBoot(std::move(page));
  const bool boot = page.size() != before_boot;
  // The answer's bytes follow from the logical document (its tag), the
  // page address the runtime was projected for, and what was written in.
  const std::string answer_key = fmt::format("{}|{}|{}|{}|{}|{}{}", tag, source, document, boot, token, r.host,
                                             source ? std::string() : r.url.RequestURI());
  // Pointing scripts at their copies depends on what the cache holds, not
  // on the document alone: such an answer's tag is not remembered.
  std::string weak;
  if (scripts_projected) {
    weak = WeakEntityETag(page);
  } else if (auto known = page_cache_->AnswerTag(answer_key)) {
    weak = std::move(*known);
  } else {
    weak = WeakEntityETag(page);
    page_cache_->PutAnswerTag(answer_key, weak);
  }
  w.header().Set("ETag", weak);
  if (app_window) {
    auto [served, policy] = cfg_.appServed(base_dir_, path, read, page, "http://" + r.host + r.url.RequestURI(),
                                          r.header.Get("X-Wisp-Load"));
    if (!served.empty()) w.header().Set("X-Wisp-Served", served);
    if (!policy.empty()) w.header().Add("Content-Security-Policy", policy);
  }
  SendEntity(w, r, 200, page);
  return base::Ok();
}

}  // namespace fernwick::servedfront

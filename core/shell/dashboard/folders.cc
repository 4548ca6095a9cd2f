#include "core/shell/dashboard/folders.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <ctime>

#include "core/shell/dashboard/answers.h"
#include "core/shell/dashboard/confined.h"
#include "core/shell/dashboard/folder_paths.h"
#include "core/shared/html_edits/start_tag.h"
#include "lib/base/dirs.h"
#include "lib/base/strings.h"
#include "lib/http/multipart.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::dashboard {
namespace {

constexpr std::string_view kFoldersPrefix = "/api/app/folders/";
constexpr size_t kInMemoryPart = 1 << 20;
constexpr int kNameTries = 99;

struct Folder {
  FolderRecord record;
  Confined root;
};

std::optional<Folder> Look(const FolderHooks& h, const std::string& id) {
  if (id.empty() || !h.find) return std::nullopt;
  auto rec = h.find(id);
  if (!rec) return std::nullopt;
  auto root = Confined::Open(rec->path);
  if (!root) return std::nullopt;
  return Folder{std::move(*rec), std::move(*root)};
}

std::string Kind(std::string_view name, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "folder";
  if (!S_ISREG(st.st_mode)) return "";
  return IsDocumentName(name) ? "document" : "file";
}

// RFC 3339 to the second in the local time zone ("Z" for UTC).
std::string Modified(const struct stat& st) {
  time_t t = st.st_mtim.tv_sec;
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  long off = tm.tm_gmtoff;
  if (off == 0) return std::string(buf) + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  return fmt::format("{}{}{:02}:{:02}", buf, sign, off / 3600, off / 60 % 60);
}

std::string OpenAddress(const FolderRecord& f, const std::string& rel) {
  if (f.served) return f.address + "/" + EscapeSegments(rel);
  return "/api/app/folders/" + http::PathEscape(f.id) + "/open?path=" + http::QueryEscape(rel);
}

json::Value Item(const FolderRecord& f, const std::string& name, const std::string& rel, const struct stat& st,
                 const std::string& kind) {
  return json::Value::MakeObject()
      .Set("name", name)
      .Set("path", rel)
      .Set("kind", kind)
      .Set("size", kind == "folder" ? int64_t{0} : static_cast<int64_t>(st.st_size))
      .Set("modified", Modified(st))
      .Set("open", kind == "document" ? OpenAddress(f, rel) : std::string());
}

// Writes an answer whose records keep their key order (the outer keys are
// given in byte order).
void WriteRecords(http::ResponseWriter& w, const json::Value& v) {
  auto text = json::Write(v);
  if (!text) return WriteError(w, 500, "failed");
  WriteJSONText(w, 200, *text);
}

void List(const FolderHooks& h, http::ResponseWriter& w, http::Request& r, const std::string& id) {
  auto f = Look(h, id);
  if (!f) return WriteMissing(w);
  auto parent = FolderRel(r.QueryValue("parent"));
  if (!parent) return WriteMissing(w);
  auto entries = f->root.List(*parent);
  if (!entries) return WriteMissing(w);
  json::Value items = json::Value::MakeArray();
  for (const Entry& e : *entries) {
    if (e.name.starts_with(".")) continue;
    std::string kind = Kind(e.name, e.info);
    if (kind.empty()) continue;
    std::string rel = *parent == "." ? e.name : *parent + "/" + e.name;
    items.Append(Item(f->record, e.name, rel, e.info, kind));
  }
  WriteRecords(w, json::Value::MakeObject()
                      .Set("capabilities", json::Value::MakeObject().Set("write", false))
                      .Set("items", std::move(items)));
}

void Open(const FolderHooks& h, http::ResponseWriter& w, http::Request& r, const std::string& id) {
  auto f = Look(h, id);
  if (!f) return WriteMissing(w);
  auto rel = FolderRel(r.QueryValue("path"));
  if (!rel || *rel == ".") return WriteMissing(w);
  auto st = f->root.Stat(*rel);
  if (!st || !S_ISREG(st->st_mode) || !IsDocumentName(*rel)) return WriteMissing(w);
  if (f->record.served) {
    w.header().Set("Location", f->record.address + "/" + EscapeSegments(*rel));
    w.WriteHeader(303);
    return;
  }
  auto address = h.trusted_address ? h.trusted_address(f->record.path + "/" + *rel) : std::nullopt;
  if (!address) return WriteMissing(w);
  auto quoted = json::Write(json::Value(*address));
  if (!quoted) return WriteError(w, 500, "failed");
  const std::string escaped = htmlutil::EscapeValue(*address);
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Referrer-Policy", "strict-origin");
  w.header().Set("Content-Security-Policy", "frame-ancestors 'none'");
  w.header().Set("X-Frame-Options", "DENY");
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(200);
  (void)w.Write("<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" "
                "content=\"strict-origin\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                escaped + "\"><script>window.location.replace(" + *quoted + ");</script></head><body></body></html>\n");
}

// One uploaded file while the form is read: small ones in memory, the rest
// in an anonymous file of the folder (or of the temporary folder).
struct Held {
  std::string filename;
  std::string bytes;
  Fd file;
  bool linkable = false;  // the anonymous file may be given a name in the folder
};

base::Result<Fd> Anonymous(int dirfd, bool* linkable) {
  int fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd >= 0) {
    *linkable = true;
    return Fd(fd);
  }
  *linkable = false;
  std::string tmp = base::Getenv("TMPDIR");
  fd = ::open(tmp.empty() ? "/tmp" : tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return base::FailErrno("dashboard: temporary file", errno);
  return Fd(fd);
}

base::Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::FailErrno("dashboard: write", errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// Reads the form's file parts; a failure is the form's.
base::Result<std::vector<Held>> ReadForm(http::Request& r, const Confined& root) {
  r.LimitBody(kMaxUploadBody);
  auto reader = http::NewMultipartReader(r, kMaxUploadBody);
  if (!reader) return std::unexpected(reader.error());
  std::vector<Held> held;
  int64_t memory = 0;
  std::string buf(64 << 10, '\0');
  for (;;) {
    auto part = (*reader)->NextPart();
    if (!part) return std::unexpected(part.error());
    if (!*part) break;
    http::Part& p = **part;
    auto disposition = http::ParseMediaType(p.header.Get("Content-Disposition"));
    std::string filename;
    if (disposition) {
      auto it = disposition->params.find("filename");
      if (it != disposition->params.end()) filename = it->second;
    }
    if (p.FormName() != "files" || filename.empty()) continue;  // other fields are not looked at
    if (held.size() == kMaxUploadFiles) return base::Fail("dashboard: too many files in one upload");
    Held x{std::move(filename), {}, {}, false};
    for (;;) {
      auto n = p.Read(buf.data(), buf.size());
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      std::string_view chunk(buf.data(), *n);
      if (!x.file.valid() && x.bytes.size() + chunk.size() <= kInMemoryPart &&
          memory + static_cast<int64_t>(chunk.size()) <= kUploadMemory) {
        x.bytes.append(chunk);
        memory += static_cast<int64_t>(chunk.size());
        continue;
      }
      if (!x.file.valid()) {
        auto fd = Anonymous(root.fd(), &x.linkable);
        if (!fd) return std::unexpected(fd.error());
        x.file = std::move(*fd);
        if (auto st = WriteAll(x.file.get(), x.bytes); !st) return std::unexpected(st.error());
        memory -= static_cast<int64_t>(x.bytes.size());
        std::string().swap(x.bytes);
      }
      if (auto st = WriteAll(x.file.get(), chunk); !st) return std::unexpected(st.error());
    }
    held.push_back(std::move(x));
  }
  return held;
}

// Copies the whole of from into to.
base::Status CopyFile(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) < 0) return base::FailErrno("dashboard: rewind", errno);
  for (;;) {
    ssize_t n = ::sendfile(to, from, nullptr, 1 << 20);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::FailErrno("dashboard: copy", errno);
    if (n == 0) return base::Ok();
  }
}

// Gives the held file a free name in the folder dir: the leaf, then the
// numbered names. The file appears whole: an anonymous file of the same
// folder tree is linked under the name; otherwise the name is made
// exclusively and filled. The name given, or the failure.
base::Result<std::string> Place(int dirfd, const std::string& leaf, Held& x) {
  if (!x.file.valid() || !x.linkable) {
    // Small files (and files read elsewhere) become anonymous files of the
    // target folder first, where the file system has them.
    bool linkable = false;
    int tmp = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (tmp >= 0) {
      Fd fd(tmp);
      auto st = x.file.valid() ? CopyFile(x.file.get(), fd.get()) : WriteAll(fd.get(), x.bytes);
      if (!st) return std::unexpected(st.error());
      linkable = true;
      x.file = std::move(fd);
      x.linkable = linkable;
    }
  }
  for (int n = 1; n <= kNameTries; ++n) {
    const std::string name = NumberedName(leaf, n);
    if (x.file.valid() && x.linkable) {
      const std::string proc = fmt::format("/proc/self/fd/{}", x.file.get());
      if (::linkat(AT_FDCWD, proc.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
      if (errno == EEXIST) continue;
      if (errno != EXDEV && errno != ENOENT && errno != EPERM) {
        return base::FailErrno("dashboard: name " + name, errno);
      }
      x.linkable = false;  // not linkable here: make the name and fill it
    }
    int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return base::FailErrno("dashboard: create " + name, errno);
    Fd out(fd);
    auto st = x.file.valid() ? CopyFile(x.file.get(), out.get()) : WriteAll(out.get(), x.bytes);
    if (::close(out.Release()) != 0 && st) st = base::FailErrno("dashboard: close " + name, errno);
    if (!st) {
      ::unlinkat(dirfd, name.c_str(), 0);
      return std::unexpected(st.error());
    }
    return name;
  }
  return base::Failf("dashboard: every name like {} is taken", leaf);
}

void Upload(const FolderHooks& h, http::ResponseWriter& w, http::Request& r, const std::string& id) {
  auto f = Look(h, id);
  if (!f) return WriteMissing(w);
  auto form = ReadForm(r, f->root);
  if (!form) return WriteError(w, 400, "bad-upload", "Could not read the uploaded files.");
  const std::string parent_text = r.QueryValue("parent");
  std::string parent = ".";
  if (!parent_text.empty()) {
    auto p = UploadParent(parent_text);
    if (!p) return WriteError(w, 400, "bad-parent", "That folder cannot take uploads.");
    parent = *p;
    if (!f->root.MakeFolders(parent)) return WriteMissing(w);
  }
  if (form->empty()) return WriteError(w, 400, "no-files", "Choose at least one file to upload.");
  std::vector<std::string> leaves;
  for (const Held& x : *form) {
    auto leaf = UploadLeaf(x.filename);
    if (!leaf) return WriteError(w, 400, "bad-name", "One of the files has a name Fernwick cannot use.");
    leaves.push_back(std::move(*leaf));
  }
  auto dir = f->root.OpenFolder(parent);
  if (!dir) return WriteMissing(w);
  json::Value uploaded = json::Value::MakeArray();
  for (size_t i = 0; i < form->size(); ++i) {
    auto name = Place(dir->get(), leaves[i], (*form)[i]);
    const std::string rel = parent == "." ? (name ? *name : "") : parent + "/" + (name ? *name : "");
    base::Result<struct stat> st = name ? f->root.Stat(rel) : std::unexpected(name.error());
    if (name && !st) ::unlinkat(dir->get(), name->c_str(), 0);
    if (!st) {
      if (h.log) h.log(fmt::format("Could not save an uploaded file in {}: {}", f->record.path, st.error().message()));
      return WriteError(w, 500, "failed");
    }
    const std::string kind = Kind(*name, *st);
    if (kind == "document" && h.note_uploaded) {
      if (auto noted = h.note_uploaded(f->record.path + "/" + rel); !noted && h.log) {
        h.log(fmt::format("Could not record uploaded file {}: {}", rel, noted.error().message()));
      }
    }
    uploaded.Append(Item(f->record, *name, rel, *st, kind.empty() ? "file" : kind));
  }
  WriteRecords(w, json::Value::MakeObject().Set("uploaded", std::move(uploaded)));
}

void History(const FolderHooks& h, http::ResponseWriter& w, http::Request& r, const std::string& id) {
  auto page = h.history ? h.history(id, r.QueryValue("before")) : std::nullopt;
  if (!page) return WriteMissing(w);
  WriteJSONText(w, 200, *page);
}

}  // namespace

http::Handler FolderRoutes(FolderHooks hooks) {
  return [h = std::move(hooks)](http::ResponseWriter& w, http::Request& r) {
    std::string_view rest = std::string_view(r.path()).substr(kFoldersPrefix.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size() ||
        rest.find('/', slash + 1) != std::string_view::npos) {
      return WriteMissing(w);
    }
    const std::string id(rest.substr(0, slash));
    const std::string_view verb = rest.substr(slash + 1);
    const bool get = r.method == "GET";
    if (verb == "upload") return r.method == "POST" ? Upload(h, w, r, id) : WriteUnsupported(w);
    if (verb == "list") return get ? List(h, w, r, id) : WriteUnsupported(w);
    if (verb == "open") return get ? Open(h, w, r, id) : WriteUnsupported(w);
    if (verb == "history") return get ? History(h, w, r, id) : WriteUnsupported(w);
    if (IsServedVersionVerb(verb)) {
      if (r.method != (verb == "restore" ? "POST" : "GET")) return WriteUnsupported(w);
      auto f = id.empty() || !h.find ? std::nullopt : h.find(id);
      if (!f || !f->served) return WriteMissing(w);
      return ServeServedVersions(h.versions, *f, verb, w, r);
    }
    return get ? WriteMissing(w) : WriteUnsupported(w);
  };
}

}  // namespace fernwick::dashboard

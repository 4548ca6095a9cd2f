#include "core/pages/export/zip_export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/data/rules/copy_strip.h"
#include "lib/archive/archive_table.h"
#include "core/pages/session/root_dir.h"
#include "core/pages/runtime/runtime_assets.h"
#include "core/system/upload_store/names.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/http/url.h"

namespace fernwick::exporting {

using libarchive::Archive;
using libarchive::ArchiveTable;

namespace fp = base::filepath;

namespace {

constexpr std::string_view kPrefix = "/_/uploads/";

bool RefByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_' || c == '~' || c == '%';
}

// The decoded segments of the text after the prefix, none when refused.
std::optional<std::vector<std::string>> UploadRefSegments(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    std::string_view seg = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    auto decoded = http::PathUnescape(seg);
    if (!decoded || decoded->empty() || decoded->starts_with(".") ||
        decoded->find_first_of("/\\") != std::string::npos)
      return std::nullopt;
    out.push_back(std::move(*decoded));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

}  // namespace

std::string EntryName(std::string_view name) {
  // A backslash is a folder separator to some extractors, and "." or ".."
  // as a whole name is a step: neither may reach an entry's name.
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '_');
  if (out.empty() || out == "." || out == "..") out = "_";
  return out;
}

namespace {

// An open zip being written to a file descriptor.
class ZipWriter {
 public:
  ZipWriter(const ArchiveTable& ar, int fd) : ar_(ar), a_(ar.write_new()) {
    ar_.write_set_format_zip(a_);
    ar_.write_zip_set_compression_deflate(a_);
    ok_ = ar_.write_open_fd(a_, fd) == ARCHIVE_OK;
  }
  ~ZipWriter() {
    if (a_) ar_.write_free(a_);
  }
  base::Status Opened() const {
    if (!ok_) return base::Fail(Error("open"));
    return {};
  }
  // Adds one entry of st's mode and time, its content from fd or bytes.
  base::Status Add(const std::string& name, const struct stat& st, int fd, std::string_view bytes) {
    archive_entry* e = ar_.entry_new();
    ar_.entry_set_pathname(e, name.c_str());
    ar_.entry_set_filetype(e, AE_IFREG);
    ar_.entry_set_perm(e, st.st_mode & 0777);
    ar_.entry_set_mtime(e, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    ar_.entry_set_size(e, fd >= 0 ? st.st_size : static_cast<la_int64_t>(bytes.size()));
    int r = ar_.write_header(a_, e);
    ar_.entry_free(e);
    if (r != ARCHIVE_OK) return base::Fail(Error("add " + name));
    if (fd < 0) {
      if (ar_.write_data(a_, bytes.data(), bytes.size()) < 0) return base::Fail(Error("write " + name));
      return {};
    }
    char buf[64 << 10];
    int64_t left = st.st_size;
    while (left > 0) {
      ssize_t n = ::read(fd, buf, static_cast<size_t>(std::min<int64_t>(left, sizeof buf)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::FailErrno("export: read " + name, errno);
      if (n == 0) return base::Fail("export: " + name + " shrank while it was read");
      if (ar_.write_data(a_, buf, static_cast<size_t>(n)) < 0) return base::Fail(Error("write " + name));
      left -= n;
    }
    return {};
  }
  base::Status Close() {
    int r = ar_.write_close(a_);
    if (r != ARCHIVE_OK) return base::Fail(Error("close"));
    return {};
  }

 private:
  std::string Error(const std::string& what) const {
    const char* msg = ar_.error_string(a_);
    return "export: zip " + what + ": " + (msg ? msg : "failed");
  }
  const ArchiveTable& ar_;
  archive* a_;
  bool ok_ = false;
};

base::Status AddUploads(ZipWriter& zip, const std::string& library, const std::string& base,
                        const std::vector<UploadRef>& refs) {
  if (library.empty()) return {};
  auto root = server::session::RootDir::Open(library);
  if (!root) return {};
  std::set<std::string> done;
  for (const UploadRef& ref : refs) {
    std::string name = ref.segments[0];
    for (size_t i = 1; i < ref.segments.size(); ++i) name += "/" + ref.segments[i];
    if (!done.insert(name).second) continue;
    // A link at the last step is never followed; one inside the library
    // could only name another upload, the root keeps everything inside.
    auto info = base::Lstat(fp::Join(library, name));
    if (!info || !info->is_regular) continue;
    auto file = root->OpenFile(name);
    if (!file) continue;
    auto st = file->Stat();
    if (!st || !S_ISREG(st->st_mode)) continue;
    TRY(zip.Add(base + "/uploads/" + name, *st, file->fd(), {}));
  }
  return {};
}

// Folders deeper than this below the assets folder are not walked.
constexpr int kMaxTreeDepth = 64;

// Adds every regular file below the open folder dir_fd (hidden names left
// out) in lexical order. Every step is taken from the folder's own
// descriptor and never follows a link, so a link anywhere in the tree, or a
// folder swapped for one while it is walked, cannot bring in a file from
// outside it.
base::Status AddTree(ZipWriter& zip, int dir_fd, const std::string& shown, const std::string& prefix, int depth) {
  if (depth > kMaxTreeDepth) return base::Fail("export: " + shown + " is nested too deeply");
  int list_fd = ::dup(dir_fd);
  if (list_fd < 0) return base::FailErrno("export: list " + shown, errno);
  DIR* d = ::fdopendir(list_fd);
  if (!d) {
    int err = errno;
    ::close(list_fd);
    return base::FailErrno("export: list " + shown, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    errno = 0;
  }
  int list_err = errno;
  ::closedir(d);
  if (list_err) return base::FailErrno("export: list " + shown, list_err);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string path = fp::Join(shown, n);
    struct stat st {};
    if (::fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while listed
      return base::FailErrno("export: stat " + path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(dir_fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;
        return base::FailErrno("export: open " + path, errno);
      }
      server::session::OpenedFile held(sub);
      TRY(AddTree(zip, sub, path, prefix + EntryName(n) + "/", depth + 1));
    } else if (S_ISREG(st.st_mode)) {
      int fd = ::openat(dir_fd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;
        return base::FailErrno("export: open " + path, errno);
      }
      server::session::OpenedFile held(fd);
      struct stat opened {};
      if (::fstat(fd, &opened) != 0) return base::FailErrno("export: stat " + path, errno);
      if (!S_ISREG(opened.st_mode)) continue;
      TRY(zip.Add(prefix + EntryName(n), opened, fd, {}));
    }
  }
  return {};
}

// Adds the assets folder when it is a folder itself: a link in its place
// (to a folder anywhere) is left out like any other link.
base::Status AddAssets(ZipWriter& zip, const std::string& dir, const std::string& prefix) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return {};
    return base::FailErrno("export: open " + dir, errno);
  }
  server::session::OpenedFile held(fd);
  return AddTree(zip, fd, dir, prefix, 0);
}

}  // namespace

std::vector<UploadRef> HostUploadRefs(std::string_view bytes) {
  std::vector<UploadRef> out;
  size_t pos = 0;
  while ((pos = bytes.find(kPrefix, pos)) != std::string_view::npos) {
    // Part of a longer address (an absolute URL or a longer path): skipped.
    if (pos > 0 && RefByte(bytes[pos - 1])) {
      pos += 1;
      continue;
    }
    size_t end = pos + kPrefix.size();
    while (end < bytes.size() && RefByte(bytes[end])) ++end;
    if (auto segs = UploadRefSegments(bytes.substr(pos + kPrefix.size(), end - pos - kPrefix.size()))) {
      out.push_back({pos, end, std::move(*segs)});
      pos = end;
    } else {
      pos += 1;
    }
  }
  return out;
}

base::Result<std::string> FreeZipPath(const std::string& dest, std::string_view base) {
  for (int n = 1; n <= 999; ++n) {
    std::string name = n == 1 ? fmt::format("{}.zip", base) : fmt::format("{} {}.zip", base, n);
    std::string path = fp::Join(dest, name);
    auto taken = [](const std::string& p) {
      struct stat st {};
      return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
    };
    if (!taken(path) && !taken(path + ".part")) return path;
  }
  return base::Fail("export: no free name for the zip");
}

base::Result<std::string> ExportDocumentZip(const std::string& doc_path, const std::string& dest,
                                            const std::string& library, const std::string& config_dir) {
  const ArchiveTable* archive = TRY_WRAP(Archive(), "export");
  auto info = TRY(base::Lstat(doc_path));
  if (!info.is_regular) return base::Fail("export: " + doc_path + " is not a file");
  auto [assets_dir, assets_name] = uploads::AssetsDirFor(doc_path);
  const std::string stem = assets_name.substr(std::string_view("assets-").size());
  const std::string base = EntryName(stem);
  std::string bytes = TRY(base::ReadFile(doc_path));
  bytes = server::page_runtime::CanonicalForWriteWithDir("", config_dir, std::move(bytes));
  bytes = TRY(dataapi::StripCopyContent(bytes));
  const std::vector<UploadRef> refs = HostUploadRefs(bytes);
  const std::string zip_path = TRY(FreeZipPath(dest, stem));
  const std::string part = zip_path + ".part";
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return base::FailErrno("export: create " + part, errno);
  struct stat doc_st {};
  doc_st.st_mode = info.mode;
  auto mtime = info.mtime.time_since_epoch();
  doc_st.st_mtim.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(mtime).count();
  doc_st.st_mtim.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime).count() % 1000000000;
  auto body = [&]() -> base::Status {
    ZipWriter zip(*archive, fd);
    TRY(zip.Opened());
    std::string exported;
    if (refs.empty()) {
      exported = std::move(bytes);
    } else {
      TRY(AddUploads(zip, library, base, refs));
      exported.reserve(bytes.size());
      size_t at = 0;
      for (const UploadRef& ref : refs) {
        exported.append(bytes, at, ref.start - at);
        exported.append("uploads/");
        at = ref.start + kPrefix.size();
      }
      exported.append(bytes, at, std::string::npos);
    }
    TRY(zip.Add(base + "/" + EntryName(fp::Base(doc_path)), doc_st, -1, exported));
    TRY(AddAssets(zip, assets_dir, base + "/" + EntryName(assets_name) + "/"));
    TRY(zip.Close());
    if (::fsync(fd) != 0) return base::FailErrno("export: sync " + part, errno);
    return {};
  }();
  int close_err = ::close(fd) != 0 ? errno : 0;
  if (body && close_err) body = base::FailErrno("export: close " + part, close_err);
  if (body) {
    if (auto moved = base::Rename(part, zip_path); !moved) body = base::Fail(std::move(moved).error());
  }
  if (!body) {
    (void)base::Remove(part);
    return base::Fail(std::move(body).error());
  }
  return zip_path;
}

}  // namespace fernwick::exporting

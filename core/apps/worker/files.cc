#include "core/apps/worker/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include "core/agents/folder_view/agyview.h"
#include "lib/base/confined_dir.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"

namespace fernwick::appworker {
namespace {

FSAnswer Code(std::string_view code) { return FSAnswer{"", std::string(code)}; }
FSAnswer Value(std::string value) { return FSAnswer{std::move(value), ""}; }

// A refusal of the system (or of the kernel's confinement) is
// permission_denied; any other failure io_error.
std::string_view Refused(const base::Error& e) {
  int err = e.Errno();
  if (e.Is(base::kPermission) || err == EACCES || err == EPERM || err == ELOOP || err == EXDEV)
    return kPermissionDenied;
  return kIOError;
}

bool SameItem(const base::FileInfo& a, const base::FileInfo& b) { return a.dev == b.dev && a.ino == b.ino; }

// Whether path (or a folder above it) is the denied item.
bool AboveOrAt(const std::string& path, const base::FileInfo& deny) {
  std::string p = base::filepath::Clean(path);
  for (;;) {
    auto st = base::Stat(p);
    if (st && SameItem(*st, deny)) return true;
    if (p == "/") return false;
    p = base::filepath::Dir(p);
  }
}

// Whether folder holds the denied item (true when that cannot be told).
bool Holds(const std::string& folder, const std::string& deny_path) {
  auto f = base::Stat(folder);
  if (!f) return false;
  auto resolved = base::filepath::EvalSymlinks(deny_path);
  if (!resolved) return true;
  return AboveOrAt(*resolved, *f);
}

// path with its longest existing leading part's links resolved.
std::string ResolveExisting(const std::string& path) {
  std::string head = base::filepath::Clean(path), tail;
  for (;;) {
    if (auto r = base::filepath::EvalSymlinks(head)) return tail.empty() ? *r : base::filepath::Join(*r, tail);
    if (head == "/" || head == "." || head.empty()) return path;
    std::string last = base::filepath::Base(head);
    tail = tail.empty() ? last : last + "/" + tail;
    head = base::filepath::Dir(head);
  }
}

bool SafeRel(const std::string& path) {
  if (path.size() > kMaxConfinedPath || path.starts_with("/")) return false;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  for (const auto& elem : base::Split(path, "/"))
    if (elem.empty() || elem.starts_with(".")) return false;
  return true;
}

int64_t MtimeMs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string EntryJSON(std::string_view name, const struct stat& st) {
  return fmt::format("{{\"name\":{},\"kind\":\"{}\",\"size\":{},\"mtimeMs\":{}}}", JSONString(name),
                     S_ISDIR(st.st_mode) ? "directory" : "file", static_cast<int64_t>(st.st_size), MtimeMs(st));
}

bool Listed(const struct stat& st) { return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode); }

// The calls that work inside one opened folder: rel is a path beneath it
// ("." for the folder itself).
struct Inside {
  const base::ConfinedDir& dir;
  std::string rel;
  bool full;             // full form: list shows dot entries and follows links
  std::string dir_path;  // the folder's path (full list)

  FSAnswer Read() const {
    auto fd = dir.OpenFile(rel, O_RDONLY | O_NONBLOCK);
    if (!fd) return Code(Refused(fd.error()));
    struct stat st{};
    FSAnswer ans;
    if (::fstat(*fd, &st) != 0) {
      ans = Code(kIOError);
    } else if (!S_ISREG(st.st_mode)) {
      ans = Code(kInvalid);
    } else if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
      ans = Code(kTooLarge);
    } else if (auto bytes = base::ReadUpTo(*fd, kMaxFileBytes + 1); !bytes) {
      ans = Code(kIOError);
    } else if (bytes->size() > kMaxFileBytes) {
      ans = Code(kTooLarge);
    } else {
      ans = Value(JSONBytes(*bytes));
    }
    base::CloseDescriptor(*fd);
    return ans;
  }

  FSAnswer Write(const std::string& data) const {
    if (data.size() > kMaxFileBytes) return Code(kTooLarge);
    mode_t perm = 0644;
    bool keep = false;
    if (auto st = dir.Lstat(rel)) {
      if (!S_ISREG(st->st_mode)) return Code(kInvalid);
      perm = st->st_mode & 0777;
      keep = true;
    }
    std::string folder = base::filepath::Dir(rel);
    std::string tmp_name = ".wisp-" + base::HexEncode(base::RandomBytes(8)) + ".tmp";
    std::string tmp = folder == "." ? tmp_name : folder + "/" + tmp_name;
    auto fd = dir.OpenFile(tmp, O_WRONLY | O_CREAT | O_EXCL, perm);
    if (!fd) return Code(Refused(fd.error()));
    base::Status st = base::WriteAllTo(*fd, data);
    if (st && keep && ::fchmod(*fd, perm) != 0) st = base::FailErrno("chmod", errno);
    if (st && ::close(*fd) != 0) st = base::FailErrno("close", errno);
    else if (!st) base::CloseDescriptor(*fd);
    if (st) st = dir.Rename(tmp, rel);
    if (!st) {
      (void)dir.Unlink(tmp);
      return Code(Refused(st.error()));
    }
    return Value("");
  }

  FSAnswer List() const {
    auto entries = dir.List(rel);
    if (!entries) return Code(Refused(entries.error()));
    std::string out = "[";
    size_t kept = 0;
    for (const auto& e : *entries) {
      if (kept >= kMaxListEntries) break;
      struct stat st = e.st;
      if (full) {
        if (S_ISLNK(st.st_mode)) {
          std::string path = base::filepath::Join(rel == "." ? dir_path : base::filepath::Join(dir_path, rel), e.name);
          if (::stat(path.c_str(), &st) != 0) continue;
        }
      } else if (e.name.starts_with(".") || S_ISLNK(st.st_mode)) {
        continue;
      }
      if (!Listed(st)) continue;
      out += (kept ? "," : "") + EntryJSON(e.name, st);
      ++kept;
    }
    return Value(out + "]");
  }

  FSAnswer Stat(std::string_view name) const {
    auto st = dir.Lstat(rel);
    if (!st) return st.error().Is(base::kNotExist) ? Value("null") : Code(kIOError);
    if (!Listed(*st)) return Value("null");
    return Value(EntryJSON(name, *st));
  }
};

// The denied item as it is now, or nullopt when it cannot be looked at.
std::optional<base::FileInfo> Denied(const std::string& deny) {
  auto st = base::Stat(deny);
  if (!st) return std::nullopt;
  return *st;
}

FSAnswer Confined(const FSOp& op, const FileServices& services) {
  if (!op.root.starts_with("/") || op.deny.empty()) return Code(kInvalid);
  std::string rel = op.path;
  if (rel.empty()) {
    if (op.call != "list" && op.call != "stat") return Code(kInvalid);
    rel = ".";
  } else if (!SafeRel(rel)) {
    return Code(kPermissionDenied);
  }
  auto deny = Denied(op.deny);
  if (!deny || AboveOrAt(op.root, *deny)) return Code(kPermissionDenied);
  auto dir = base::ConfinedDir::Open(op.root);
  if (!dir) return Code(kIOError);
  if (rel != ".") {
    // Each leading part, looked at without following a link: the walk stops
    // at the first that does not exist.
    auto parts = base::Split(rel, "/");
    std::string part;
    for (const auto& elem : parts) {
      part = part.empty() ? std::string(elem) : part + "/" + std::string(elem);
      auto st = dir->Lstat(part);
      if (!st) {
        if (st.error().Is(base::kNotExist)) break;
        return Code(kIOError);
      }
      if (S_ISLNK(st->st_mode)) return Code(kPermissionDenied);
      if (st->st_dev == deny->dev && st->st_ino == deny->ino) return Code(kPermissionDenied);
    }
  }
  Inside in{*dir, rel, false, op.root};
  if (op.call == "list") return in.List();
  if (op.call == "read") return in.Read();
  if (op.call == "stat") return in.Stat(rel == "." ? "" : base::filepath::Base(rel));
  if (op.call == "write") return in.Write(op.data);
  if (op.call == "mkdir") {
    std::string part;
    for (const auto& elem : base::Split(rel, "/")) {
      part = part.empty() ? std::string(elem) : part + "/" + std::string(elem);
      if (auto made = dir->Mkdir(part, 0755); !made && !made.error().Is(base::kExist))
        return Code(Refused(made.error()));
      auto st = dir->Lstat(part);
      if (!st) return Code(kIOError);
      if (!S_ISDIR(st->st_mode) || (st->st_dev == deny->dev && st->st_ino == deny->ino))
        return Code(kPermissionDenied);
    }
    return Value("");
  }
  if (op.call == "remove") {
    if (!services.trash) return Code(kUnavailable);
    if (auto st = dir->Lstat(rel); !st) return Code(Refused(st.error()));
    if (!services.trash(base::filepath::Join(op.root, rel))) return Code(kIOError);
    return Value("");
  }
  return Code(kInvalid);
}

FSAnswer Full(const FSOp& op, const FileServices& services) {
  if (op.deny.empty() || !op.path.starts_with("/") || op.path != base::filepath::Clean(op.path) ||
      op.path.find('\0') != std::string::npos)
    return Code(kInvalid);
  auto deny = Denied(op.deny);
  if (!deny) return Code(kPermissionDenied);
  std::string target = op.call == "remove" && op.path != "/"
                           ? base::filepath::Join(ResolveExisting(base::filepath::Dir(op.path)), base::filepath::Base(op.path))
                           : ResolveExisting(op.path);
  if (AboveOrAt(target, *deny)) return Code(kPermissionDenied);
  if (op.call == "mkdir") {
    if (auto made = base::MkdirAll(target, 0755); !made) return Code(Refused(made.error()));
    return Value("");
  }
  if (op.call == "remove") {
    if (!services.trash) return Code(kUnavailable);
    auto st = base::Lstat(target);
    if (!st) return Code(Refused(st.error()));
    if (!st->is_symlink && Holds(target, op.deny)) return Code(kPermissionDenied);
    if (!services.trash(target)) return Code(kIOError);
    return Value("");
  }
  bool whole = op.call == "list" || target == "/";
  std::string folder = whole ? target : base::filepath::Dir(target);
  std::string rel = whole ? "." : base::filepath::Base(target);
  auto dir = base::ConfinedDir::Open(folder);
  if (!dir) {
    if (op.call == "stat" && dir.error().Is(base::kNotExist)) return Value("null");
    return Code(Refused(dir.error()));
  }
  Inside in{*dir, rel, true, folder};
  if (op.call == "list") return in.List();
  if (op.call == "read") return in.Read();
  if (op.call == "write") return in.Write(op.data);
  if (op.call == "stat") return in.Stat(op.path == "/" ? "" : base::filepath::Base(op.path));
  return Code(kInvalid);
}

FSAnswer CopyView(const base::Context& ctx, const FSOp& op) {
  if (!op.root.starts_with("/") || !op.path.starts_with("/") || op.deny.empty()) return Code(kInvalid);
  auto deny = Denied(op.deny);
  if (!deny) return Code(kPermissionDenied);
  std::string root = ResolveExisting(op.root);
  if (AboveOrAt(root, *deny) || Holds(root, op.deny)) return Code(kPermissionDenied);
  // A view the copy made and then gave up on is taken away again; a folder
  // that was there before is the asker's.
  const bool fresh = !base::Lstat(op.path);
  auto built = agyview::Build(ctx, root, op.path);
  if (built) return Value("");
  if (fresh) (void)base::RemoveAll(op.path);
  if (ctx.Done()) return Code(kIOError);
  if (built.error().Is(agyview::kTooBigCode)) return Code(kTooLarge);
  return Code(Refused(built.error()));
}

FSAnswer MakeBookmark(const FSOp& op, const FileServices& services) {
  if (!op.path.starts_with("/") || op.deny.empty()) return Code(kInvalid);
  if (!services.bookmark) return Code(kUnavailable);
  auto deny = Denied(op.deny);
  if (!deny) return Code(kPermissionDenied);
  std::string path = ResolveExisting(op.path);
  if (AboveOrAt(path, *deny)) return Code(kPermissionDenied);
  auto mark = services.bookmark(path);
  if (!mark) return Code(Refused(mark.error()));
  return Value(JSONBytes(*mark));
}

FSAnswer ResolveMark(const FSOp& op, const FileServices& services) {
  if (op.data.empty() || op.deny.empty()) return Code(kInvalid);
  if (!services.resolve_bookmark) return Code(kUnavailable);
  auto deny = Denied(op.deny);
  if (!deny) return Code(kPermissionDenied);
  auto path = services.resolve_bookmark(op.data);
  if (!path || !path->starts_with("/")) return Code(kIOError);
  if (AboveOrAt(ResolveExisting(*path), *deny)) return Code(kPermissionDenied);
  return Value(JSONString(*path));
}

}  // namespace

FSAnswer PerformFS(const base::Context& ctx, const FSOp& op, const FileServices& services) {
  if (op.call == "copy-view") return CopyView(ctx, op);
  if (op.call == "bookmark") return MakeBookmark(op, services);
  if (op.call == "resolve-bookmark") return ResolveMark(op, services);
  return op.full ? Full(op, services) : Confined(op, services);
}

}  // namespace fernwick::appworker

#include "core/sync/localimport/bookkeeping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/confined_dir.h"
#include "lib/base/file_clone.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::localimport {

namespace {

constexpr std::string_view kIdentity = "identity.json";
constexpr size_t kJsonLimit = 16u << 20;
constexpr size_t kChunk = 1u << 16;

std::string Under(const std::string& rel, const std::string& name) { return rel == "." ? name : rel + "/" + name; }

// The regular files beneath rel of d, relative to rel, in listing order;
// folders are walked, links are never followed and nothing else is taken.
base::Status CollectFiles(const base::ConfinedDir& d, const std::string& rel, const std::string& sub,
                          std::vector<std::string>& out) {
  for (const base::ConfinedDir::Entry& e : TRY(d.List(sub.empty() ? rel : Under(rel, sub)))) {
    const std::string child = sub.empty() ? e.name : sub + "/" + e.name;
    if (S_ISDIR(e.st.st_mode)) {
      TRY(CollectFiles(d, rel, child, out));
    } else if (S_ISREG(e.st.st_mode) && child != kIdentity) {
      out.push_back(child);
    }
  }
  return base::Ok();
}

// The tree checksum of rel beneath d (see TreeSum), each file read as it is
// hashed, through the descriptor its length was taken from.
base::Result<std::string> SumBeneath(const base::ConfinedDir& d, const std::string& rel) {
  std::vector<std::string> files;
  TRY(CollectFiles(d, rel, "", files));
  std::sort(files.begin(), files.end());
  base::Sha256Hasher h;
  for (const std::string& file : files) {
    struct stat st {};
    auto opened = d.OpenRegular(Under(rel, file), st);
    if (!opened && opened.error().Is(base::kInvalid))
      return base::Fail(fmt::format("localimport: {} is no longer a file", file));
    const int fd = TRY(opened);
    h.Update(file);
    h.Update(std::string_view("\0", 1));
    h.Update(fmt::format("{}", st.st_size));
    h.Update(std::string_view("\0", 1));
    uint64_t read = 0;
    for (;;) {
      auto part = base::ReadUpTo(fd, kChunk);
      if (!part) {
        base::CloseDescriptor(fd);
        return std::unexpected(part.error());
      }
      if (part->empty()) break;
      read += part->size();
      h.Update(*part);
    }
    base::CloseDescriptor(fd);
    if (read != static_cast<uint64_t>(st.st_size)) return base::Fail(fmt::format("localimport: {} changed while read", file));
  }
  return h.FinalHex();
}

// Copies the regular file from (beneath src) to the new file to (beneath
// dst), with read and write for everyone plus its own other bits.
base::Status CopyFile(const base::ConfinedDir& src, const std::string& from, const base::ConfinedDir& dst,
                      const std::string& to, mode_t perm) {
  const int in = TRY(src.OpenFile(from, O_RDONLY | O_NONBLOCK));
  auto out = dst.OpenFile(to, O_WRONLY | O_CREAT | O_EXCL, 0666 | perm);
  if (!out) {
    base::CloseDescriptor(in);
    return std::unexpected(out.error());
  }
  base::Status st = base::CloneOrCopyOpen(in, *out);
  base::CloseDescriptor(in);
  if (::close(*out) != 0 && st) st = base::FailErrno("localimport: close " + to, errno);
  return st;
}

// Copies the tree at from (beneath src) into the new folder to (beneath
// dst): folders and regular files only. A link is left out, never followed,
// and counted in *links; anything else fails the copy.
base::Status CopyTree(const base::ConfinedDir& src, const std::string& from, const base::ConfinedDir& dst,
                      const std::string& to, int64_t* links) {
  TRY(dst.Mkdir(to, 0777));
  for (const base::ConfinedDir::Entry& e : TRY(src.List(from))) {
    const std::string a = Under(from, e.name), b = Under(to, e.name);
    if (S_ISDIR(e.st.st_mode)) {
      TRY(CopyTree(src, a, dst, b, links));
    } else if (S_ISREG(e.st.st_mode)) {
      TRY(CopyFile(src, a, dst, b, e.st.st_mode & 07777));
    } else if (S_ISLNK(e.st.st_mode)) {
      ++*links;
    } else {
      return base::Fail(fmt::format("localimport: {}: not a file, folder or link", a), base::kInvalid);
    }
  }
  return base::Ok();
}

// Makes the folders on the way to rel beneath d (0700), each one a folder.
base::Status MakeParents(const base::ConfinedDir& d, const std::string& rel) {
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    const std::string parent = rel.substr(0, slash);
    if (auto made = d.Mkdir(parent, 0700); !made && !made.error().Is(base::kExist)) return made;
    if (!S_ISDIR(TRY(d.Lstat(parent)).st_mode)) return base::Fail(fmt::format("localimport: {} is not a folder", parent));
  }
  return base::Ok();
}

// The session's MetaRel, refused when it is not a plain relative path.
base::Result<std::string> MetaRelOf(const Session& s) {
  std::string rel = s.MetaRel();
  if (!base::filepath::IsPlainRelative(rel))
    return base::Fail(fmt::format("localimport: the bookkeeping path of session {} is not a plain relative path: \"{}\"",
                                  s.id, rel),
                      base::kInvalid);
  return rel;
}

// A base folder's "sync-meta" folder, opened so that nothing reached
// through it leaves it or passes a link.
base::Result<base::ConfinedDir> OpenSyncMeta(const std::string& base) {
  return base::ConfinedDir::Open(base::filepath::Join(base, "sync-meta"));
}

}  // namespace

base::Result<std::string> SourceMeta(const std::string& user_data, const Session& s) {
  return base::filepath::Join(user_data, "sync-meta", TRY(MetaRelOf(s)));
}

base::Result<std::string> TargetMeta(const std::string& base, const Session& s) {
  return base::filepath::Join(base, "sync-meta", TRY(MetaRelOf(s)));
}

bool UnfinishedBind(const std::string& user_data, const Session& s) {
  auto rel = MetaRelOf(s);
  auto src = OpenSyncMeta(user_data);
  return rel && src && src->Lstat(*rel + "/bind-in-progress.json").has_value();
}

base::Result<std::string> TreeSum(const std::string& folder) {
  return SumBeneath(TRY(base::ConfinedDir::Open(folder)), ".");
}

base::Result<bool> SameBookkeeping(const std::string& a, const std::string& b) {
  const std::string sa = TRY(TreeSum(a));
  const std::string sb = TRY(TreeSum(b));
  return sa == sb;
}

base::Status WriteFileSynced(const std::string& path, std::string_view data) {
  base::WriteOptions opts;
  opts.mode = 0600;
  opts.sync = true;
  return base::WriteFileAtomic(path, data, opts);
}

base::Status RewriteRootID(const std::string& file, const std::string& root_id) {
  const std::string name = base::filepath::Base(file);
  const std::string text = TRY(base::ReadFileLimited(file, kJsonLimit));
  auto v = json::Read(text);
  if (!v) return base::Fail(fmt::format("{}: {}", name, v.error().message()));
  if (!v->IsObject()) return base::Fail(fmt::format("{}: not a JSON object", name));
  v->Set("rootId", json::Value(root_id));
  json::WriteOptions opts = json::GoIndentOptions();
  opts.key_order = json::KeyOrder::kSorted;
  const std::string out = TRY(json::Write(*v, opts));
  return WriteFileSynced(file, out);
}

base::Result<int64_t> CopyBookkeeping(const std::string& user_data, const std::string& target_base,
                                      const std::string& new_root_id, const Session& s) {
  const std::string rel = TRY(MetaRelOf(s));
  auto src = OpenSyncMeta(user_data);
  auto info = src ? src->Lstat(rel) : base::Result<struct stat>(std::unexpected(src.error()));
  if (!info || !S_ISDIR(info->st_mode))
    return base::Fail(fmt::format("no bookkeeping for session {} in Corvanta Local", s.id));
  TRY(base::MkdirAll(base::filepath::Join(target_base, "sync-meta"), 0700));
  const base::ConfinedDir dst = TRY(OpenSyncMeta(target_base));
  const std::string work = rel + ".import";
  TRY(dst.RemoveTree(work));
  TRY(MakeParents(dst, rel));
  int64_t links = 0;
  TRY(CopyTree(*src, rel, dst, work, &links));
  // Every byte copied is read again on both sides; the copy holds nothing
  // but what the sums cover.
  auto from = SumBeneath(*src, rel);
  auto to = from ? SumBeneath(dst, work) : from;
  if (!from || !to || *from != *to) {
    (void)dst.RemoveTree(work);
    return base::Fail(fmt::format("the copy of session {} does not match its source: {}", s.id,
                                  !from ? from.error().message() : !to ? to.error().message() : "<nil>"));
  }
  const std::string identity = work + "/" + std::string(kIdentity);
  if (dst.Lstat(identity).has_value()) {
    if (auto st = RewriteRootID(base::filepath::Join(target_base, "sync-meta", identity), new_root_id); !st) {
      (void)dst.RemoveTree(work);
      return std::unexpected(st.error());
    }
  } else if (!s.Legacy()) {
    (void)dst.RemoveTree(work);
    return base::Fail(fmt::format("session {} has no identity.json", s.id));
  }
  TRY(dst.RemoveTree(rel));
  TRY(dst.Rename(work, rel));
  return links;
}

}  // namespace fernwick::localimport

#include "core/sync/localimport/bookkeeping.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/file_clone.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::localimport {

namespace {

constexpr std::string_view kIdentity = "identity.json";
constexpr size_t kJsonLimit = 16u << 20;

base::Status CollectFiles(const std::string& top, const std::string& rel, std::vector<std::string>& out) {
  const std::string dir = rel.empty() ? top : base::filepath::Join(top, rel);
  for (const base::DirEntryInfo& e : TRY(base::ListDirInfo(dir))) {
    const std::string child = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.info.is_dir) {
      TRY(CollectFiles(top, child, out));
    } else if (e.info.is_regular && child != kIdentity) {
      out.push_back(child);
    }
  }
  return base::Ok();
}

// Copies the tree at from into the new folder to (which must not exist).
base::Status CopyTree(const std::string& from, const std::string& to) {
  TRY(base::MkdirAll(to, 0777));
  for (const base::DirEntryInfo& e : TRY(base::ListDirInfo(from))) {
    const std::string src = base::filepath::Join(from, e.name);
    const std::string dst = base::filepath::Join(to, e.name);
    if (e.info.is_dir) {
      TRY(CopyTree(src, dst));
    } else if (e.info.is_regular) {
      TRY(base::CloneOrCopyFile(src, dst, 0666 | e.info.perm()));
    } else if (e.info.is_symlink) {
      TRY(base::Symlink(TRY(base::ReadLink(src)), dst));
    } else {
      return base::Fail(fmt::format("localimport: {}: not a file, folder or link", src), base::kInvalid);
    }
  }
  return base::Ok();
}

}  // namespace

namespace {

base::Result<std::string> MetaUnder(const std::string& base, const Session& s) {
  const std::string rel = s.MetaRel();
  if (!base::filepath::IsPlainRelative(rel))
    return base::Fail(fmt::format("localimport: the bookkeeping path of session {} is not a plain relative path: \"{}\"",
                                  s.id, rel),
                      base::kInvalid);
  return base::filepath::Join(base, "sync-meta", rel);
}

}  // namespace

base::Result<std::string> SourceMeta(const std::string& user_data, const Session& s) {
  return MetaUnder(user_data, s);
}

base::Result<std::string> TargetMeta(const std::string& base, const Session& s) { return MetaUnder(base, s); }

bool UnfinishedBind(const std::string& user_data, const Session& s) {
  auto src = SourceMeta(user_data, s);
  return src && base::Lstat(base::filepath::Join(*src, "bind-in-progress.json")).has_value();
}

base::Result<std::string> TreeSum(const std::string& folder) {
  std::vector<std::string> files;
  TRY(CollectFiles(folder, "", files));
  std::sort(files.begin(), files.end());
  base::Sha256Hasher h;
  for (const std::string& rel : files) {
    const std::string data = TRY(base::ReadFile(base::filepath::Join(folder, rel)));
    h.Update(rel);
    h.Update(std::string_view("\0", 1));
    h.Update(fmt::format("{}", data.size()));
    h.Update(std::string_view("\0", 1));
    h.Update(data);
  }
  return h.FinalHex();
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

base::Status CopyBookkeeping(const std::string& user_data, const std::string& target_base,
                             const std::string& new_root_id, const Session& s) {
  const std::string source = TRY(SourceMeta(user_data, s));
  const std::string target = TRY(TargetMeta(target_base, s));
  auto info = base::Stat(source);
  if (!info || !info->is_dir) return base::Fail(fmt::format("no bookkeeping for session {} in Corvanta Local", s.id));
  const std::string work = target + ".import";
  TRY(base::RemoveAll(work));
  TRY(base::MkdirAll(base::filepath::Dir(target), 0700));
  TRY(CopyTree(source, work));
  auto same = SameBookkeeping(source, work);
  if (!same || !*same) {
    (void)base::RemoveAll(work);
    return base::Fail(fmt::format("the copy of session {} does not match its source: {}", s.id,
                                  same ? std::string("<nil>") : same.error().message()));
  }
  const std::string identity = base::filepath::Join(work, kIdentity);
  if (base::Lstat(identity).has_value()) {
    if (auto st = RewriteRootID(identity, new_root_id); !st) {
      (void)base::RemoveAll(work);
      return st;
    }
  } else if (!s.Legacy()) {
    (void)base::RemoveAll(work);
    return base::Fail(fmt::format("session {} has no identity.json", s.id));
  }
  TRY(base::RemoveAll(target));
  return base::Rename(work, target);
}

}  // namespace fernwick::localimport

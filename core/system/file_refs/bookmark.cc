#include <dirent.h>
#include <sys/stat.h>

#include "core/system/file_refs/macfs.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::macfs {
namespace fp = base::filepath;
namespace {

struct Mark {
  std::string path;
  uint64_t dev = 0;
  uint64_t ino = 0;
};

base::Result<Mark> Decode(std::string_view bytes) {
  auto v = json::Read(bytes);
  if (!v || !v->IsObject()) return base::Fail("macfs: the bookmarked file is gone");
  Mark m;
  const json::Value* p = v->Find("path");
  const json::Value* d = v->Find("dev");
  const json::Value* i = v->Find("ino");
  if (!p || !p->IsString() || !d || !d->IsNumber() || !i || !i->IsNumber()) {
    return base::Fail("macfs: the bookmarked file is gone");
  }
  m.path = p->string();
  m.dev = d->number().ToUint64().value_or(0);
  m.ino = i->number().ToUint64().value_or(0);
  return m;
}

bool SameFile(const std::string& path, const Mark& m) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_dev == m.dev && st.st_ino == m.ino;
}

// The entry of folder whose inode is the bookmarked one, or empty.
std::string FindInFolder(const std::string& folder, const Mark& m) {
  DIR* d = opendir(folder.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    if (e->d_ino != m.ino) continue;
    std::string candidate = fp::Join(folder, e->d_name);
    if (SameFile(candidate, m)) {
      found = candidate;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string ResolveLinks(const std::string& p) {
  auto r = fp::EvalSymlinks(p);
  return r ? *r : p;
}

}  // namespace

base::Result<std::string> Bookmark(const std::string& path) {
  auto abs = fp::Abs(path);
  struct stat st;
  if (!abs || stat(abs->c_str(), &st) != 0) return base::Fail("macfs: no bookmark for " + path);
  json::Object o;
  o.Set("v", 1);
  o.Set("path", *abs);
  o.Set("dev", static_cast<uint64_t>(st.st_dev));
  o.Set("ino", static_cast<uint64_t>(st.st_ino));
  return json::WriteScript(json::Value(std::move(o)));
}

base::Result<Resolved> ResolveBookmark(std::string_view bookmark) {
  if (bookmark.empty()) return base::Fail("macfs: empty bookmark");
  Mark m = TRY(Decode(bookmark));
  if (SameFile(m.path, m)) return Resolved{ResolveLinks(m.path), false};
  std::string moved = FindInFolder(fp::Dir(m.path), m);
  if (!moved.empty()) return Resolved{ResolveLinks(moved), true};
  struct stat st;
  if (stat(m.path.c_str(), &st) == 0) return Resolved{ResolveLinks(m.path), true};
  return base::Fail("macfs: the bookmarked file is gone");
}

bool IsBookmarkedFile(std::string_view bookmark, const std::string& path) {
  if (bookmark.empty()) return false;
  auto m = Decode(bookmark);
  return m && SameFile(path, *m);
}

}  // namespace fernwick::macfs

#include "core/agents/folder_view/agyview.h"

#include <sys/stat.h>

#include <vector>

#include "lib/base/file_clone.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::agyview {
namespace {

struct Item {
  std::string rel;  // below the source, "" for the source itself
  base::FileInfo info;
};

// Every item to copy, folders before what they hold; a source over the
// limits stops the walk with kTooBig.
base::Result<std::vector<Item>> Gather(const base::Context& ctx, const std::string& source) {
  std::vector<Item> items;
  std::vector<std::string> folders = {""};
  uint64_t bytes = 0;
  while (!folders.empty()) {
    TRY(ctx.Err());
    std::string rel = std::move(folders.back());
    folders.pop_back();
    auto entries = TRY_WRAP(base::ListDirInfo(rel.empty() ? source : base::filepath::Join(source, rel)), "agyview");
    for (auto& e : entries) {
      if (e.name.starts_with(".")) continue;
      std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      if (!e.info.is_dir && !e.info.is_regular && !e.info.is_symlink) continue;
      if (e.info.is_regular) bytes += static_cast<uint64_t>(e.info.size);
      if (items.size() + 1 > kMaxFiles || bytes > kMaxBytes) return base::Fail(std::string(kTooBig), kTooBigCode);
      if (e.info.is_dir) folders.push_back(child);
      items.push_back(Item{std::move(child), e.info});
    }
  }
  return items;
}

}  // namespace

base::Status Build(const base::Context& ctx, const std::string& source, const std::string& dest) {
  TRY_WRAP(base::Stat(source), "agyview");
  std::vector<Item> items = TRY(Gather(ctx, source));
  if (::mkdir(dest.c_str(), 0700) != 0 && errno != EEXIST) return base::FailErrno("agyview: mkdir " + dest, errno);
  for (const Item& item : items) {
    TRY(ctx.Err());
    std::string from = base::filepath::Join(source, item.rel);
    std::string to = base::filepath::Join(dest, item.rel);
    if (item.info.is_dir) {
      if (::mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) return base::FailErrno("agyview: mkdir " + to, errno);
    } else if (item.info.is_symlink) {
      std::string target = TRY_WRAP(base::ReadLink(from), "agyview");
      TRY_WRAP(base::Symlink(target, to), "agyview");
    } else {
      TRY_WRAP(base::CloneOrCopyFile(from, to, item.info.perm() & 0777), "agyview");
    }
  }
  return base::Ok();
}

}  // namespace fernwick::agyview

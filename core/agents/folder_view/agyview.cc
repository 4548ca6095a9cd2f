#include "core/agents/folder_view/agyview.h"

#include <vector>

#include <fmt/format.h>

#include "lib/base/file_clone.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/read_beneath.h"

namespace fernwick::agyview {
namespace fp = base::filepath;

namespace {

std::unexpected<base::Error> TooBig() { return base::Fail(std::string(kTooBig), kTooBigCode); }

// Whether a link at rel (below the source) whose text is target leads to
// something that exists inside the source. The kernel resolves the text
// from the link's folder, following every link on the way as any later
// open would, and refuses to climb above the source (RESOLVE_BENEATH): so
// a chain through a link to "." and back up by ".." is caught where a
// judgement of the text alone would keep it. Absolute texts never stay
// inside the copy, and a link that leads nowhere is left out too, since
// what it would lead to once made is not known.
bool StaysInside(const std::string& source, const std::string& rel, const std::string& target) {
  if (target.empty() || target.starts_with('/')) return false;
  const std::string dir = fp::Dir(rel);
  return base::StatBeneath(source, dir == "." ? target : dir + "/" + target).has_value();
}

class Walk {
 public:
  Walk(const base::Context& ctx, std::string source, std::string dest)
      : ctx_(ctx), source_(std::move(source)), dest_(std::move(dest)) {}

  base::Status Folder(const std::string& rel) {
    auto entries = base::ListDirInfo(rel.empty() ? source_ : fp::Join(source_, rel));
    if (!entries) {
      if (rel.empty()) return base::FailWrap("agyview", entries.error());
      return base::Ok();  // an unreadable folder is left out
    }
    for (const base::DirEntryInfo& e : *entries) {
      TRY(ctx_.Err());
      if (e.name.starts_with('.')) continue;
      const std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      const std::string to = fp::Join(dest_, child);
      if (e.info.is_dir) {
        if (base::Lstat(to)) return base::Fail("agyview: mkdir " + to + ": File exists", base::kExist);
        if (auto st = base::MkdirAll(to, 0700); !st) return base::FailWrap("agyview", st.error());
        TRY(Folder(child));
      } else if (e.info.is_symlink) {
        auto target = base::ReadLink(fp::Join(source_, child));
        if (!target || !StaysInside(source_, child, *target)) continue;
        if (auto st = base::Symlink(*target, to); !st) {
          return base::Fail(fmt::format("agyview: symlink {} {}: {}", *target, to, st.error().message()));
        }
      } else if (e.info.is_regular) {
        if (++files_ > kMaxFiles) return TooBig();
        TRY(File(fp::Join(source_, child), to, e.info));
      }
    }
    return base::Ok();
  }

 private:
  // The owner's permission bits of the source (a script stays runnable);
  // nobody else's.
  base::Status File(const std::string& from, const std::string& to, const base::FileInfo& info) {
    const mode_t mode = (info.perm() & 0700) | 0600;
    auto made = base::CloneOrCopyUpTo(from, to, mode, kMaxCopiedBytes - bytes_ + 1, &clones_);
    if (made) bytes_ += made->copied;
    if (bytes_ > kMaxCopiedBytes) return TooBig();
    if (!made) (void)base::Remove(to);
    return base::Ok();
  }

  const base::Context& ctx_;
  const std::string source_, dest_;
  size_t files_ = 0;
  uint64_t bytes_ = 0;
  bool clones_ = true;  // cleared once the volume is seen to make none
};

}  // namespace

base::Status Build(const base::Context& ctx, const std::string& source, const std::string& dest) {
  TRY_WRAP(base::MkdirAll(dest, 0700), "agyview");
  return Walk(ctx, source, dest).Folder("");
}

}  // namespace fernwick::agyview

namespace fernwick::agyview {

base::Result<uint64_t> CopyFile(const std::string& from, const std::string& to, uint64_t limit) {
  return base::CopyFileUpTo(from, to, 0600, limit);
}

}  // namespace fernwick::agyview

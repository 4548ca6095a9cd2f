#include "core/updates/swap/paths.h"

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::update {
namespace fp = base::filepath;

std::string StagedPathFor(const std::string& install_path) {
  return fp::Join(fp::Dir(install_path), "." + fp::Base(install_path) + ".new");
}

std::string PreviousPathFor(const std::string& install_path) {
  return fp::Join(fp::Dir(install_path), "." + fp::Base(install_path) + ".prev");
}

base::Status CheckWritable(const std::string& install_path) {
  const std::string dir = fp::Dir(install_path);
  if (auto st = base::CheckCanCreateIn(dir, kWriteCheckPrefix); !st)
    return base::Fail(fmt::format("{}: {}", kNotWritable, st.error().message()), kNotWritable);
  // A check killed between making and removing its file (an older one, or
  // one on a file system without unnamed files) left it: it goes now.
  if (auto entries = base::ListDir(dir)) {
    for (const auto& e : *entries)
      if (!e.is_dir && !e.is_symlink && e.name.starts_with(kWriteCheckPrefix)) (void)base::Remove(fp::Join(dir, e.name));
  }
  return base::Ok();
}

}  // namespace fernwick::update

#include "core/agents/ai_tools/scratch.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/private_dir.h"

namespace fernwick::aitools {
namespace fp = base::filepath;

std::string ScratchRoot(std::string_view runtime_dir, const std::string& store_dir) {
  if (!runtime_dir.empty() && runtime_dir.starts_with('/')) return fp::Join(runtime_dir, "fernwick-ai-tools");
  return fp::Join(store_dir, "scratch");
}

base::Result<Scratch> Scratch::Open(const std::string& root) {
  TRY_WRAP(base::EnsurePrivateDir(root), "aitools: scratch folder");
  auto entries = TRY_WRAP(base::ListDir(root), "aitools: scratch folder");
  for (const base::DirEntry& e : entries) TRY_WRAP(base::RemoveAll(fp::Join(root, e.name)), "aitools: scratch folder");
  return Scratch(root);
}

base::Result<std::string> Scratch::NewCallDir(std::string_view prefix) const {
  TRY_WRAP(base::EnsurePrivateDir(root_), "aitools: scratch folder");
  return TRY_WRAP(base::MakeTempDirIn(root_, prefix), "aitools: scratch folder");
}

}  // namespace fernwick::aitools

#include "core/carried/page_runtime/asset_tree.h"

#include "core/carried/page_runtime/embedded_assets.h"
#include "lib/base/needles.h"
#include "lib/base/utf8.h"

namespace fernwick::wispruntime {

Tree Tree::FromFiles(std::map<std::string, std::string> files) {
  Tree t;
  t.owned_ = std::make_shared<const std::map<std::string, std::string>>(std::move(files));
  for (const auto& [path, bytes] : *t.owned_) t.files_.emplace(path, bytes);
  return t;
}

base::Result<std::string_view> Tree::ReadFile(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end())
    return base::Fail(fmt::format("wispruntime: open assets/{}: file does not exist", path), base::kNotExist);
  return it->second;
}

bool InlineSafe(std::string_view text) {
  static const base::NeedleSet unsafe({{"<!--", false}, {"</script", true}});
  return unsafe.Find(text) == 0;
}

std::optional<std::string_view> Tree::ScriptText(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  std::lock_guard lk(verdicts_->mu);
  auto v = verdicts_->safe.find(path);
  if (v == verdicts_->safe.end()) {
    const bool safe = base::ValidUTF8(it->second) && InlineSafe(it->second);
    v = verdicts_->safe.emplace(std::string(path), safe).first;
  }
  if (!v->second) return std::nullopt;
  return it->second;
}

std::vector<std::string> Tree::Paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const auto& [path, bytes] : files_) out.push_back(path);
  return out;
}

const Tree& FS() {
  static const Tree tree = [] {
    Tree t;
    for (size_t i = 0; i < kEmbeddedFileCount; i++)
      t.files_.emplace(kEmbeddedFiles[i].path, std::string_view(kEmbeddedFiles[i].data, kEmbeddedFiles[i].size));
    return t;
  }();
  return tree;
}

}  // namespace fernwick::wispruntime

#include "core/served/assets/product_fs.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "core/served/assets/embedded.h"
#include "lib/base/encoding.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"

namespace fernwick::servedassets {
namespace {

constexpr std::string_view kLockPath = "files/served-assets.lock.json";

base::Error LockError(std::string_view what) { return base::Error(fmt::format("{}: {}", kLockPath, what)); }

bool IsHex64(std::string_view s) { return base::IsLowerHex(s, 64); }

}  // namespace

bool ValidPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    std::string_view elem = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

base::Result<Lock> ParseLock(std::string_view text) {
  auto v = json::Read(text);
  if (!v) return base::Fail(LockError(v.error().message()));
  if (!v->IsObject()) return base::Fail(LockError("json: expected object"));
  Lock lock;
  const json::Value& local = (*v)["local"];
  lock.ref = std::string(local["ref"].StringOr(""));
  lock.commit = std::string(local["commit"].StringOr(""));
  lock.committed_at = std::string(local["committedAt"].StringOr(""));
  auto t = base::ParseRFC3339(lock.committed_at);
  if (!t) return base::Fail(LockError(fmt::format("local.committedAt: {}", t.error().message())));
  lock.committed = *t;
  const json::Value& files = (*v)["files"];
  if (files.IsObject()) {
    for (const auto& m : files.object()) {
      LockedFile f;
      f.sha256 = std::string(m.value["sha256"].StringOr(""));
      f.bytes = m.value["bytes"].IntOr(-1);
      if (!IsHex64(f.sha256) || f.bytes < 0)
        return base::Fail(LockError(fmt::format("files[{}]: not a digest and size", m.key)));
      lock.files.emplace(m.key, std::move(f));
    }
  }
  if (lock.files.empty()) return base::Fail(fmt::format("{} lists no files", kLockPath));
  return lock;
}

base::Result<ProductFS> ProductFS::Make(wispruntime::Tree local, wispruntime::Tree runtime) {
  auto text = local.ReadFile(kLockName);
  if (!text) return base::Fail(text.error());
  auto lock = ParseLock(*text);
  if (!lock) return base::Fail(lock.error());
  return ProductFS(std::move(local), std::move(runtime), std::move(*lock));
}

std::pair<const wispruntime::Tree*, std::string> ProductFS::Route(std::string_view path) const {
  if (path.starts_with(kRuntimePrefix)) {
    std::string_view rest = path.substr(kRuntimePrefix.size());
    if (rest == "manifest.json") return {&runtime_, "lock.json"};
    if (rest == "lock.json") return {nullptr, {}};
    return {&runtime_, std::string(rest)};
  }
  return {&local_, std::string(path)};
}

base::Result<std::string_view> ProductFS::ReadFile(std::string_view path) const {
  if (!ValidPath(path)) return base::Fail(fmt::format("assets: open {}: invalid argument", path), base::kInvalid);
  auto [tree, inner] = Route(path);
  if (tree == nullptr || !tree->Has(inner))
    return base::Fail(fmt::format("assets: open {}: file does not exist", path), base::kNotExist);
  return tree->ReadFile(inner);
}

base::Result<FileInfo> ProductFS::Stat(std::string_view path) const {
  if (!ValidPath(path)) return base::Fail(fmt::format("assets: stat {}: invalid argument", path), base::kInvalid);
  auto [tree, inner] = Route(path);
  if (tree != nullptr && tree->Has(inner)) {
    auto bytes = tree->ReadFile(inner);
    if (!bytes) return base::Fail(bytes.error());
    return FileInfo{static_cast<int64_t>(bytes->size()), lock_.committed, false};
  }
  // A folder: some file lies below it (folders carry no stamp).
  if (path == "." || std::string(path) + "/" == kRuntimePrefix) return FileInfo{0, {}, true};
  if (tree != nullptr) {
    std::string dir = inner + "/";
    for (const std::string& p : tree->Paths())
      if (p.starts_with(dir)) return FileInfo{0, {}, true};
  }
  return base::Fail(fmt::format("assets: stat {}: file does not exist", path), base::kNotExist);
}

const wispruntime::Tree& LocalTree() {
  static const wispruntime::Tree tree = [] {
    std::map<std::string, std::string> files;
    for (size_t i = 0; i < kLocalFileCount; i++)
      files.emplace(kLocalFiles[i].path, std::string(kLocalFiles[i].data, kLocalFiles[i].size));
    return wispruntime::Tree::FromFiles(std::move(files));
  }();
  return tree;
}

const ProductFS& Product() {
  static const ProductFS fs = [] {
    auto made = ProductFS::Make(LocalTree(), wispruntime::FS());
    if (!made) {
      std::fprintf(stderr, "assets: %s\n", made.error().message().c_str());
      std::exit(1);
    }
    return std::move(*made);
  }();
  return fs;
}

}  // namespace fernwick::servedassets

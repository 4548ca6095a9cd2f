// The product file system of served folders: the folder fronts' favicons,
// listing stylesheet and shared worker scripts (the local tree, carried from
// files/served-assets) and the page runtime's releases (wispruntime's tree),
// seen as one read-only tree.
//
// Every file of both trees reports one modification time, the local tree's
// last change as its lock record gives it ("local.committedAt"), so the
// file answers' Last-Modified and size-and-time tags stay the same for a
// build. Paths are relative and slash-separated; "src/main/offline-runtime/"
// + R is the runtime tree's R, except "manifest.json", which is its
// "lock.json", and "lock.json" itself, which is not there. A tree never
// changes once made, so any number of threads may read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/carried/page_runtime/asset_tree.h"
#include "lib/base/error.h"

namespace fernwick::servedassets {

// The lock record's name in the local tree.
inline constexpr std::string_view kLockName = "served-assets.lock.json";
// Where the runtime tree appears in the product tree.
inline constexpr std::string_view kRuntimePrefix = "src/main/offline-runtime/";

using SysTime = std::chrono::system_clock::time_point;

struct LockedFile {
  std::string sha256;  // 64 lower-case hexadecimal digits
  int64_t bytes = 0;
};

// The lock record of the local tree.
struct Lock {
  std::string ref;
  std::string commit;
  std::string committed_at;  // RFC 3339
  SysTime committed{};       // committed_at parsed
  std::map<std::string, LockedFile, std::less<>> files;
};

// The lock record decoded from its text; errors "files/served-assets.lock.json: ..."
// (a text that does not decode, a time that does not parse) and
// "files/served-assets.lock.json lists no files".
base::Result<Lock> ParseLock(std::string_view text);

// What Stat tells of a path.
struct FileInfo {
  int64_t size = 0;
  SysTime mod_time{};  // the stamp for files; zero for folders
  bool is_dir = false;
};

class ProductFS {
 public:
  // A product tree over a local tree (with its lock record) and a runtime
  // tree; fails as ParseLock fails.
  static base::Result<ProductFS> Make(wispruntime::Tree local, wispruntime::Tree runtime);

  // The bytes of a file. A path that is not a valid relative path fails
  // with "assets: open P: invalid argument" (code base::kInvalid); a
  // missing one with "assets: open P: file does not exist" (base::kNotExist).
  base::Result<std::string_view> ReadFile(std::string_view path) const;
  // The size and time of a file or folder, failing as ReadFile does.
  base::Result<FileInfo> Stat(std::string_view path) const;
  // The stamp every file carries.
  SysTime mod_time() const { return lock_.committed; }
  const Lock& lock() const { return lock_; }
  // The runtime tree (its own paths: "lock.json", "1.32.1/wisp.js").
  const wispruntime::Tree& runtime() const { return runtime_; }

 private:
  ProductFS(wispruntime::Tree local, wispruntime::Tree runtime, Lock lock)
      : local_(std::move(local)), runtime_(std::move(runtime)), lock_(std::move(lock)) {}
  // The tree and path a product path is read from; null tree when none.
  std::pair<const wispruntime::Tree*, std::string> Route(std::string_view path) const;

  wispruntime::Tree local_;
  wispruntime::Tree runtime_;
  Lock lock_;
};

// The carried local tree (the lock record and files/served-assets).
const wispruntime::Tree& LocalTree();
// The carried product tree, made on first use. A broken lock record is a
// defect of the build: the program writes "assets: " and the error to
// standard error and ends (status 1).
const ProductFS& Product();

// Whether path is a valid path of the tree interface: relative,
// slash-separated, no empty, "." or ".." element ("." alone allowed).
bool ValidPath(std::string_view path);

}  // namespace fernwick::servedassets

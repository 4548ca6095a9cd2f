#include "core/uploads/store.h"

#include <cerrno>

#include "core/uploads/library_dir.h"
#include "core/uploads/names.h"
#include "lib/base/crypto.h"

namespace fernwick::uploads {
namespace {

constexpr size_t kFirstDigits = 32;
constexpr size_t kMaxDigits = 64;

base::Result<std::string> ReadKey(const LibraryDir& dir, const std::string& folder) {
  // Any length is read (to name it) up to a bound that no key file needs.
  std::string key = TRY(dir.Read(kKeyFile, 1 << 20));
  if (key.size() != kKeySize)
    return base::Failf("uploads: {} in {} is {} bytes, want {}: delete it and upload again", kKeyFile, folder,
                       key.size(), kKeySize);
  return key;
}

// Whether name holds exactly content (an unreadable file does not).
bool Holds(const LibraryDir& dir, const std::string& name, std::string_view content) {
  auto got = dir.Read(name, content.size());
  return got && *got == content;
}

// Creates each candidate name itself, for file systems without hard links.
base::Result<std::string> StoreInPlace(const LibraryDir& dir, std::string_view stem, std::string_view digest,
                                       std::string_view ext, std::string_view content) {
  for (size_t n = kFirstDigits; n <= kMaxDigits; n += 2) {
    std::string name = StoredName(stem, digest, n, ext);
    auto made = dir.CreateExclusive(name, content, 0644, false);
    if (made) return name;
    if (made.error().Errno() != EEXIST) return base::Fail(std::move(made).error());
    if (Holds(dir, name, content)) return name;
  }
  return base::Fail("uploads: no free name for that file");
}

}  // namespace

base::Result<std::string> LoadOrCreateLibraryKey(const std::string& folder) {
  LibraryDir dir = TRY(LibraryDir::Open(folder));
  auto key = ReadKey(dir, folder);
  if (key || !key.error().Is(base::kNotExist)) return key;
  std::string tmp = RandomName(".library-key.tmp-", "");
  TRY(dir.CreateExclusive(tmp, base::RandomBytes(kKeySize), 0600, true));
  auto linked = dir.Link(tmp, kKeyFile);
  (void)dir.Unlink(tmp);
  // A key made meanwhile by another request or program wins.
  if (!linked && linked.error().Errno() != EEXIST) return base::Fail(std::move(linked).error());
  (void)dir.Sync();
  return ReadKey(dir, folder);
}

base::Result<std::string> StoreUpload(const std::string& library, std::string_view folder, std::string_view stem,
                                      std::string_view ext, std::string_view key, std::string_view content) {
  LibraryDir root = TRY(LibraryDir::Open(library));
  LibraryDir assets = TRY(root.Child(folder, 0755));
  std::string tmp = RandomName(".upload-", ".tmp");
  TRY(assets.CreateExclusive(tmp, content, 0644, true));
  struct RemoveTemp {
    const LibraryDir& dir;
    const std::string& name;
    ~RemoveTemp() { (void)dir.Unlink(name); }
  } remove_temp{assets, tmp};
  const std::string digest = UploadDigest(key, folder, content);
  for (size_t n = kFirstDigits; n <= kMaxDigits; n += 2) {
    std::string name = StoredName(stem, digest, n, ext);
    auto linked = assets.Link(tmp, name);
    if (linked) {
      // The new name is on disk before the upload is answered.
      TRY(assets.Sync());
      return name;
    }
    if (linked.error().Errno() != EEXIST) return StoreInPlace(assets, stem, digest, ext, content);
    if (Holds(assets, name, content)) return name;
  }
  return base::Fail("uploads: no free name for that file");
}

}  // namespace fernwick::uploads

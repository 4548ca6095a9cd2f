#include "core/uploads/store.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "core/uploads/names.h"

namespace fernwick::uploads {
namespace {

constexpr size_t kFirstDigits = 32;
constexpr size_t kMaxDigits = 64;
// Writing to disk starts after every this many bytes, while the rest of
// the upload still arrives, so that the final flush has little left to do.
constexpr int64_t kWritebackStep = 512 << 10;
// Pieces of an upload in flight between writing and digesting.
constexpr size_t kDigestBuffers = 8;
constexpr size_t kPieceSize = 256 << 10;
// Temporary files older than this are left by a crash: no upload or key
// write takes that long.
constexpr std::chrono::hours kLeftoverAge{1};

base::Result<std::string> ReadKey(const LibraryDir& dir, const std::string& folder) {
  // Any length is read (to name it) up to a bound that no key file needs.
  std::string key = TRY(dir.Read(kKeyFile, 1 << 20));
  if (key.size() != kKeySize)
    return base::Failf("uploads: {} in {} is {} bytes, want {}: delete it and upload again", kKeyFile, folder,
                       key.size(), kKeySize);
  return key;
}

// Whether this process stores into the assets folder for the first time
// (then its leftovers are swept). The memory is bounded: past its bound it
// starts over, which only costs another sweep.
bool FirstStoreInto(const std::string& library, std::string_view folder) {
  static std::mutex mu;
  static std::unordered_set<std::string> seen;
  constexpr size_t kMaxSeen = 4096;
  std::lock_guard lk(mu);
  if (seen.size() >= kMaxSeen) seen.clear();
  return seen.insert(library + "/" + std::string(folder)).second;
}

// Creates each candidate name itself from a copy of the temporary file,
// for file systems without hard links.
base::Result<std::string> StoreInPlace(const LibraryDir& dir, std::string_view stem, std::string_view digest,
                                       std::string_view ext, const std::string& tmp) {
  for (size_t n = kFirstDigits; n <= kMaxDigits; n += 2) {
    std::string name = StoredName(stem, digest, n, ext);
    auto made = dir.CopyExclusive(tmp, name, 0644);
    if (made) return name;
    if (made.error().Errno() != EEXIST) return base::Fail(std::move(made).error());
    if (dir.SameContent(name, tmp)) return name;
  }
  return base::Fail("uploads: no free name for that file");
}

}  // namespace

base::Result<std::string> LoadOrCreateLibraryKey(const std::string& folder) {
  LibraryDir dir = TRY(LibraryDir::Open(folder));
  (void)dir.RemoveStale(".library-key.tmp-", "", kLeftoverAge);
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

base::Result<UploadWriter> UploadWriter::Begin(const std::string& library, std::string_view folder,
                                               std::string_view key) {
  LibraryDir root = TRY(LibraryDir::Open(library));
  LibraryDir assets = TRY(root.Child(folder, 0755));
  if (FirstStoreInto(library, folder)) (void)assets.RemoveStale(".upload-", ".tmp", kLeftoverAge);
  std::string tmp = RandomName(".upload-", ".tmp");
  LibraryFile file = TRY(assets.Create(tmp, 0644));
  auto digest = std::make_unique<DigestPipe>(key, kDigestBuffers, kPieceSize);
  UploadWriter w(std::move(assets), std::move(file), std::move(tmp), std::move(digest));
  // The digest covers the folder name and one NUL before the content.
  std::span<char> head = w.digest_->Next();
  if (folder.size() + 1 > head.size()) return base::Fail("uploads: folder name too long");
  std::copy(folder.begin(), folder.end(), head.begin());
  head[folder.size()] = '\0';
  w.digest_->Commit(folder.size() + 1);
  return w;
}

UploadWriter::~UploadWriter() {
  if (tmp_.empty()) return;
  (void)file_.Close();
  (void)assets_.Unlink(tmp_);
}

base::Status UploadWriter::Commit(size_t n) {
  filled_ += std::min(n, Buffer().size());
  if (Buffer().empty()) TRY(Flush());
  return {};
}

base::Status UploadWriter::Flush() {
  if (filled_ == 0) return {};
  std::span<char> piece = digest_->Next();
  TRY(file_.Write(std::string_view(piece.data(), filled_)));
  digest_->Commit(std::exchange(filled_, 0));
  if (file_.written() - writeback_from_ >= kWritebackStep) {
    file_.StartWriteback(writeback_from_);
    writeback_from_ = file_.written();
  }
  return {};
}

base::Status UploadWriter::Write(std::string_view data) {
  while (!data.empty()) {
    std::span<char> buf = Buffer();
    size_t n = std::min(buf.size(), data.size());
    std::copy_n(data.data(), n, buf.data());
    TRY(Commit(n));
    data.remove_prefix(n);
  }
  return {};
}

base::Result<std::string> UploadWriter::Finish(std::string_view stem, std::string_view ext) {
  auto stored = Place(stem, ext);
  // The store has ended: the temporary name goes, whatever the outcome.
  (void)file_.Close();
  (void)assets_.Unlink(std::exchange(tmp_, {}));
  return stored;
}

base::Result<std::string> UploadWriter::Place(std::string_view stem, std::string_view ext) {
  // The file is flushed while the digest of its last pieces ends.
  TRY(Flush());
  TRY(file_.Sync());
  TRY(file_.Close());
  const std::string digest = digest_->FinalHex();
  for (size_t n = kFirstDigits; n <= kMaxDigits; n += 2) {
    std::string name = StoredName(stem, digest, n, ext);
    auto linked = assets_.Link(tmp_, name);
    if (linked) {
      // The new name is on disk before the upload is answered.
      TRY(assets_.Sync());
      return name;
    }
    if (linked.error().Errno() != EEXIST) return StoreInPlace(assets_, stem, digest, ext, tmp_);
    if (assets_.SameContent(name, tmp_)) return name;
  }
  return base::Fail("uploads: no free name for that file");
}

base::Result<std::string> StoreUpload(const std::string& library, std::string_view folder, std::string_view stem,
                                      std::string_view ext, std::string_view key, std::string_view content) {
  UploadWriter w = TRY(UploadWriter::Begin(library, folder, key));
  TRY(w.Write(content));
  return w.Finish(stem, ext);
}

}  // namespace fernwick::uploads

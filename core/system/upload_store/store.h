// The uploads library: its key and the storing of uploads.
//
// Layout of the library folder:
//   .library-key                 32 random bytes (mode 0600), the digest key
//   .library-key.tmp-<16 hex>    a key being written
//   assets-<name>/               the uploads of one document (mode 0755)
//   assets-<name>/<stem>-<hex><ext>   one stored upload (mode 0644)
//   assets-<name>/.upload-<16 hex>.tmp  an upload being stored
// Names beginning with "." are never served. A stored name always holds
// the same bytes: it appears whole (a hard link of a flushed file) and at
// most once, so two uploads of the same content answer the same name.
// Temporary files a crash left behind are removed once they are an hour
// old: key temporaries when the key is loaded, upload temporaries the first
// time this process stores into their assets folder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/system/upload_store/library_dir.h"
#include "lib/base/error.h"

namespace base {
class SpareWorker;
}  // namespace base

namespace fernwick::uploads {

inline constexpr std::string_view kKeyFile = ".library-key";
inline constexpr size_t kKeySize = 32;

// The library key in folder, made from the secure random source when the
// file does not exist yet; a key file of another length fails (it is never
// replaced). Two callers making the key at once both answer the one that
// won the link.
base::Result<std::string> LoadOrCreateLibraryKey(const std::string& folder);

// One upload being stored, its bytes given in pieces of any size. Begin
// creates the temporary file in the assets folder; the bytes gather in
// buffers of a fixed size, and each full buffer goes to the file (which
// starts on its way to disk) and to the digest. The first megabytes are
// written by the caller itself and kept: their digest is made while Finish
// flushes the file, beside it by a spare worker when one is given and free.
// A longer upload digests them when it passes them and sends the rest, on
// two threads of the writer's own, to the file and to the digest
// (PiecePipe) while the next buffer fills. Finish gives the flushed file
// its stored name. The temporary name is removed when the writer goes
// away, whatever the outcome.
class UploadWriter {
 public:
  // Makes the assets folder `folder` of the library when missing and the
  // temporary file in it; the digest is keyed by key. spare, when given,
  // must outlive the writer's Finish.
  static base::Result<UploadWriter> Begin(const std::string& library, std::string_view folder, std::string_view key,
                                          base::SpareWorker* spare = nullptr);
  UploadWriter(UploadWriter&& o) noexcept;
  UploadWriter& operator=(UploadWriter&&) = delete;
  ~UploadWriter();

  // Where to read the next bytes into: what is left of the current buffer
  // (never empty).
  std::span<char> Buffer();
  // Appends the first n bytes of Buffer() to the upload. A failure to
  // write may show only in Finish.
  base::Status Commit(size_t n);
  // Appends data to the upload (through Buffer and Commit).
  base::Status Write(std::string_view data);
  // Bytes given so far.
  int64_t size() const { return size_ + static_cast<int64_t>(filled_); }
  // Flushes the upload, answers its stored name (stem, "-", the first 32
  // to 64 digits of its digest, ext) and removes the temporary name. Call
  // at most once; nothing may be written after it.
  base::Result<std::string> Finish(std::string_view stem, std::string_view ext);

 private:
  // What the pipe's threads work on: it outlives them.
  struct Sink;
  // Hands the filled part of the current buffer on.
  base::Status Flush();
  base::Result<std::string> Place(std::string_view stem, std::string_view ext);
  UploadWriter(LibraryDir assets, std::string tmp, std::unique_ptr<Sink> sink);
  LibraryDir assets_;
  std::string tmp_;  // "" once moved from
  std::unique_ptr<Sink> sink_;
  size_t filled_ = 0;  // bytes of the current buffer not yet handed on
  int64_t size_ = 0;   // bytes handed on
};

// Stores content for the assets folder `folder` of the library in one piece
// and answers the stored name.
base::Result<std::string> StoreUpload(const std::string& library, std::string_view folder, std::string_view stem,
                                      std::string_view ext, std::string_view key, std::string_view content);

}  // namespace fernwick::uploads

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

#include "core/uploads/digest_pipe.h"
#include "core/uploads/library_dir.h"
#include "lib/base/error.h"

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
// buffers of a fixed size, and each full buffer is written to the file
// (which starts on its way to disk) and digested on the writer's own
// thread meanwhile (DigestPipe); Finish flushes the file while the digest
// ends and gives the file its stored name. The temporary name is removed
// when the writer goes away, whatever the outcome.
class UploadWriter {
 public:
  // Makes the assets folder `folder` of the library when missing and the
  // temporary file in it; the digest is keyed by key.
  static base::Result<UploadWriter> Begin(const std::string& library, std::string_view folder, std::string_view key);
  UploadWriter(UploadWriter&& o) noexcept
      : assets_(std::move(o.assets_)),
        file_(std::move(o.file_)),
        tmp_(std::exchange(o.tmp_, {})),
        digest_(std::move(o.digest_)),
        filled_(o.filled_),
        writeback_from_(o.writeback_from_) {}
  UploadWriter& operator=(UploadWriter&&) = delete;
  ~UploadWriter();

  // Where to read the next bytes into: what is left of the current buffer
  // (never empty).
  std::span<char> Buffer() { return digest_->Next().subspan(filled_); }
  // Appends the first n bytes of Buffer() to the upload.
  base::Status Commit(size_t n);
  // Appends data to the upload (through Buffer and Commit).
  base::Status Write(std::string_view data);
  // Bytes written so far.
  int64_t size() const { return file_.written() + static_cast<int64_t>(filled_); }
  // Flushes the upload, answers its stored name (stem, "-", the first 32
  // to 64 digits of its digest, ext) and removes the temporary name. Call
  // at most once; nothing may be written after it.
  base::Result<std::string> Finish(std::string_view stem, std::string_view ext);

 private:
  // Writes the filled part of the current buffer and hands it to the digest.
  base::Status Flush();
  base::Result<std::string> Place(std::string_view stem, std::string_view ext);
  UploadWriter(LibraryDir assets, LibraryFile file, std::string tmp, std::unique_ptr<DigestPipe> digest)
      : assets_(std::move(assets)), file_(std::move(file)), tmp_(std::move(tmp)), digest_(std::move(digest)) {}
  LibraryDir assets_;
  LibraryFile file_;
  std::string tmp_;  // "" once moved from
  std::unique_ptr<DigestPipe> digest_;
  size_t filled_ = 0;           // bytes of the current buffer not yet written
  int64_t writeback_from_ = 0;  // bytes before this are on their way to disk
};

// Stores content for the assets folder `folder` of the library in one piece
// and answers the stored name.
base::Result<std::string> StoreUpload(const std::string& library, std::string_view folder, std::string_view stem,
                                      std::string_view ext, std::string_view key, std::string_view content);

}  // namespace fernwick::uploads

// Storing an upload in a served folder under a content-hash name.
//
// The content arrives in an UploadFile: a hidden temporary in the folder it
// will be stored in (served/storage/atomic_write.h's temporary name, so a sweep of
// the folder recognises one a killed process left), written as the bytes
// come and synced when they are all there. Whole blocks go straight to the
// disk (direct I/O) where the file system takes them, so that the bytes
// are not copied once more into the page cache and are already on their
// way while the rest arrives; what does not fit a block (the end, or a
// file system without direct I/O) is written through the page cache and
// sent on every megabyte. StoreUpload then tries the
// candidates base-<first n digits of the SHA-256><ext> for n = 6, 8, ...
// 32: one that does not exist gets the temporary as a hard link, which
// fails if the name was taken meanwhile; one that already holds exactly
// these bytes is answered as it is (the same upload twice is one file); one
// that holds other bytes is passed over. The temporary is removed on every
// way out, and those of killed processes are removed the first time this
// process makes a temporary in their folder.
//
// So a stored name only ever appears whole, synced: a kill at any step
// leaves at most a hidden temporary, and two uploads racing for one name
// never see half a file, since the loser compares the winner's whole bytes.
// Where the file system has no hard links, a rename that refuses to replace
// takes the link's place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/served/storage/consent.h"
#include "lib/base/error.h"

namespace fernwick::servedupload {

inline constexpr std::string_view kNoFreeName = "Could not find a free name for that file.";

// An upload's content on its way to its name.
class UploadFile {
 public:
  // Makes the temporary for a file named name in dir, an existing folder.
  static base::Result<UploadFile> Create(const std::string& dir, std::string_view name);
  UploadFile(UploadFile&& o) noexcept;
  UploadFile& operator=(UploadFile&&) = delete;
  // Removes the temporary name, if it is still there.
  ~UploadFile();
  // Appends bytes: whole blocks at block-aligned addresses straight to the
  // disk while the file is still block-aligned, anything else through the
  // page cache (and the file then stays there), every megabyte of it
  // started on its way to disk.
  base::Status Write(std::string_view bytes);
  // Write of each piece in turn, the whole blocks of them in one call.
  base::Status Write(std::span<const std::string_view> pieces);
  // Flushes the content to stable storage and closes the temporary; call
  // once, after the last Write.
  base::Status Sync();
  const std::string& dir() const { return dir_; }
  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }
  // Gives the temporary the name target unless it exists: 0, or the errno.
  int Place(const std::string& target);

 private:
  UploadFile(std::string dir, std::string path, int fd, bool direct)
      : dir_(std::move(dir)), path_(std::move(path)), fd_(fd), direct_(direct) {}
  // Whether bytes may go straight to the disk now, and how many of them.
  size_t DirectPrefix(std::string_view bytes) const;
  // Leaves direct I/O for good: the file goes through the page cache.
  base::Status EndDirect();
  // Counts n written bytes, and starts those through the page cache on
  // their way to disk every megabyte.
  void Wrote(size_t n, bool direct);
  std::string dir_;
  std::string path_;  // "" once moved from or renamed into place
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t started_ = 0;  // bytes already sent on to the disk
  bool direct_ = false;  // opened for direct I/O, not yet left
};

struct Stored {
  std::string name;   // the stored file name
  std::string path;   // its path as written
  int64_t bytes = 0;  // the content's length
  bool created = false;
};

// Stores the synced file (whose SHA-256 in lower-case hex is sha256) named
// after the cleaned upload name into folder, a path relative to the
// registry's folder ("" for the folder itself) that resolves to the file's
// folder. Candidate paths go through the segment check and the registry's
// write resolution; their refusals (path errors) end the upload. All
// candidates taken: 409 kNoFreeName.
base::Result<Stored> StoreUpload(const served::ConsentRegistry& registry, std::string_view folder,
                                 std::string_view name, UploadFile& file, std::string_view sha256);

}  // namespace fernwick::servedupload

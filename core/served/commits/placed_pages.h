// What the save lane last placed at each page path, or what a page load
// last read there, so the next save of an untouched page finds its replaced
// bytes without reading them back.
//
// After a save puts a page in place and knows the version that holds the
// same bytes, it notes the page file's identity (device, inode, size,
// modification and change times, taken right after the rename), the
// version's identity, and the bytes. The next save, finding the page and the
// version as noted, takes the bytes from memory and the version as the one
// that holds them: no read of the page, no listing of the history, no read
// of a version. Any change to either file (a write in place, a rename over
// it, a touch, a removal) changes its identity and sends the save down the
// reading path. A change that lands within the clock tick of the note on a
// system without fine-grained change times can go unseen here; the lane's
// swap then still reads what it takes out of the page and keeps it when it
// differs, so it is kept all the same. Only where the lane's write placed
// the page with an identity that every later write changes (tells_writes)
// does the swap take the page by its identity instead.
//
// A page load of a page without a block-editor region notes what it read
// (NoteServed): the bytes, their entity tag and the identity the file had
// when they were read, and no version. The page's first save then needs no
// read of it to judge its If-Match, to keep it as a version, or for the
// check before the rename. Only a page last changed two steps of its
// change times before its read is noted (base::SettledBefore), so a change
// after the read always shows in its identity. (A write that began before
// the read and ends during it stamps its times first: the read may take
// part of it, under an identity that stays. The lane's swap then finds
// bytes other than the noted ones and keeps them, as above.)
//
// A save whose new bytes' version is kept after its answer (later_version.h)
// notes the page with that version still running: the next save takes it
// over as the version of the bytes it replaces. Once it is kept, its worker
// names it in the note (Versioned).
//
// The notes are bounded in count and in bytes; the oldest go first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/base/file_identity.h"

namespace fernwick::commits {

class LaterVersion;  // later_version.h

inline constexpr size_t kPlacedPagesEntries = 64;
inline constexpr size_t kPlacedPagesBytes = size_t{64} << 20;

// One page as the lane left it, or as a page load read it.
struct PlacedPage {
  std::string path;          // the page file
  base::FileIdentity page;   // its identity after the rename (or when read)
  // The version holding the same bytes; empty for a page load's note.
  std::string version_full;
  std::string version_name;
  base::FileIdentity version;
  std::shared_ptr<const std::string> bytes;
  // The bytes' SHA-256 in hex, when the lane made it; empty else.
  std::string digest;
  // The bytes' entity tag, when a page load made it; empty else.
  std::string tag;
  // The bytes hold no block-editor region (so nothing composes into them).
  bool plain = false;
  // The lane's write placed the page with this identity and every later
  // write to it shows in it (its modification time or size: see
  // served::AtomicWriteOptions::placed_identity), so what the next save's
  // swap takes out need not be read while it keeps it.
  bool tells_writes = false;
  // The version of the bytes, being kept after the save's answer (none
  // once it is named above, and in a page load's note).
  std::shared_ptr<LaterVersion> later;

  // Whether a version is known to hold the bytes.
  bool versioned() const { return !version_full.empty(); }
  // The bytes' entity tag (from the tag or the digest), or empty.
  std::string Etag() const;
};

class PlacedPages {
 public:
  // Notes what the lane placed at path; replaces an earlier note of path.
  void Note(PlacedPage page);
  // Notes what a page load read at path (bytes, their tag, the identity the
  // file had when they were read; the file clock read before that, see
  // base::SettledBefore), unless path is noted with that identity already.
  // bytes is called only when the note is made.
  void NoteServed(const std::string& path, const base::FileIdentity& id, int64_t read_after_ns, std::string tag,
                  const std::function<std::shared_ptr<const std::string>()>& bytes);
  // The note of path when the page and its version are still as noted;
  // none else (a stale note is dropped).
  std::optional<PlacedPage> Current(const std::string& path);
  // Names, in the note of path made with later, the version it kept (full
  // path and name); drops the note when later kept none, or when the
  // version is not what the note holds.
  void Versioned(const std::string& path, const LaterVersion* later, const std::string& full,
                 const std::string& name);
  // Forgets path.
  void Drop(const std::string& path);

 private:
  std::mutex mu_;
  std::deque<PlacedPage> entries_;  // newest last; guarded by mu_
};

// The notes every folder's lanes share.
PlacedPages& SharedPlacedPages();

}  // namespace fernwick::commits

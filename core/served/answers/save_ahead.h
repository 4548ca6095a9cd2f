// What a save's body goes through while it still arrives, so that the
// write's own steps find it done: the served attributes are taken off the
// page's <html> start tag as soon as the first block holds it (as
// StripToken takes them off the whole page), the page's temporary is made
// beside the read (making a file can take long where many were removed),
// and for a large page the page's digest is made and the temporary written
// and sent on its way to the disk while the rest comes. Where the first
// block does not hold the start tag, or the body does not end within its
// claim, what was made of the bytes is not used and the save goes its
// usual way.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/storage/atomic_write.h"
#include "lib/base/arriving_bytes.h"
#include "lib/base/beside.h"
#include "lib/base/error.h"
#include "lib/base/sha256_stops.h"
#include "lib/http/reader.h"

namespace fernwick::servedfront {

// How many saves at once have their bodies followed (two side tasks each);
// more are read as any other.
inline constexpr int kSavesAheadAtOnce = 4;

class SaveAhead {
 public:
  // For a save of the page at path, whose body claims size_hint bytes,
  // followed as it comes when follow is set; with no path, only the strip
  // of the first block is done. The temporary is the page's spare where
  // spares (which must outlive this) hold one that may be written over.
  SaveAhead(std::string path, size_t size_hint, bool follow, docwrite::SpareTemps* spares = nullptr);
  // Waits for the side work; a temporary nobody took goes with it.
  ~SaveAhead();
  SaveAhead(const SaveAhead&) = delete;
  SaveAhead& operator=(const SaveAhead&) = delete;

  // Reads the body (http::ReadAllGrowing for the claim); its bytes are
  // page() from then on.
  base::Status Read(http::Reader& body);
  // The body as read: stripped of its served attributes when Stripped().
  const std::string& page() const { return page_; }
  // Whether the served attributes were taken off the first block (the
  // page is then StripToken of the body as sent).
  bool Stripped() const { return stripped_; }
  // Whether the bytes the strip looked at (the page up to the end of its
  // start tag, as sent) are UTF-8: with the stripped page's own, the body's.
  bool StrippedPartUTF8() const { return stripped_utf8_; }

  // Waits for the side work and hands the page over. The temporary and the
  // digest (below) stay bound to the bytes where they lie: their taker
  // must keep them there, unchanged, while it uses either.
  std::string TakePage();
  // After TakePage: the page's temporary (commits::CommitRequest::TempAhead),
  // for a followed page holding its bytes on their way to the disk; nullptr
  // when none was made, or a followed page's was not made whole.
  served::AtomicTemp* Temp();
  // After TakePage: the page's digest (commits::CommitRequest::DigestFrom);
  // null when it was not made.
  std::shared_ptr<const base::Sha256Stops> Digest() const { return digest_; }

 private:
  void Hash();
  void WriteTemp();
  void EndSideWork();

  const std::string path_;
  const size_t size_hint_;
  docwrite::SpareTemps* const spares_;
  const bool followed_;  // one of the saves at once that are followed
  std::string page_;
  bool stripped_ = false;
  bool stripped_utf8_ = true;
  bool read_ = false;
  bool starting_ = false;  // the side tasks are being handed out (read on this thread only)
  std::string_view taken_;  // where the page lies once handed over
  base::ArrivingBytes told_{2};
  std::string digest_raw_;
  std::optional<base::Result<served::AtomicTemp>> temp_;
  std::shared_ptr<const base::Sha256Stops> digest_;
  std::optional<base::Beside> hashing_, writing_;  // (last: they go first)
};

}  // namespace fernwick::servedfront

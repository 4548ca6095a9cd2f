// The page a save writes over, kept as a version from the moment the save
// is admitted: a page's first save keeps the page that was on disk before
// it (what a page load noted), which started only in the save lane would
// come after the page's own write is ready. Started by the save route under
// the page's path lock once it knows the save goes ahead, it runs beside
// the rest of the route's way to the write; the save lane takes it for the
// version it keeps first (keeping one of its own the same way when the
// route started none), and waits for it before the rename. A page kept by
// its own file (served/commits/noted_keep.h) shares that file until the rename:
// whoever started the keeping settles it, under the same lock, once the
// save is done or given up.
//
// A version kept by a link costs only the syncs of the history folder (and
// of the page's data). Where the file system journals every change at once
// (lib/base/journaled.h) the keeping holds them until the lane's
// write has its new bytes out, and the write holds its own sync (a short
// while at most) until the link is made: then both syncs run side by side
// and one commit makes the link and the new bytes durable; a sync of the
// folder ahead of the bytes, or a link after them, would be a commit of its
// own before the rename. Elsewhere they go at once, beside the write.
// Whoever waits for the keeping lets its syncs go at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/served/commits/go_signal.h"
#include "core/served/commits/noted_keep.h"
#include "lib/base/beside.h"

namespace fernwick::commits {

class EarlyKeep {
 public:
  // Keeps content (as keep does) on a side task; noted is the identity the
  // page had when content was read, when known; unshare ends the sharing of
  // a version that is the page's own file (UnshareKept), none when keep
  // never links. keep tells with_write once whether it linked the page
  // (right after the link, before its syncs) or copies it (before the
  // copy); told true, with syncs_with_write (see above), it returns once
  // WriteOut or Wait was called (at once when the keeping runs on its
  // caller's thread).
  using WithWrite = std::function<void(bool linked)>;
  using Keep = std::function<KeptPage(const std::string& content, const WithWrite& with_write)>;
  EarlyKeep(std::shared_ptr<const std::string> content, std::optional<base::FileIdentity> noted, Keep keep,
            std::function<bool(const std::string& content, KeptPage&)> unshare = nullptr,
            bool syncs_with_write = false);
  ~EarlyKeep();
  EarlyKeep(const EarlyKeep&) = delete;
  EarlyKeep& operator=(const EarlyKeep&) = delete;

  // Told by the write the kept page is replaced by once its new bytes are
  // written out, before their own sync; with syncs_with_write, returns
  // once the keeping linked the page or copies it, or kLinkWait passed.
  void WriteOut();
  static constexpr std::chrono::microseconds kLinkWait{2000};
  // Whether its syncs go with the write's (see above): else WriteOut is
  // not needed.
  bool syncs_with_write() const { return syncs_with_write_; }

  // The page it keeps (the note's bytes).
  const std::shared_ptr<const std::string>& content() const { return content_; }
  // The page's identity when it held content (before any link changed it).
  const std::optional<base::FileIdentity>& noted() const { return noted_; }
  // Waits for it: the version, or none when it could not be kept.
  const std::optional<served::PublishedVersion>& Wait();
  // The identity the page had right after its file was linked as the
  // version; none when the version is a copy (or none was kept).
  const std::optional<base::FileIdentity>& Shared();
  // Ends the sharing of the page's file (when the page still is that file):
  // before the rename once the page changed, and once the save is done.
  // False when the version holds other bytes now and no copy could be made.
  bool Unshare();

 private:
  std::shared_ptr<const std::string> content_;
  std::optional<base::FileIdentity> noted_;
  std::function<bool(const std::string&, KeptPage&)> unshare_;
  KeptPage kept_;
  const bool syncs_with_write_;
  GoSignal linked_;     // the keeping's word: linked (true) or copied
  GoSignal write_out_;  // the write's word: its bytes are out
  std::optional<base::Beside> task_;  // last, so it is waited for first
};

}  // namespace fernwick::commits

// The core's side of the page gate: canonical paths, owners of documents
// (the tier store's first sight and "mine" records with the file's download
// mark), installed apps' documents, shared-folder protection, the scan of a
// folder for downloaded pages and the outside scripts a page cannot pin.
// Keeps only the owner decisions of pages, checked against the files they
// were read from; every operation may run on many request tasks at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/program/page_commands/owner_cache.h"
#include "core/trust/capability_gate/host.h"

namespace fernwick::pagecmd {

inline constexpr size_t kMaxScanEntries = 500000;
inline constexpr size_t kMaxScanPages = 20000;
// Pages larger than this are not read for their scripts.
inline constexpr size_t kMaxPageBytes = size_t{64} << 20;

class GateHost : public pagegate::Host {
 public:
  // file_clock (null: the kernel's file clock) says when files count as
  // settled for the owner decisions kept.
  explicit GateHost(hoststate::App& a, std::function<int64_t()> file_clock = nullptr)
      : a_(a), file_clock_(file_clock ? std::move(file_clock) : std::function<int64_t()>(base::FileClockNowNs)) {}

  bool AskClaimFor(const base::Context& ctx, const std::string& file, const std::string& question) override;
  std::string CanonicalPath(const std::string& path) override;
  bool ClaimAskable(const std::string& file) override;
  base::Result<pagegate::OwnerDecision> DecideOwner(const std::string& path) override;
  base::Result<pagegate::OwnerDecision> DecideOwnerResolved(const std::string& canonical) override;
  pagegate::Downloads DownloadedPages(const std::string& folder) override;
  std::optional<pageapps::Owner> InstalledAppOwner(const std::string& path) override;
  std::optional<std::vector<std::string>> PageUnpinned(const base::Context& ctx, const std::string& page,
                                                       const std::string& document_url, bool fetch) override;
  bool SharedOn(const std::string& path) override;
  const OwnerCache& owners() const { return owners_; }

 private:
  hoststate::App& a_;
  std::function<int64_t()> file_clock_;
  OwnerCache owners_;
};

// The outside scripts of a page at document_url that cannot be pinned:
// hosted page-runtime references count as the carried copies, and every
// https script with a host, no user part and pinned(its cache key) as its
// local copy; the rest of the code set's unpinned scripts, less those of the
// page's own scheme and host. None when the address has no host or the
// page's code cannot be read. pinned gets the trimmed address and its cache
// key.
std::optional<std::vector<std::string>> UnpinnedScripts(
    std::string markup, const std::string& document_url,
    const std::function<bool(std::string_view address, std::string_view key)>& pinned);

// The downloaded pages below folder that the person has not made their own
// (marked(path) says whether a page is downloaded and counts):
// dot entries and node_modules folders below the top are passed over, the
// walk stops incomplete past kMaxScanEntries entries or kMaxScanPages pages.
pagegate::Downloads ScanDownloads(const std::string& folder, const std::function<bool(const std::string&)>& marked);

}  // namespace fernwick::pagecmd

// The core's side of the page gate: canonical paths, owners of documents
// (the tier store's first sight and "mine" records with the file's download
// mark), installed apps' documents, shared-folder protection, the scan of a
// folder for downloaded pages and the outside scripts a page cannot pin.
// Keeps no state; every operation may run on many request tasks at once.
#pragma once

#include "core/program/app_state/app.h"
#include "core/trust/capability_gate/host.h"

namespace fernwick::pagecmd {

inline constexpr size_t kMaxScanEntries = 500000;
inline constexpr size_t kMaxScanPages = 20000;

class GateHost : public pagegate::Host {
 public:
  explicit GateHost(hoststate::App& a) : a_(a) {}

  bool AskClaimFor(const base::Context& ctx, const std::string& file, const std::string& question) override;
  std::string CanonicalPath(const std::string& path) override;
  bool ClaimAskable(const std::string& file) override;
  base::Result<pagegate::OwnerDecision> DecideOwner(const std::string& path) override;
  pagegate::Downloads DownloadedPages(const std::string& folder) override;
  std::optional<pageapps::Owner> InstalledAppOwner(const std::string& path) override;
  std::optional<std::vector<std::string>> PageUnpinned(const base::Context& ctx, const std::string& page,
                                                       const std::string& document_url, bool fetch) override;
  bool SharedOn(const std::string& path) override;

 private:
  hoststate::App& a_;
};

// The downloaded pages below folder that the person has not made their own
// (marked(path) says whether a page carries a download mark that counts):
// dot entries and node_modules folders below the top are passed over, the
// walk stops incomplete past kMaxScanEntries entries or kMaxScanPages pages.
pagegate::Downloads ScanDownloads(const std::string& folder, const std::function<bool(const std::string&)>& marked);

}  // namespace fernwick::pagecmd

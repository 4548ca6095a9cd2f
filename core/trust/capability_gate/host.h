// What the page gate asks of its owner about documents, folders and owners.
// The program area implements it; every call may come from any request
// task, and the gate never calls it while holding its own lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shared/app_records/records.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::pagegate {

// The owner of a document and its origin mark, as the host decided them.
struct OwnerDecision {
  pageapps::Owner owner;
  std::string mark;
};

// The downloaded HTML files of a folder that the person has not confirmed
// as theirs; complete is false when the folder was too big to scan fully.
struct Downloads {
  std::vector<std::string> files;
  bool complete = true;
};

class Host {
 public:
  virtual ~Host() = default;
  // Asks the person whether the downloaded file is theirs (and records a
  // confirmation); true when they confirmed it.
  virtual bool AskClaimFor(const base::Context& ctx, const std::string& file, const std::string& question) = 0;
  // The one form used for every comparison of paths.
  virtual std::string CanonicalPath(const std::string& path) = 0;
  // Whether the person can be asked to confirm this file.
  virtual bool ClaimAskable(const std::string& file) = 0;
  // Who owns the document; an error makes the check fail with "io_error".
  virtual base::Result<OwnerDecision> DecideOwner(const std::string& path) = 0;
  // DecideOwner for a path in the form CanonicalPath gives, which need not
  // be resolved again.
  virtual base::Result<OwnerDecision> DecideOwnerResolved(const std::string& canonical) { return DecideOwner(canonical); }
  virtual Downloads DownloadedPages(const std::string& folder) = 0;
  // The owner of the installed app whose document path is, if it is one.
  virtual std::optional<pageapps::Owner> InstalledAppOwner(const std::string& path) = 0;
  // The page's outside scripts without a pinned copy; none when the check
  // itself failed.
  virtual std::optional<std::vector<std::string>> PageUnpinned(const base::Context& ctx, const std::string& page,
                                                               const std::string& document_url, bool fetch) = 0;
  // Whether the page's folder is one others can change, with asking before
  // new code runs switched on.
  virtual bool SharedOn(const std::string& path) = 0;
};

}  // namespace fernwick::pagegate

// The operations the commit host calls around writes. The base class is the
// no-op set: it does nothing, fails never, and names a page save
// "ui-gestured" or "ui-background". Richer sets (the data-loss guard's, the
// live copies') derive from it and override what they need.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/served/commits/commit_types.h"
#include "lib/base/error.h"

namespace fernwick::commits {

class CommitHooks {
 public:
  virtual ~CommitHooks() = default;
  // Sends a committed page to the document's live copies.
  virtual void Broadcast(const std::string& /*name*/, const std::string& /*html*/, const std::string& /*sender*/,
                         const std::string& /*lane*/) {}
  // Whether a Broadcast of the document may reach a live copy now; when
  // not, the page is not made ready for one.
  virtual bool Broadcasts(const std::string& /*name*/) { return true; }
  // An event of the version files ("backup-created").
  virtual void Emit(const std::string& /*kind*/, const std::map<std::string, std::string>& /*fields*/) {}
  // The host has just written the document.
  virtual void MarkBrowserSave(const std::string& /*name*/) {}
  // The stored form about to replace the document (told right before it
  // does); digest is its SHA-256 in hex, or empty when the caller has none.
  virtual void MarkPending(const std::string& /*base*/, const std::string& /*name*/, std::string_view /*stored*/,
                           std::string_view /*digest*/) {}
  // The stored form now on disk after a committed write (digest as above).
  virtual void NoteSeen(const std::string& /*base*/, const std::string& /*name*/, std::string_view /*stored*/,
                        std::string_view /*digest*/) {}
  // A notice for the document's live copies.
  virtual void Notify(const std::string& /*name*/, const LiveNotification& /*note*/) {}
  // The provenance word of a page save.
  virtual std::string ProvenanceForLocalSave(bool user_driven) {
    return user_driven ? "ui-gestured" : "ui-background";
  }
  // Rebuilds what derives from a page after a sync download.
  virtual base::Status RefreshDerivedArtifacts(const std::string& /*base*/, const std::string& /*name*/,
                                               const std::string& /*html*/) {
    return base::Ok();
  }
  // Recompiles the page's utility stylesheet.
  virtual base::Status RefreshTailwind(const std::string& /*html*/) { return base::Ok(); }
  // Runs the data-loss guard after a write.
  virtual void RunDataLossGuard(const DataLossGuardArgs& /*args*/) {}
  // Told, beside a write that is about to land, what the guard will judge
  // after it, so that work the judgement needs can start early; it changes
  // nothing the judgement sees and may do nothing.
  virtual void PrepareDataLossGuard(const DataLossGuardArgs& /*args*/) {}
  // Whether the guard would name the baseline of a page holding island by
  // the version the lane keeps of it, rather than write its data (the lane
  // then keeps that version before the write is answered).
  virtual bool NamesBaselineByVersion(const PageIsland& /*island*/) { return false; }
};

// The no-op set.
using NoopCommitHooks = CommitHooks;

}  // namespace fernwick::commits

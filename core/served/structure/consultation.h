// The live-room service's say in a structure operation: the steps are put
// before it ("/v1/structure/prepare") before any file is touched, and the
// outcome is settled with it ("/v1/structure/settle") after. Every request
// opens with the consultation's common head ("consultId", "opId",
// "opHandle", "root", "name" and "canonicalPath" empty, "lane"
// "structure", "origin" the operation's kind) and runs the page writes'
// artifact loop: a "pending" answer has its artifacts kept and reported to
// "/v1/artifacts-written", whose answer stands in its place (at most 16
// batches). A structure consultation has no document of its own, so a
// safety version asked for in it is not written ("backup-failed").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/served/commits/commit_types.h"
#include "core/served/commits/consultation.h"
#include "core/served/service_link/link.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::structure {

// The 503 refusal and the abort reasons are the page writes' own.
using commits::AbortReason;
using commits::RetryableRefusal;

class Consultation {
 public:
  // What preparation came to: a hold to proceed under, or the service's
  // refusal as it gave it.
  struct Prepared {
    std::string hold_id;
    std::optional<commits::ServiceRefusal> refusal;
  };

  // A fresh consult id (32 hex digits); nothing is sent yet. base_dir is
  // the served folder's path (never sent).
  Consultation(servicelink::ServiceLink& link, std::string op_id, std::optional<std::string> op_handle,
               std::string root_id, std::string base_dir, std::string kind);

  const std::string& consult_id() const { return call_.id(); }

  // Sends the steps; an error when the service cannot be reached or its
  // answer is unusable.
  base::Result<Prepared> Prepare(json::Value steps);
  // Settles: only an answer with "ok" true succeeds.
  base::Status Settle(const std::string& hold_id, int completed, const std::vector<int>& copied,
                      const std::string& outcome);
  // Aborts in the background with reason.
  void Abort(const std::string& reason);
  // Aborts with the reason AbortReason gives for e.
  void End(const base::Error& e) { Abort(AbortReason(e)); }
  // Tells the service, in the background, that the settle failed.
  void SettleFailed(int completed, const std::vector<int>& copied);

 private:
  servicelink::ServiceLink& link_;
  commits::Consultation call_;  // the head, the requests and the artifact loop
};

}  // namespace fernwick::structure

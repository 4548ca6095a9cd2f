// What a front's restore and data-loss routes write and judge with: the
// served folder's commit host, reached through one function, and its
// data-loss guard's live side. The served-folder host sets them once, when
// it mounts the folder, before the front serves; without them a restore or
// a data-loss choice fails as a write error and events are told to no one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/served/commits/commit_types.h"
#include "core/served/guard/guard.h"
#include "lib/base/error.h"

namespace fernwick::servedfront {

struct HistoryWrites {
  // The commit host's write of req over the document at path through lane.
  // REQUIRES: the caller holds path's lock.
  std::function<base::Result<commits::CommitResult>(commits::CommitRequest& req, std::string_view lane,
                                                    std::string_view origin, const std::string& path)>
      commit;
  // The folder's live guard (its notices); null: a guard that tells no one.
  std::shared_ptr<servedguard::GuardLive> guard;
  // Told of the bytes a restore or guard write-back stored, with the
  // document's real path; may be empty.
  std::function<void(const std::string& real_path, std::string_view stored)> noteDocumentSaved;
};

}  // namespace fernwick::servedfront

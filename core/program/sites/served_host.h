// What document access asks of the served-folder host: the documents of
// folders served under their own names, read, versioned and written by
// folder id and relative path.
//
// This build serves no folders (App::served stays null, and every served
// access answers "no served folders"); the interface is what a served-folder
// host implements to take part. Its refusals use the document owner's record
// (server::OwnerError) with the host's own fixed texts below; a data refusal
// carries status 400 and no code.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pages/programs/program_access.h"
#include "lib/base/error.h"

namespace fernwick::flows {

inline constexpr std::string_view kServedNotServed = "served: this folder no longer serves the document";
inline constexpr std::string_view kServedTooLarge = "served: the document is larger than a save may be";
inline constexpr std::string_view kServedNotComplete = "served: not a complete HTML document";
inline constexpr std::string_view kServedNotKept =
    "served: the current version could not be kept, so nothing was written";
inline constexpr std::string_view kServedNoApiRules = "served: the document has no api rules tag";

// The serving folder that holds a document.
struct ServedPlace {
  std::string folder_id;
  std::string folder_path;
  std::string relative_path;
  std::string public_origin;
};

// One version of a served document's history.
struct VersionRow {
  std::string id;
  std::chrono::system_clock::time_point created_at;
  int64_t size = 0;
  std::string kind;
  bool pinned = false;
  bool restorable = false;
};

class ServedHost {
 public:
  virtual ~ServedHost() = default;
  // The serving folder that holds the resolved path, if any.
  virtual std::optional<ServedPlace> Holding(const std::string& path) = 0;
  virtual base::Result<server::DocumentBytes> Read(const std::string& folder_id, const std::string& rel) = 0;
  // A mark of what Read of the document depends on; empty when none can be told.
  virtual std::string Stamp(const std::string&, const std::string&) { return {}; }
  virtual base::Result<std::string> Version(const std::string& folder_id, const std::string& rel,
                                            const std::string& name) = 0;
  virtual server::OwnerResult<server::DocumentSaved> SaveDocument(const std::string& folder_id,
                                                                  const std::string& rel,
                                                                  const server::DocumentSave& save) = 0;
  virtual server::OwnerResult<server::DocumentSaved> RestoreDocument(const std::string& folder_id,
                                                                     const std::string& rel,
                                                                     const std::string& name,
                                                                     const server::DocumentSave& save) = 0;
  virtual base::Result<std::string> KeepVersion(const std::string& folder_id, const std::string& rel,
                                                std::string_view bytes) = 0;
  virtual server::OwnerResult<server::DocumentBytes> ReadData(const std::string& folder_id,
                                                              const std::string& rel) = 0;
  // Whole data only (write.patch is never set).
  virtual server::OwnerResult<server::DocumentSaved> WriteData(const std::string& folder_id, const std::string& rel,
                                                               const server::DataWrite& write) = 0;
  // Versions older than cursor, newest first, at most limit (all when limit < 0).
  virtual base::Result<std::vector<VersionRow>> Versions(const std::string& folder_id, const std::string& rel,
                                                         const std::string& cursor, int64_t limit) = 0;
};

}  // namespace fernwick::flows
